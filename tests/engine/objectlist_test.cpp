// The object list: numbered and handled records found, replaced and removed,
// the kind's error for what is missing, and the states a find accepts.
#include "engine/objectlist.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/errorinfo.h"

namespace {

// Plain has no state fields, so Find only matches ids.
struct Plain {
  vkObjectId id;
  int value = 0;
};

// objectStates holds the kObject* bits that Find compares with what the caller accepts.
struct Flagged {
  vkObjectId id;
  uint32_t objectStates = 0;
};

// A kind that keeps its states in fields of its own.
struct OwnFields {
  // The tests below expect orphaned and a positive lockCount to act like the orphaned and locked
  // state bits.
  vkObjectId id;
  bool orphaned = false;
  int32_t lockCount = 0;
};

// A kind with bits of its own in a field named flags (a display's).
struct OwnFlags {
  // The tests below expect Find to ignore these bits: none of them is read as a state.
  vkObjectId id;
  uint32_t flags = 0;
};

// Each list is built with the code that Find returns for a record it does not have.
constexpr int32_t kNoPlain = 1178;

TEST(ObjectList, FindsByNumberAndHandleInTheOrderMade) {
  vkObjectList<Plain> list(kNoPlain);
  // Add takes a number and whether to make a handle: with false the id is the number and a null
  // handle, with true the list makes a handle and the number stays 0; a negative number is kept as
  // given.
  Plain& one = list.Add({7, false}, Plain{{}, 70});
  Plain& two = list.Add({0, true}, Plain{{}, 2});
  Plain& three = list.Add({-3, false}, Plain{{}, 30});
  EXPECT_EQ(one.id, (vkObjectId{7, nullptr}));
  EXPECT_EQ(two.id.number, 0);
  ASSERT_NE(two.id.handle, nullptr);
  EXPECT_EQ(list.Count(), 3);

  Plain* found = nullptr;
  // Find returns 0 and sets the pointer; Lookup returns the record or null.
  ASSERT_EQ(list.Find({7, nullptr}, &found), 0);
  EXPECT_EQ(found, &one);
  ASSERT_EQ(list.Find(two.id, &found), 0);
  EXPECT_EQ(found, &two);
  EXPECT_EQ(list.Lookup({-3, nullptr}), &three);

  std::vector<int> order;
  // Iteration follows the order of adding: 70, 2, 30.
  for (Plain& p : list) order.push_back(p.value);
  EXPECT_EQ(order, (std::vector<int>{70, 2, 30}));
}

TEST(ObjectList, MissingObjectsAnswerTheKindsErrorOrTheHandleError) {
  vkObjectList<Plain> list(kNoPlain);
  Plain& handled = list.Add({0, true}, Plain{});
  // The handle is saved before removal, so it names a record the list no longer has.
  void* gone = handled.id.handle;
  list.Remove(&handled);
  EXPECT_EQ(list.Count(), 0);

  struct Case {
    vkObjectId id;
    int32_t code;
  };
  // A number with no record, 0 included, gives the kind's code; a handle that is gone gives
  // kErrObjectNotFound instead.
  const Case cases[] = {
      {{12, nullptr}, kNoPlain},
      {{0, nullptr}, kNoPlain},
      {{0, gone}, kErrObjectNotFound},
  };
  for (const Case& c : cases) {
    // Preset to -1 to see whether Find writes it: 12 and 0 are written, and the handle case leaves
    // -1.
    ErrorInfo().errorNumber = -1;
    // Preset to a record so the test can see a failed Find clear it to null.
    Plain* found = &handled;
    EXPECT_EQ(list.Find(c.id, &found), c.code) << c.id.number;
    EXPECT_EQ(found, nullptr);
    // A number is noted for the message; a handle leaves the number alone.
    EXPECT_EQ(ErrorInfo().errorNumber, c.id.handle ? -1 : c.id.number);
  }
}

TEST(ObjectList, RemovingKeepsTheOthersInPlace) {
  vkObjectList<Plain> list(kNoPlain);
  Plain& a = list.Add({1, false}, Plain{{}, 1});
  Plain& b = list.Add({2, false}, Plain{{}, 2});
  Plain& c = list.Add({3, false}, Plain{{}, 3});
  // Removing the middle record leaves the references a and c pointing at the records the list
  // still finds.
  list.Remove(&b);
  EXPECT_EQ(list.Lookup({1, nullptr}), &a);
  EXPECT_EQ(list.Lookup({2, nullptr}), nullptr);
  EXPECT_EQ(list.Lookup({3, nullptr}), &c);
  // The number is free for a new record, found after the older ones.
  Plain& again = list.Add({2, false}, Plain{{}, 22});
  // The reused number finds the new record, which iterates last: 1, 3, 22.
  EXPECT_EQ(list.Lookup({2, nullptr}), &again);
  std::vector<int> order;
  for (Plain& p : list) order.push_back(p.value);
  EXPECT_EQ(order, (std::vector<int>{1, 3, 22}));
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  // After Clear nothing is found.
  EXPECT_EQ(list.Lookup({1, nullptr}), nullptr);
}

TEST(ObjectList, FindsAcceptOnlyTheStatesTheyName) {
  struct Case {
    uint32_t flags;
    uint32_t accept;
    int32_t code;
  };
  // Orphaned and deleted records are found only when accept names that state (kFindOrphaned does
  // not accept a deleted one); a lock matters only under kFindChange; locked and orphaned under
  // kFindChange alone reads as not found, but with kFindOrphaned added it gives kErrObjectLocked.
  const Case cases[] = {
      {0, 0, 0},
      {kObjectOrphaned, 0, kNoPlain},
      {kObjectOrphaned, kFindOrphaned, 0},
      {kObjectDeleted, kFindOrphaned, kNoPlain},
      {kObjectDeleted, kFindDeleted, 0},
      {kObjectLocked, 0, 0},
      {kObjectLocked, kFindChange, kErrObjectLocked},
      {kObjectLocked | kObjectOrphaned, kFindChange, kNoPlain},
      {kObjectLocked | kObjectOrphaned, kFindChange | kFindOrphaned, kErrObjectLocked},
  };
  for (const Case& c : cases) {
    vkObjectList<Flagged> list(kNoPlain);
    list.Add({5, false}, Flagged{{}, c.flags});
    Flagged* found = nullptr;
    EXPECT_EQ(list.Find({5, nullptr}, &found, c.accept), c.code) << c.flags << " " << c.accept;
    // The pointer is set only when Find returns 0.
    EXPECT_EQ(found != nullptr, c.code == 0);
  }
}

TEST(ObjectList, KindsWithTheirOwnStateFieldsAreFoundAsFlaggedOnes) {
  struct Case {
    bool orphaned;
    int32_t lockCount;
    uint32_t accept;
    int32_t code;
  };
  // orphaned true behaves like kObjectOrphaned, and lockCount 2 like kObjectLocked, which only
  // kFindChange refuses.
  const Case cases[] = {
      {false, 0, kFindChange, 0},
      {true, 0, 0, kNoPlain},
      {true, 0, kFindOrphaned, 0},
      {false, 2, 0, 0},
      {false, 2, kFindChange, kErrObjectLocked},
  };
  for (const Case& c : cases) {
    vkObjectList<OwnFields> list(kNoPlain);
    list.Add({5, false}, OwnFields{{}, c.orphaned, c.lockCount});
    OwnFields* found = nullptr;
    EXPECT_EQ(list.Find({5, nullptr}, &found, c.accept), c.code) << c.orphaned << " " << c.lockCount;
  }
}

TEST(ObjectList, AKindsOwnFlagsAreNotTakenForStates) {
  for (uint32_t flags : {0u, kObjectOrphaned, kObjectDeleted, kObjectLocked, 7u, 0xFFFFFFFFu}) {
    vkObjectList<OwnFlags> list(kNoPlain);
    OwnFlags& added = list.Add({5, false}, OwnFlags{{}, flags});
    OwnFlags* found = nullptr;
    // Even with every bit set, a Find under kFindChange succeeds and returns the record.
    EXPECT_EQ(list.Find({5, nullptr}, &found, kFindChange), 0) << flags;
    EXPECT_EQ(found, &added);
  }
}

TEST(ObjectList, ARecordTakenInFirstLeadsTheOrderAndIsFoundLikeTheOthers) {
  struct Step {
    bool first;  // InsertFirst, else Insert
    int32_t number;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<int32_t> order;  // the numbers in list order
  };
  // For "each before the last": 1 first gives 1; 2 first gives 2, 1; 3 appended gives 2, 1, 3; 4
  // first gives 4, 2, 1, 3.
  const Case cases[] = {
      {"into an empty list", {{true, 1}}, {1}},
      {"before the others", {{false, 1}, {false, 2}, {true, 3}}, {3, 1, 2}},
      {"each before the last", {{true, 1}, {true, 2}, {false, 3}, {true, 4}}, {4, 2, 1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second template argument makes the list own unique_ptr records, so iteration yields
    // pointers (p->value) and front() returns one.
    vkObjectList<Plain, std::unique_ptr<Plain>> list(kNoPlain);
    for (const Step& s : c.steps) {
      auto record = std::make_unique<Plain>(Plain{{s.number, nullptr}, s.number});
      Plain& added = s.first ? list.InsertFirst(std::move(record)) : list.Insert(std::move(record));
      EXPECT_EQ(list.Lookup({s.number, nullptr}), &added);
    }
    std::vector<int32_t> order;
    for (const auto& p : list) order.push_back(p->value);
    EXPECT_EQ(order, c.order);
    // The first record goes; the others are found where they were.
    list.Remove(list.front().get());
    // Removing the front record leaves every other record found under its number.
    EXPECT_EQ(list.Lookup({c.order.front(), nullptr}), nullptr);
    for (size_t i = 1; i < c.order.size(); i++) {
      ASSERT_NE(list.Lookup({c.order[i], nullptr}), nullptr);
      EXPECT_EQ(list.Lookup({c.order[i], nullptr})->value, c.order[i]);
    }
    EXPECT_EQ(list.Count(), int32_t(c.order.size() - 1));
  }
}

TEST(ObjectList, ARecordTakenInFirstUnderATakenNumberIsTheNewest) {
  vkObjectList<Plain> list(kNoPlain);
  Plain& older = list.Insert(Plain{{6, nullptr}, 1});
  // Under the same number 6, the record put first by InsertFirst is found, not the older one; once
  // it goes, the older one is found again.
  Plain& newer = list.InsertFirst(Plain{{6, nullptr}, 2});
  EXPECT_EQ(list.Lookup({6, nullptr}), &newer);
  list.Remove(&newer);
  EXPECT_EQ(list.Lookup({6, nullptr}), &older);
}

TEST(ObjectList, ARecordTakenInOrRenamedIsFoundUnderItsNewIdentifier) {
  vkObjectList<Plain> list(kNoPlain);
  Plain& kept = list.Insert(Plain{{4, nullptr}, 4});
  Plain& other = list.Add({5, false}, Plain{{}, 5});
  EXPECT_EQ(list.Lookup({4, nullptr}), &kept);

  // Freed while still shown elsewhere: the number goes, a handle comes.
  static int anchor;
  // Rekey changes the id a record is found under: number 4 finds nothing afterwards, and the
  // handle finds kept.
  list.Rekey(&kept, vkObjectId{0, &anchor});
  EXPECT_EQ(list.Lookup({4, nullptr}), nullptr);
  EXPECT_EQ(list.Lookup({0, &anchor}), &kept);
  // A copy takes a number another record frees.
  list.Rekey(&other, vkObjectId{4, nullptr});
  EXPECT_EQ(list.Lookup({4, nullptr}), &other);
  EXPECT_EQ(list.Lookup({5, nullptr}), nullptr);

  // RemoveIf drops each record that the predicate accepts; here only kept, whatever its id.
  list.RemoveIf([](const Plain& p) { return p.value == 4; });
  EXPECT_EQ(list.Lookup({0, &anchor}), nullptr);
  EXPECT_EQ(list.Lookup({4, nullptr}), &other);
  EXPECT_EQ(list.Count(), 1);
}

TEST(ObjectList, TheNewestOfTwoRecordsWithOneNumberIsFoundUntilItGoes) {
  for (bool removeNewest : {true, false}) {
    vkObjectList<Plain> list(kNoPlain);
    Plain& older = list.Add({9, false}, Plain{{}, 1});
    // Insert under the number Add already used: the newer record is found; removing either one
    // leaves the other found.
    Plain& newer = list.Insert(Plain{{9, nullptr}, 2});
    EXPECT_EQ(list.Lookup({9, nullptr}), &newer);
    list.Remove(removeNewest ? &newer : &older);
    EXPECT_EQ(list.Lookup({9, nullptr}), removeNewest ? &older : &newer);
    EXPECT_EQ(list.Count(), 1);
    list.Remove(list.Lookup({9, nullptr}));
    EXPECT_EQ(list.Lookup({9, nullptr}), nullptr);
    EXPECT_TRUE(list.empty());
  }
}

TEST(ObjectList, AMovedListFindsItsRecordsWhereTheyWere) {
  for (bool assign : {false, true}) {
    vkObjectList<Plain> from(kNoPlain);
    Plain& numbered = from.Add({2, false}, Plain{{}, 2});
    Plain& handled = from.Add({0, true}, Plain{{}, 3});
    // Built with code 0; after move assignment the list reports kNoPlain, so the code moves along
    // with the records.
    vkObjectList<Plain> to(0);
    if (assign) to = std::move(from);
    // Move-constructed from whichever list holds the records; the references taken before the move
    // still match what is found.
    vkObjectList<Plain> built(std::move(assign ? to : from));
    vkObjectList<Plain>& moved = built;
    EXPECT_EQ(moved.Lookup({2, nullptr}), &numbered);
    EXPECT_EQ(moved.Lookup(handled.id), &handled);
    EXPECT_EQ(moved.NotFoundCode(), kNoPlain);
    moved.Remove(&numbered);
    EXPECT_EQ(moved.Lookup({2, nullptr}), nullptr);
    EXPECT_EQ(moved.Count(), 1);
  }
}

TEST(ObjectList, RecordsHeldThroughOwningPointersAreFoundAndTakenOut) {
  vkObjectList<Plain, std::unique_ptr<Plain>> list(kNoPlain);
  // With unique_ptr records Add takes ownership and returns a reference to the record inside.
  Plain& handled = list.Add({0, true}, std::make_unique<Plain>(Plain{{}, 1}));
  Plain& numbered = list.Add({3, false}, std::make_unique<Plain>(Plain{{}, 3}));
  EXPECT_EQ(list.Lookup(handled.id), &handled);
  EXPECT_EQ(list.Lookup({3, nullptr}), &numbered);
  EXPECT_EQ(list.front().get(), &handled);

  // Taken out, the record lives on with its owner and is found no more.
  std::unique_ptr<Plain> taken = list.Take(&handled);
  EXPECT_EQ(taken.get(), &handled);
  EXPECT_EQ(list.Lookup(taken->id), nullptr);
  EXPECT_EQ(list.Count(), 1);
  list.RemoveIf([](const Plain& p) { return p.value == 3; });
  EXPECT_TRUE(list.empty());
}

}  // namespace
