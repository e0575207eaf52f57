// What script code frees while a command holds objects: it leaves the list
// at once (its number is free again) and stays readable until the command
// returns; freed at top level or under a command that holds nothing, it is
// freed at once and nothing is kept. Run under the sanitizer build, a read
// of a freed record is a report.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/releasepool.h"
#include "engine/commandargs.h"
#include "engine/errors.h"
#include "engine/objectlist.h"
#include "engine/vmapi.h"
#include "support/services.h"

namespace {

struct Record {
  vkObjectId id;
  std::vector<int> values;  // on the heap, where a read after the free is seen
};

constexpr int32_t kNoRecord = 1178;

// The records the commands below find, and what they saw.
vkObjectList<Record>* gRecords = nullptr;
size_t gKeptAfterFree = 0;
struct Seen {
  bool found = true;   // the number still found after the callback
  int value = 0;       // read from the record held across it
  size_t kept = 0;     // what the pool kept then
};
Seen gSeen;

// free(n): frees record n and notes what the pool keeps.
int FreeCommand(vkState* L) {
  if (Record* r = gRecords->Lookup({IntArg(L, 1), nullptr})) gRecords->Remove(r);
  gKeptAfterFree = vkReleasePool::KeptCount();
  return 0;
}

// free(n) and then an error.
int FreeAndFail(vkState* L) {
  FreeCommand(L);
  vmRaiseError(L, 1055);
}

// hold(n, f, nothing): holds record n across f(n), then reads it; with
// [nothing] 1 it declares it holds nothing and does not read it.
int HoldCommand(vkState* L) {
  Record* held = gRecords->Lookup({IntArg(L, 1), nullptr});
  const bool nothing = vmToNumber(L, 3) != 0;
  {
    const std::optional<vkHoldsNothing> declared =
        nothing ? std::optional<vkHoldsNothing>(std::in_place, L) : std::nullopt;
    vmPushValue(L, 2);
    vmPushValue(L, 1);
    vmCall(L, 1, 0);
  }
  gSeen.found = gRecords->Lookup({IntArg(L, 1), nullptr}) != nullptr;
  gSeen.kept = vkReleasePool::KeptCount();
  if (!nothing) gSeen.value = held->values.at(0) + 1;
  return 0;
}

class ReleasePoolTest : public vktest::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    gRecords = &records_;
    records_.Add({1, false}, Record{{}, {41}});
    gSeen = Seen{};
    gKeptAfterFree = 0;
  }
  void TearDown() override {
    gRecords = nullptr;
    ServicesTest::TearDown();
  }

  // hold(1, [callback], [nothing]) called as a script calls it: 0 or the error.
  int Hold(vkCFunction callback, bool nothing) {
    vmPushCClosure(L, HoldCommand, 0);
    vmPushNumber(L, 1);
    vmPushCClosure(L, callback, 0);
    vmPushNumber(L, nothing ? 1 : 0);
    const int status = vmPCall(L, 3, 0, 0);
    vmSetTop(L, 0);
    return status;
  }

  vkObjectList<Record> records_{kNoRecord};
};

TEST_F(ReleasePoolTest, WhatACallbackFreesStaysReadableUntilTheHolderReturns) {
  ASSERT_EQ(Hold(FreeCommand, false), 0);
  EXPECT_FALSE(gSeen.found);    // the number was free at once
  EXPECT_EQ(gSeen.kept, 1u);    // the record, kept
  EXPECT_EQ(gSeen.value, 42);   // and read after the free
  EXPECT_EQ(vkReleasePool::KeptCount(), 0u);  // given back as it returned
  EXPECT_EQ(vkReleasePool::tHolders, 0);
  // The number is free for a new record.
  records_.Add({1, false}, Record{{}, {7}});
  EXPECT_EQ(records_.Lookup({1, nullptr})->values[0], 7);
}

TEST_F(ReleasePoolTest, NothingIsKeptAtTopLevelOrUnderACommandThatHoldsNothing) {
  vmPushCClosure(L, FreeCommand, 0);
  vmPushNumber(L, 1);
  ASSERT_EQ(vmPCall(L, 1, 0, 0), 0);
  EXPECT_EQ(gKeptAfterFree, 0u);
  EXPECT_EQ(records_.Count(), 0);

  records_.Add({1, false}, Record{{}, {41}});
  ASSERT_EQ(Hold(FreeCommand, true), 0);
  EXPECT_EQ(gKeptAfterFree, 0u);
  EXPECT_EQ(gSeen.kept, 0u);
  EXPECT_FALSE(gSeen.found);
}

TEST_F(ReleasePoolTest, AnErrorThatUnwindsTheHolderGivesBackWhatWasKept) {
  EXPECT_EQ(Hold(FreeAndFail, false), 1055);
  EXPECT_EQ(gKeptAfterFree, 1u);
  EXPECT_EQ(vkReleasePool::KeptCount(), 0u);
  EXPECT_EQ(vkReleasePool::tHolders, 0);
}

}  // namespace
