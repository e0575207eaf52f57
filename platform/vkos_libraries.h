// Libraries that the platform loads on their first use (the picture codecs,
// the font libraries, the program's own modules). Loading can fail while the
// process is short of something, such as a free file descriptor: the code
// that needs one asks for it first and gives its own error then, and a later
// call tries again. A library that loaded stays for the process.
#pragma once

#include <string>

enum class vkOSLibrary { kPng, kJpeg, kGif, kFreeType, kFontconfig };

// Loads [library] unless it is loaded already: true when it is there.
bool vkosLoadLibrary(vkOSLibrary library);

// The address of [symbol] in the shared module at [path] (absolute), loading
// the module unless it is loaded already: null while either cannot be found,
// with the reason in [error] when given. A module is loaded only from a file
// that no one but root and the running user can have put there or changed:
// the file and every folder on the way to it belong to one of them and no
// one else may write them (a folder such as /tmp, which others may write
// but where no one can remove what is another's, may be on the way but may
// not hold the module itself).
void* vkosModuleSymbol(const char* path, const char* symbol, std::string* error = nullptr);
