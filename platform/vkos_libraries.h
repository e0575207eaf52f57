// Libraries that the platform loads on their first use (the picture codecs,
// the font libraries, the program's own modules). Loading can fail while the
// process is short of something, such as a free file descriptor: the code
// that needs one asks for it first and gives its own error then, and a later
// call tries again. A library that loaded stays for the process.
#pragma once

enum class vkOSLibrary { kPng, kJpeg, kGif, kFreeType, kFontconfig };

// Loads [library] unless it is loaded already: true when it is there.
bool vkosLoadLibrary(vkOSLibrary library);

// The address of [symbol] in the shared module at [path], loading the module
// unless it is loaded already: null while either cannot be found.
void* vkosModuleSymbol(const char* path, const char* symbol);
