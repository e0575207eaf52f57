// The one size check every picture reader makes before it allocates: sides
// below one pixel are not a picture, and a header may not claim more pixels
// than the cap, so that a few hostile bytes cannot make the player allocate
// and fill gigabytes.
#pragma once

#include <cstdint>

#include "base/errorcodes.h"

// The most pixels a decoded picture may have (16384 x 8192).
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 27;

// Whether a [width] x [height] picture may be decoded: 0, 1358 when a side is
// below 1, or 1000 when it has more pixels than the cap. Words of such a
// picture (width x height x 4 bytes) always fit a size_t.
inline vkErrorCode CheckPictureSize(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return kErrUnknownPicture;
  if (width > kMaxPicturePixels || height > kMaxPicturePixels || width * height > kMaxPicturePixels)
    return kErrOutOfMemory;
  return 0;
}

// The most pixels of a GIF's logical screen that a file of [fileBytes] bytes
// may claim: 4 megapixels, and 4096 more for each byte of the file. An LZW
// code of at least 8 bits stands for at most 4096 pixels, so a frame that
// covers a screen can never be smaller than this; only a file whose frames
// leave nearly all of a huge screen empty is refused, before its canvas is
// allocated and cleared.
inline vkErrorCode CheckGifScreenSize(int64_t width, int64_t height, uint64_t fileBytes) {
  constexpr uint64_t kBase = uint64_t(1) << 22, kPerByte = 4096;
  if (int32_t code = CheckPictureSize(width, height)) return code;
  if (fileBytes < (uint64_t(1) << 40) && uint64_t(width * height) > kBase + fileBytes * kPerByte) return kErrOutOfMemory;
  return 0;
}
