// The one size check for memory a script asks for in a single command (a
// padded number, blank anim frames, the frames of a new layer, a memory
// block, a picture made or scaled, the pictures of all the pairs of one
// layer style, the pictures and buffers of a display's new size, a string
// read from a file): the whole request is weighed before anything is allocated,
// filled or changed, so that a hostile count ends with the command's own
// "Out of memory!" at the script's line instead of gigabytes of work.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/errorcodes.h"

// The most bytes one command may ask for on a script's behalf (1 GB): twice
// the largest picture, and more than a single allocation could ever give a
// script on the 32-bit systems the applets were written for.
inline constexpr uint64_t kMaxRequestBytes = uint64_t(1) << 30;

// Whether [count] items of [each] bytes may be made for one request: 0, or
// 1000 when a count below 0 or the total is more than the cap.
inline int32_t CheckRequestSize(int64_t count, uint64_t each) {
  if (count < 0) return kErrOutOfMemory;
  if (count == 0 || each == 0) return 0;
  return uint64_t(count) > kMaxRequestBytes / each ? kErrOutOfMemory : 0;
}

// The bytes of [width] x [height] pixels of [perPixel] bytes each; more
// than the cap for a size no 64-bit count holds.
inline uint64_t PixelBytes(int64_t width, int64_t height, uint64_t perPixel) {
  const uint64_t w = uint64_t(std::max<int64_t>(width, 0)), h = uint64_t(std::max<int64_t>(height, 0));
  if (w == 0 || h == 0) return 0;
  if (w > kMaxRequestBytes || h > kMaxRequestBytes / w) return kMaxRequestBytes + 1;
  return w * h * perPixel;
}

// The bytes a new picture of [width] x [height] is weighed with: its bitmap
// of four bytes a pixel, a mask and an alpha plane.
inline uint64_t NewBitmapBytes(int64_t width, int64_t height) { return PixelBytes(width, height, 6); }

// The bytes of a new buffer of [width] x [height] without planes (a
// display's background, screen or front buffer): four bytes a pixel.
inline uint64_t NewBufferBytes(int64_t width, int64_t height) { return PixelBytes(width, height, 4); }

// Whether one new picture of [width] x [height], made anew or scaled, may
// be made for one command: 0, or 1000 when it is more than the request cap.
inline int32_t CheckNewBitmap(int64_t width, int64_t height) {
  return CheckRequestSize(1, NewBitmapBytes(width, height));
}

// The bytes of a new one-bit mask of [width] x [height] (a clip region's
// shape): a byte for every eight pixels of a row, and one more.
inline uint64_t NewMaskBytes(int64_t width, int64_t height) {
  return width < 1 ? 0 : PixelBytes(width / 8 + 1, height, 1);
}

// The bytes of [count] new frames of [width] x [height], an anim's or a
// sprite's: each a picture and its records; more than the cap for a count
// no 64-bit sum holds.
inline uint64_t NewFramesBytes(int64_t count, int64_t width, int64_t height) {
  constexpr uint64_t kFrameRecordBytes = 256;
  if (count < 1) return 0;
  const uint64_t each = NewBitmapBytes(width, height) + kFrameRecordBytes;
  return uint64_t(count) > kMaxRequestBytes / each ? kMaxRequestBytes + 1 : uint64_t(count) * each;
}

// Whether [count] more frames of [width] x [height] may be made for one
// command, an anim's or a sprite's (each weighed with a picture and its
// records): 0, or 1000 when they are more than the request cap or more
// frames than an anim can count beside the [have] it has.
inline int32_t CheckNewFrames(int64_t have, int64_t count, int32_t width, int32_t height) {
  if (count < 0 || have + count > INT32_MAX) return kErrOutOfMemory;
  return CheckRequestSize(1, NewFramesBytes(count, width, height));
}

// The sum of what one command makes over all its pairs or members, weighed
// as it grows: once the sum is more than the request cap, Add gives 1000
// (and so does every later call), so that the command can refuse before it
// makes its first change.
class vkRequestTally {
 public:
  // Adds [bytes] to the sum: 0, or 1000 when the sum is past the cap.
  int32_t Add(uint64_t bytes) {
    total_ = bytes > kMaxRequestBytes - std::min(total_, kMaxRequestBytes) ? kMaxRequestBytes + 1 : total_ + bytes;
    return total_ > kMaxRequestBytes ? kErrOutOfMemory : 0;
  }
  // Adds one new picture of [width] x [height].
  int32_t AddBitmap(int64_t width, int64_t height) { return Add(NewBitmapBytes(width, height)); }
  // Adds one new buffer of [width] x [height] without planes.
  int32_t AddBuffer(int64_t width, int64_t height) { return Add(NewBufferBytes(width, height)); }
  // Adds [count] new frames of [width] x [height].
  int32_t AddFrames(int64_t count, int64_t width, int64_t height) { return Add(NewFramesBytes(count, width, height)); }
  uint64_t total() const { return total_; }

 private:
  uint64_t total_ = 0;
};

// Whether [base] bytes and [count] more items of [each] bytes may be made
// for one request: 0, or 1000 when together they are more than the cap.
inline int32_t CheckRequestTotal(uint64_t base, int64_t count, uint64_t each) {
  if (base > kMaxRequestBytes || count < 0) return kErrOutOfMemory;
  if (count == 0 || each == 0) return 0;
  return uint64_t(count) > (kMaxRequestBytes - base) / each ? kErrOutOfMemory : 0;
}
