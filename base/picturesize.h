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

// The pixels of a GIF's logical screen that one image can paint: those of
// its area on the screen, and no more than 4096 for each byte of its image
// data (no LZW code stands for a longer string, and none is shorter than a
// byte's worth of bits once strings grow that long).
inline uint64_t GifImagePaint(uint64_t areaOnScreen, uint64_t dataBytes) {
  constexpr uint64_t kPerByte = 4096;
  return dataBytes >= (areaOnScreen + kPerByte - 1) / kPerByte ? areaOnScreen : dataBytes * kPerByte;
}

// Whether a GIF's [width] x [height] logical screen may be composed when its
// images can paint [painted] pixels of it (the sum of GifImagePaint): 0, or
// the codes of CheckPictureSize, or 1000 when the screen is more than 4
// megapixels larger than that. Only image data counts: a file whose images
// leave nearly all of a huge screen empty is refused before its canvas is
// allocated and cleared, however many bytes of other blocks it holds.
inline vkErrorCode CheckGifScreenSize(int64_t width, int64_t height, uint64_t painted) {
  constexpr uint64_t kBase = uint64_t(1) << 22;
  if (int32_t code = CheckPictureSize(width, height)) return code;
  if (uint64_t(width * height) > kBase + painted) return kErrOutOfMemory;
  return 0;
}
