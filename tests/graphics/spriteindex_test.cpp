// The grid of buckets over a picture's shown sprites: after random appends,
// moves and removals it finds, for random rectangles, exactly the boxes that a
// test of every box finds, in the same order, whether the boxes are small or
// cover much of the picture, lie off it, are empty or reach the ends of the
// coordinates.
#include "graphics/spriteindex.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace {

struct Scene {
  const char* name;
  int32_t width, height;  // of the picture the grid is laid over
  int32_t largest;        // the largest box side
  int32_t spread;         // boxes lie in -spread .. width + spread (likewise down)
};

const Scene kScenes[] = {
    {"small sprites on a display", 1920, 1080, 40, 0},
    {"sprites of every size, some off the picture", 640, 480, 700, 300},
    {"a picture of one pixel", 1, 1, 5, 4},
    {"a picture wider than the grid has cells", 40000, 30, 3000, 100},
    {"an empty picture", 0, 0, 10, 50},
};

vkSpriteBox RandomBox(std::mt19937& rng, const Scene& s) {
  auto coord = [&](int32_t size) { return int32_t(rng() % uint32_t(size + 2 * s.spread + 1)) - s.spread; };
  const int32_t x = coord(s.width), y = coord(s.height);
  const int32_t w = int32_t(rng() % uint32_t(s.largest + 1)), h = int32_t(rng() % uint32_t(s.largest + 1));
  return vkSpriteBox{x, y, x + w, y + h};
}

std::vector<size_t> Found(const vkSpriteIndex& index, const vkSpriteBox& q) {
  std::vector<size_t> found;
  index.ForEachMeeting(q, [&](size_t i) { found.push_back(i); });
  return found;
}

std::vector<size_t> EveryBoxTested(const std::vector<vkSpriteBox>& boxes, const vkSpriteBox& q) {
  std::vector<size_t> found;
  if (q.x2 <= q.x1 || q.y2 <= q.y1) return found;
  for (size_t i = 0; i < boxes.size(); i++)
    if (boxes[i].Meets(q)) found.push_back(i);
  return found;
}

TEST(SpriteIndex, FindsWhatATestOfEveryBoxFindsInTheSameOrder) {
  std::mt19937 rng(17);
  for (const Scene& s : kScenes) {
    vkSpriteIndex index;
    index.Reset(s.width, s.height);
    std::vector<vkSpriteBox> boxes;
    for (int step = 0; step < 4000; step++) {
      const uint32_t what = rng() % 10;
      if (what < 3 || boxes.size() < 3) {
        boxes.push_back(RandomBox(rng, s));
        index.Append(boxes.back());
      } else if (what < 8) {
        // Mostly a step of a few pixels, as moving sprites take.
        const size_t i = rng() % boxes.size();
        vkSpriteBox b = boxes[i];
        if (what < 7) {
          const int32_t dx = int32_t(rng() % 7) - 3, dy = int32_t(rng() % 7) - 3;
          b = vkSpriteBox{b.x1 + dx, b.y1 + dy, b.x2 + dx, b.y2 + dy};
        } else {
          b = RandomBox(rng, s);
        }
        boxes[i] = b;
        index.Move(i, b);
      } else {
        const size_t i = rng() % boxes.size();
        boxes.erase(boxes.begin() + std::ptrdiff_t(i));
        index.Erase(i);
      }
      ASSERT_EQ(index.Size(), boxes.size());
      const vkSpriteBox q = RandomBox(rng, s);
      ASSERT_EQ(Found(index, q), EveryBoxTested(boxes, q)) << s.name << ", step " << step;
    }
    const vkSpriteBox whole{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_EQ(Found(index, whole), EveryBoxTested(boxes, whole)) << s.name;
  }
}

TEST(SpriteIndex, BoxesAtTheEndsOfTheCoordinatesAndEmptyOnes) {
  const std::vector<vkSpriteBox> boxes = {
      {INT32_MIN, INT32_MIN, INT32_MIN + 5, INT32_MIN + 5},
      {INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX},
      {10, 10, 10, 20},  // empty: meets nothing
      {-100, 5, 3, 8},
      {INT32_MIN, 0, INT32_MAX, 1},
  };
  vkSpriteIndex index;
  index.Reset(64, 64);
  for (const vkSpriteBox& b : boxes) index.Append(b);
  const vkSpriteBox queries[] = {
      {INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1}, {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX},
      {0, 0, 64, 64}, {9, 9, 30, 30}, {2, 7, 3, 8}, {5, 5, 5, 9},
  };
  for (const vkSpriteBox& q : queries)
    EXPECT_EQ(Found(index, q), EveryBoxTested(boxes, q)) << q.x1 << "," << q.y1 << " " << q.x2 << "," << q.y2;
}

}  // namespace
