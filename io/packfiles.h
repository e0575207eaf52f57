// Pack files: a whole file compressed with zlib behind a 4-byte magic and four
// zero bytes. "VKPK" packs are what scripts make and unpack; a packed applet
// is the same format with the magic "VKZ" and a zero byte, unpacked into an
// owned temporary file. Also the inflation of a gzip member held in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/errorcodes.h"
#include "io/tempfile.h"

inline constexpr char kPackMagic[4] = {'V', 'K', 'P', 'K'};
inline constexpr char kPackedAppletMagic[4] = {'V', 'K', 'Z', 0};

// Writes [destination] as a pack of [source] with the 4-byte [magic].
// Returns 0 or an error code (1045/1052 with the file name as error text,
// 1005, 1009, zlib errors); *[outSize] (when given) receives the pack's size.
// After an error no part of the pack is left and an old [destination] stays.
// The pack is a copy of its source: it gets the bits and owner that a copy
// of the source would (vkFileReplacement::CopyOf).
vkErrorCode CompressToPack(const char* magic, const char* source, const char* destination, int64_t* outSize);

// What an inflation may make: its first bytes, and how many at most.
struct vkInflateLimits {
  std::string_view start;            // the output must begin with these
  uint64_t maxBytes = UINT64_MAX;
};

// Checks the 4-byte [magic] at [offset] in [source] (1310 when it differs),
// skips the 4 bytes after it and inflates the rest into [destination]
// within [limits] (1310 for another start, 1000 past the most bytes).
// Returns 0 or an error code; after a failed inflation nothing of it is
// left and an old [destination] stays.
// *[outSize] (when given) receives the number of bytes written. [asCopy]:
// the unpacked file gets the bits and owner a copy of the pack would.
vkErrorCode DecompressPack(const char* magic, const char* source, const char* destination, int64_t offset,
                           int64_t* outSize, const vkInflateLimits& limits = {}, bool asCopy = false);

// Unpacks the packed applet at [offset] in [source] into a new temporary file
// owned by [out]. On an error [out] holds nothing and no file is left.
vkErrorCode UnpackPackedApplet(const char* source, int64_t offset, vkTempFile* out);

// Inflates the gzip member [input] of [size] bytes into [out]. Every header
// field is checked against the input, and the output may not grow past the
// length the trailer states, which it must reach exactly. Returns 0, 1310
// when the input is not a deflate gzip member, 1309 for a damaged one, 1000.
vkErrorCode InflateGzipMemory(const uint8_t* input, size_t size, std::vector<uint8_t>* out);
