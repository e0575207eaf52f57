// Libraries that the platform loads on their first use (the picture codecs,
// the font libraries). Loading can fail while the process is short of
// something, such as a free file descriptor: the code that needs one asks
// for it first and gives its own error then, and a later call tries again.
#pragma once

enum class vkOSLibrary { kPng, kJpeg, kGif, kFreeType, kFontconfig };

// Loads [library] unless it is loaded already: true when it is there.
bool vkosLoadLibrary(vkOSLibrary library);
