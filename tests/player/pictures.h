// Pictures the end-to-end tests compare: a PNG the player wrote against the
// committed one, decoded by the platform's own picture reader.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/vkos_pictures.h"

namespace vktest {

struct DecodedPicture {
  bool ok = false;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top to bottom
};

// The picture in [bytes]; not ok when the reader refuses it.
inline DecodedPicture DecodePicture(const std::string& bytes) {
  DecodedPicture picture;
  uint32_t* pixels = nullptr;
  if (vkosLoadPicture(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &picture.width,
                      &picture.height, &pixels, nullptr) != 0)
    return picture;
  picture.pixels.assign(pixels, pixels + size_t(picture.width) * size_t(picture.height));
  std::free(pixels);
  picture.ok = true;
  return picture;
}

// How many pixels of two pictures of one size differ in colour.
inline int DifferingPixels(const DecodedPicture& a, const DecodedPicture& b) {
  if (a.pixels.size() != b.pixels.size()) return -1;
  int differing = 0;
  for (size_t i = 0; i < a.pixels.size(); i++) differing += (a.pixels[i] & 0xFFFFFF) != (b.pixels[i] & 0xFFFFFF);
  return differing;
}

}  // namespace vktest
