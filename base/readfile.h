// Reading a whole file into memory the caller keeps.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

enum class vkReadFileResult { kRead, kCannotOpen, kReadFailed };

// Reads the whole file at [path] into [out] (a std::string or a vector of
// bytes), straight into its storage in steps of [step] bytes: a block on the
// stack would reach pages of it that nothing else at start-up touches. [out]
// holds what was read, also after a failed read.
template <class Buffer>
vkReadFileResult ReadFileInto(const std::string& path, Buffer& out, size_t step) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return vkReadFileResult::kCannotOpen;
  size_t got;
  do {
    const size_t held = out.size();
    out.resize(held + step);
    got = std::fread(out.data() + held, 1, step, file);
    out.resize(held + got);
  } while (got > 0);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? vkReadFileResult::kReadFailed : vkReadFileResult::kRead;
}
