// The one size check for memory a script asks for in a single command (a
// padded number, blank anim frames, the frames of a new layer, a memory
// block): the whole request is weighed before anything is allocated or
// filled, so that a hostile count ends with the command's own "Out of
// memory!" at the script's line instead of gigabytes of work.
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

// Whether [count] more frames of [width] x [height] may be made for one
// command, an anim's or a sprite's (each weighed with a bitmap, a mask, an
// alpha plane and its records): 0, or 1000 when they are more than the
// request cap or more frames than an anim can count beside the [have] it has.
inline int32_t CheckNewFrames(int64_t have, int64_t count, int32_t width, int32_t height) {
  constexpr uint64_t kFrameRecordBytes = 256;
  if (have + count > INT32_MAX) return kErrOutOfMemory;
  return CheckRequestSize(count, uint64_t(std::max(width, 0)) * uint64_t(std::max(height, 0)) * 6 + kFrameRecordBytes);
}

// Whether [base] bytes and [count] more items of [each] bytes may be made
// for one request: 0, or 1000 when together they are more than the cap.
inline int32_t CheckRequestTotal(uint64_t base, int64_t count, uint64_t each) {
  if (base > kMaxRequestBytes || count < 0) return kErrOutOfMemory;
  if (count == 0 || each == 0) return 0;
  return uint64_t(count) > (kMaxRequestBytes - base) / each ? kErrOutOfMemory : 0;
}
