// The grid of buckets over a picture's shown sprites (graphics/spriteindex.h).
#include "graphics/spriteindex.h"

#include <algorithm>

namespace {

// A box covering more cells than this is tried by every query instead.
constexpr int64_t kMostCells = 16;
// The grid has at most this many cells across and down: the cells grow on a
// larger picture.
constexpr int32_t kMostCellsAcross = 128;

}  // namespace

void vkSpriteIndex::Reset(int32_t width, int32_t height) {
  width_ = width, height_ = height;
  shift_ = 6;
  auto across = [this](int32_t n) { return std::max<int32_t>(1, int32_t((int64_t(n) + (int64_t(1) << shift_) - 1) >> shift_)); };
  while (shift_ < 30 && (across(width) > kMostCellsAcross || across(height) > kMostCellsAcross)) shift_++;
  cols_ = across(width), rows_ = across(height);
  boxes_.clear();
  big_.clear();
  cells_.assign(size_t(cols_) * size_t(rows_), {});
}

vkSpriteIndex::Cells vkSpriteIndex::CellsOf(const vkSpriteBox& b) const {
  auto cell = [this](int64_t v, int32_t count) { return int32_t(std::clamp<int64_t>(v >> shift_, 0, count - 1)); };
  const int64_t x2 = std::max<int64_t>(b.x1, int64_t(b.x2) - 1), y2 = std::max<int64_t>(b.y1, int64_t(b.y2) - 1);
  return Cells{cell(b.x1, cols_), cell(b.y1, rows_), cell(x2, cols_), cell(y2, rows_)};
}

bool vkSpriteIndex::Big(const Cells& c) const {
  return int64_t(c.x2 - c.x1 + 1) * (c.y2 - c.y1 + 1) > kMostCells;
}

void vkSpriteIndex::Insert(uint32_t i, const Cells& c) {
  if (Big(c)) return big_.push_back(i);
  for (int32_t cy = c.y1; cy <= c.y2; cy++)
    for (int32_t cx = c.x1; cx <= c.x2; cx++) cells_[size_t(cy) * size_t(cols_) + size_t(cx)].push_back(i);
}

void vkSpriteIndex::Remove(uint32_t i, const Cells& c) {
  auto drop = [i](std::vector<uint32_t>& list) {
    auto it = std::find(list.begin(), list.end(), i);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
  };
  if (Big(c)) return drop(big_);
  for (int32_t cy = c.y1; cy <= c.y2; cy++)
    for (int32_t cx = c.x1; cx <= c.x2; cx++) drop(cells_[size_t(cy) * size_t(cols_) + size_t(cx)]);
}

void vkSpriteIndex::Append(const vkSpriteBox& b) {
  if (cells_.empty()) Reset(width_, height_);
  boxes_.push_back(b);
  Insert(uint32_t(boxes_.size() - 1), CellsOf(b));
}

void vkSpriteIndex::Move(size_t i, const vkSpriteBox& b) {
  const Cells from = CellsOf(boxes_[i]), to = CellsOf(b);
  boxes_[i] = b;
  if (from.x1 == to.x1 && from.y1 == to.y1 && from.x2 == to.x2 && from.y2 == to.y2) return;
  Remove(uint32_t(i), from);
  Insert(uint32_t(i), to);
}

void vkSpriteIndex::Erase(size_t i) {
  Remove(uint32_t(i), CellsOf(boxes_[i]));
  boxes_.erase(boxes_.begin() + std::ptrdiff_t(i));
  auto renumber = [i](std::vector<uint32_t>& list) {
    for (uint32_t& e : list)
      if (e > i) e--;
  };
  for (std::vector<uint32_t>& cell : cells_) renumber(cell);
  renumber(big_);
}

void vkSpriteIndex::Collect(const vkSpriteBox& q, std::vector<uint32_t>* out) const {
  out->clear();
  if (boxes_.empty() || q.x2 <= q.x1 || q.y2 <= q.y1) return;
  const Cells c = cells_.empty() ? Cells{0, 0, -1, -1} : CellsOf(q);
  auto cell = [&](int32_t cx, int32_t cy) -> const std::vector<uint32_t>& {
    return cells_[size_t(cy) * size_t(cols_) + size_t(cx)];
  };
  // Every entry listed where the query looks is written down and kept when
  // its box meets the query, without a branch on the test: which boxes meet
  // a moving sprite's rectangle is not a pattern a branch predictor learns.
  size_t listed = big_.size();
  for (int32_t cy = c.y1; cy <= c.y2; cy++)
    for (int32_t cx = c.x1; cx <= c.x2; cx++) listed += cell(cx, cy).size();
  out->resize(listed);
  uint32_t* found = out->data();
  size_t n = 0;
  const vkSpriteBox* boxes = boxes_.data();
  auto take = [&](uint32_t e) {
    found[n] = e;
    n += size_t(boxes[e].Meets(q));
  };
  for (int32_t cy = c.y1; cy <= c.y2; cy++)
    for (int32_t cx = c.x1; cx <= c.x2; cx++)
      for (uint32_t e : cell(cx, cy)) take(e);
  for (uint32_t e : big_) take(e);
  out->resize(n);
  // A box met in several cells is listed once, and the list goes in order;
  // a short list, as a moved sprite's is, is sorted by insertion.
  if (n > 16) {
    std::sort(out->begin(), out->end());
  } else {
    for (size_t i = 1; i < n; i++) {
      const uint32_t e = found[i];
      size_t j = i;
      for (; j > 0 && found[j - 1] > e; j--) found[j] = found[j - 1];
      found[j] = e;
    }
  }
  out->erase(std::unique(out->begin(), out->end()), out->end());
}
