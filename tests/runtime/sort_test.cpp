// The list sort shared by Sort and ReadDirectory: random lists of every small
// size against std::sort, strings without regard to case, an order function,
// the empty-string terminator, and order functions that contradict themselves.
#include "runtime/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/dostest.h"

using namespace dostest;

namespace {

// Lists in these tests are tables with integer keys from 0 to n - 1, set and read without
// metamethods.
class Sort : public DosTest {
 protected:
  void PushList(const std::vector<double>& items) {
    vmNewTable(L);
    for (size_t i = 0; i < items.size(); i++) {
      vmPushNumber(L, items[i]);
      vmRawSetI(L, -2, static_cast<int>(i));
    }
  }
  std::vector<double> Numbers(int t, int n) {
    std::vector<double> out;
    for (int i = 0; i < n; i++) {
      vmRawGetI(L, t, i);
      out.push_back(vmToNumber(L, -1));
      vmSetTop(L, -2);
    }
    return out;
  }
  std::vector<std::string> Strings(int t, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
      vmRawGetI(L, t, i);
      out.push_back(vmToString(L, -1));
      vmSetTop(L, -2);
    }
    return out;
  }
};

// Order function that reports the first argument as ahead when it is the larger one, so sorting
// with it gives descending order.
int Descending(vkState* L) {
  vmPushNumber(L, vmToNumber(L, 1) > vmToNumber(L, 2) ? 1 : 0);
  return 1;
}
// Claims that every item comes before every other, an order that contradicts itself.
int Always(vkState* L) {
  vmPushNumber(L, 1);
  return 1;
}

TEST_F(Sort, RandomListsMatchStdSortBothWays) {
  std::mt19937 rng(7);
  for (int n = 0; n <= 40; n++) {
    for (int round = 0; round < 3; round++) {
      SCOPED_TRACE(n);
      std::vector<double> items(n);
      // Round 0 draws from only four values, so the lists are full of duplicates.
      for (double& d : items) d = static_cast<double>(rng() % (round == 0 ? 4 : 1000));
      vmSetTop(L, 0);
      PushList(items);
      vmPushCClosure(L, Descending, 0);
      // Function index 0 selects the default ascending order; with n = 0 the last index is -1.
      ASSERT_EQ(SortArrayTable(L, 1, 0, 0, n - 1), 0u);
      std::vector<double> expect = items;
      std::sort(expect.begin(), expect.end());
      EXPECT_EQ(Numbers(1, n), expect);
      // Index 2 is the Descending closure, so the same list is re-sorted largest first.
      ASSERT_EQ(SortArrayTable(L, 1, 2, 0, n - 1), 0u);
      std::reverse(expect.begin(), expect.end());
      EXPECT_EQ(Numbers(1, n), expect);
      EXPECT_EQ(vmGetTop(L), 2);
    }
  }
}

TEST_F(Sort, StringsIgnoreCaseAndTheListEndsAtTheEmptyString) {
  vmNewTable(L);
  const char* items[] = {"b", "A", "c", "", "a"};
  for (int i = 0; i < 5; i++) {
    vmPushString(L, items[i]);
    vmRawSetI(L, 1, i);
  }
  // Counting with true stops at the empty string at index 3; counting with false sees all five
  // items.
  int n = CountArrayItems(L, 1, true);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(CountArrayItems(L, 1, false), 5);
  ASSERT_EQ(SortArrayTable(L, 1, 0, 0, n - 1), 0u);
  // Only the first three are sorted, ignoring case, so "A" comes before "b"; the items from the
  // terminator on are left as they were.
  EXPECT_EQ(Strings(1, 5), (std::vector<std::string>{"A", "b", "c", "", "a"}));
}

TEST_F(Sort, AContradictoryOrderIsRefused) {
  for (int n : {4, 10, 100}) {  // three items are ordered without a scan
    SCOPED_TRACE(n);
    vmSetTop(L, 0);
    PushList(std::vector<double>(n, 1.0));
    vmPushCClosure(L, Always, 0);
    EXPECT_EQ(SortArrayTable(L, 1, 2, 0, n - 1), 1362u);
    // Even when the sort is refused with 1362, the stack keeps only the list and the closure.
    EXPECT_EQ(vmGetTop(L), 2);
  }
}

}  // namespace
