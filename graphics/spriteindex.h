// Where the shown sprites of a picture lie, with a grid of buckets over the
// picture that finds those meeting a rectangle without testing every one.
// Each rectangle is listed in every cell it covers, cells clamped to the
// grid, so that one lying off the picture sits in the border cells and the
// grid stays right for any coordinates; one that covers many cells is kept in
// a short list that every query tries. Entries are numbered as the picture's
// list of shown sprites, and a query reports them in that order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A rectangle: x1, y1 inclusive, x2, y2 exclusive.
struct vkSpriteBox {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The four tests are all made, without a branch between them.
  bool Meets(const vkSpriteBox& o) const { return (x1 < o.x2) & (y1 < o.y2) & (x2 > o.x1) & (y2 > o.y1); }
};

class vkSpriteIndex {
 public:
  // Empties the index and lays its grid over a picture of [width] x [height].
  void Reset(int32_t width, int32_t height);
  // Whether the grid was laid over a picture of this size.
  bool Covers(int32_t width, int32_t height) const { return width == width_ && height == height_; }
  size_t Size() const { return boxes_.size(); }
  const vkSpriteBox& Box(size_t i) const { return boxes_[i]; }

  // Adds entry Size(), moves entry [i], or takes entry [i] out, the later
  // entries moving down by one.
  void Append(const vkSpriteBox& b);
  void Move(size_t i, const vkSpriteBox& b);
  void Erase(size_t i);

  // Calls fn(i) for each entry whose box meets [q], in increasing order.
  template <typename Fn>
  void ForEachMeeting(const vkSpriteBox& q, Fn&& fn) const {
    std::vector<uint32_t> found;
    found.swap(scratch_);  // a call made from inside fn finds it empty
    Collect(q, &found);
    for (uint32_t i : found) fn(size_t(i));
    found.clear();
    found.swap(scratch_);
  }

 private:
  struct Cells {
    int32_t x1, y1, x2, y2;  // inclusive
  };
  Cells CellsOf(const vkSpriteBox& b) const;
  bool Big(const Cells& c) const;
  void Insert(uint32_t i, const Cells& c);
  void Remove(uint32_t i, const Cells& c);
  void Collect(const vkSpriteBox& q, std::vector<uint32_t>* out) const;

  int32_t width_ = 0, height_ = 0;
  int32_t shift_ = 6;           // a cell is 2^shift_ pixels square
  int32_t cols_ = 1, rows_ = 1;
  std::vector<vkSpriteBox> boxes_;
  std::vector<std::vector<uint32_t>> cells_;  // row by row, the entries listed in each
  std::vector<uint32_t> big_;                  // entries covering too many cells to list
  mutable std::vector<uint32_t> scratch_;      // the found entries' buffer, kept between queries
};
