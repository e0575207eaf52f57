// The native interface's helpers: references, registry entries, table sizes,
// metatables and metafields, the upvalues of a command, the string buffer.
#include <string>

#include "engine/gc.h"
#include "engine/vmapi.h"
#include "support/services.h"

namespace {

using vktest::ServicesTest;
using NativeInterfaceTest = ServicesTest;

// Pushes a new table {1 = text}.
void PushBox(vkState* L, const std::string& text) {
  // Leaves only the new table on the stack: the string is pushed and then stored under key 1.
  vmNewTable(L);
  vmPushString(L, text.c_str());
  vmRawSetI(L, -2, 1);
}

// vmRef pops the value into table t and returns its key: keys start at 3, and a freed key is
// handed out before a new one; after 4 and then 5 are freed, the next refs get 5 and then 4, so
// the key freed last comes back first.
TEST_F(NativeInterfaceTest, ReferencesCountFromThreeAndReuseFreedKeys) {
  vmNewTable(L);
  const int t = vmGetTop(L);
  const struct {
    bool unref;  // else ref a new number
    int key;     // the reference made or freed
  } steps[] = {{false, 3}, {false, 4}, {true, 3}, {false, 3}, {false, 5}, {true, 4}, {true, 5}, {false, 5}, {false, 4}};
  for (const auto& s : steps) {
    if (s.unref) {
      vmUnref(L, t, s.key);
    } else {
      vmPushNumber(L, s.key * 10);
      EXPECT_EQ(vmRef(L, t), s.key);
      // Pushes the value stored under the key; vmSetTop(L, t) drops it so the table stays on top.
      vmGetRef(L, t, s.key);
      EXPECT_EQ(vmToNumber(L, -1), s.key * 10);
      vmSetTop(L, t);
    }
  }
  EXPECT_EQ(vmGetTop(L), t);
}

TEST_F(NativeInterfaceTest, NilMakesNoReference) {
  vmNewTable(L);
  vmPushNil(L);
  // Referencing nil pops it and stores nothing; the first real reference afterwards still gets 3.
  EXPECT_EQ(vmRef(L, 1), VK_REFNIL);
  EXPECT_EQ(vmGetTop(L), 1);
  vmUnref(L, 1, VK_REFNIL);  // harmless
  vmPushNumber(L, 1);
  EXPECT_EQ(vmRef(L, 1), 3);
}

TEST_F(NativeInterfaceTest, ReferencedValuesSurviveCollections) {
  // Run under VK_GC_STRESS=1 as well: every check point collects then.
  int refs[20];
  for (int i = 0; i < 20; i++) {
    PushBox(L, "value " + std::to_string(i));
    // Twenty boxes are referenced in the registry, and then the even ones are freed; only the odd
    // ones must survive the collections below.
    refs[i] = vmRef(L, VK_REGISTRYINDEX);
  }
  for (int i = 0; i < 20; i += 2) vmUnref(L, VK_REGISTRYINDEX, refs[i]);
  for (int round = 0; round < 3; round++) {
    // Each pass builds a box and drops it, so 200 unreferenced tables are left per round for
    // vmCollectGarbage.
    for (int j = 0; j < 200; j++) PushBox(L, "garbage"), vmSetTop(L, 0);
    vmCollectGarbage(L);
  }
  for (int i = 1; i < 20; i += 2) {
    vmGetRef(L, VK_REGISTRYINDEX, refs[i]);
    ASSERT_EQ(vmType(L, -1), VK_TTABLE) << i;
    vmRawGetI(L, -1, 1);
    EXPECT_EQ(std::string(vmToString(L, -1)), "value " + std::to_string(i));
    vmSetTop(L, 0);
  }
}

TEST_F(NativeInterfaceTest, EmptyStringWithoutData) {
  // A null pointer with length 0 still pushes a string, the empty one.
  vmPushLString(L, nullptr, 0);
  EXPECT_EQ(vmType(L, 1), VK_TSTRING);
  EXPECT_EQ(vmStrLen(L, 1), 0u);
}

TEST_F(NativeInterfaceTest, RegistryEntriesByName) {
  // Entries never set read back as a null pointer, an empty string and 0, and none of these calls
  // leaves anything on the stack.
  EXPECT_EQ(vmGetRegistryPointer(L, "applet"), nullptr);
  EXPECT_STREQ(vmGetRegistryString(L, "script"), "");
  EXPECT_EQ(vmGetRegistryNumber(L, "beginline"), 0);
  int marker = 0;
  vmSetRegistryPointer(L, "applet", &marker);
  vmSetRegistryString(L, "script", ":none:");
  vmSetRegistryNumber(L, "beginline", 12);
  EXPECT_EQ(vmGetRegistryPointer(L, "applet"), &marker);
  EXPECT_STREQ(vmGetRegistryString(L, "script"), ":none:");
  EXPECT_EQ(vmGetRegistryNumber(L, "beginline"), 12);
  EXPECT_EQ(vmGetTop(L), 0);
}

TEST_F(NativeInterfaceTest, TableSizes) {
  // The field "n" wins; else the recorded size; else the run of integer keys.
  vmNewTable(L);
  // Keys 1 to 4 form the unbroken run that is counted, so the size is 4.
  for (int i = 1; i <= 4; i++) vmPushNumber(L, i), vmRawSetI(L, 1, i);
  vmPushNumber(L, 9), vmRawSetI(L, 1, 6);  // after a gap: not counted
  EXPECT_EQ(vmGetTableSize(L, 1), 4);
  // With no field "n", the size 10 is recorded outside the table's fields and then read back.
  vmSetTableSize(L, 1, 10);
  EXPECT_EQ(vmGetTableSize(L, 1), 10);
  vmPushConstString(L, "n"), vmRawGet(L, 1);
  EXPECT_EQ(vmType(L, -1), VK_TNIL);  // recorded aside, not in the table
  vmSetTop(L, 1);

  vmNewTable(L);
  // With a field "n" the size is read from it (2) and vmSetTableSize writes into it (7); index -1
  // and 2 name the same table here.
  vmPushConstString(L, "n"), vmPushNumber(L, 2), vmRawSet(L, 2);
  EXPECT_EQ(vmGetTableSize(L, 2), 2);
  vmSetTableSize(L, -1, 7);
  vmPushConstString(L, "n"), vmRawGet(L, 2);
  EXPECT_EQ(vmToNumber(L, -1), 7);
}

TEST_F(NativeInterfaceTest, DefaultMetatableReadsAsNone) {
  vmNewTable(L);
  // A fresh table reports no metatable and no metafield: both return 0, push nothing, and the top
  // stays 1.
  EXPECT_EQ(vmGetMetatable(L, 1), 0);
  EXPECT_EQ(vmGetMetaField(L, 1, "__index"), 0);
  EXPECT_EQ(vmGetTop(L), 1);
  vmNewTable(L);
  vmPushConstString(L, "__tostring");
  vmPushCClosure(L, [](vkState* L) {
    vmPushString(L, "shown");
    return 1;
  }, 0);
  vmRawSet(L, 2);
  // Pops the table on top and makes it the metatable of the table at 1, returning 1.
  EXPECT_EQ(vmSetMetatable(L, 1), 1);
  ASSERT_EQ(vmGetMetatable(L, 1), 1);
  vmSetTop(L, 1);
  EXPECT_EQ(vmGetMetaField(L, 1, "__missing"), 0);
  // Calls __tostring with the object at 1 and pushes its one result.
  ASSERT_EQ(vmCallMeta(L, 1, "__tostring"), 1);
  EXPECT_STREQ(vmToString(L, -1), "shown");
  vmSetTop(L, 1);
  vmPushNil(L);
  // Setting nil restores the default metatable, which reads as none again.
  vmSetMetatable(L, 1);  // back to the default
  EXPECT_EQ(vmGetMetatable(L, 1), 0);
}

TEST_F(NativeInterfaceTest, UpvaluesOfTheRunningCommand) {
  vmPushNumber(L, 1);
  vmPushString(L, "two");
  vmPushCClosure(L, [](vkState* L) {
    // Only two upvalues were given, so index 3 is VK_TNONE.
    EXPECT_EQ(vmType(L, vmUpvalueIndex(3)), VK_TNONE);
    // Pushes both upvalues and returns their count, which becomes the command's result count.
    return vmPushUpvalues(L);
  }, 2);
  ASSERT_EQ(vmCall(L, 0, VK_MULTRET), 0u);
  ASSERT_EQ(vmGetTop(L), 2);
  EXPECT_EQ(vmToNumber(L, 1), 1);
  EXPECT_STREQ(vmToString(L, 2), "two");
}

TEST_F(NativeInterfaceTest, StringBufferJoinsPiecesOfAnySize) {
  // The sizes sit on both sides of 1024 and well beyond it; for each size the last piece is cut so
  // the total is exactly that size.
  const size_t sizes[] = {0, 1, 1023, 1024, 1025, 5000, 40000};
  for (size_t size : sizes) {
    std::string expected;
    vkStringBuffer b;
    vmPushString(L, "below");  // left alone by the buffer
    vmBufferInit(L, &b);
    for (size_t i = 0; expected.size() < size; i++) {
      // Every seventh piece is 300 'x's after its number, the others end in a comma; piece 0 alone
      // is "0" plus 300 'x's.
      std::string part = std::to_string(i) + (i % 7 == 0 ? std::string(300, 'x') : ",");
      if (expected.size() + part.size() > size) part.resize(size - expected.size());
      expected += part;
      // Two ways of adding: a whole C string, or bytes written into the room from vmBufferPrepare
      // and then counted in with vmBufferAddSize.
      if (i % 3 == 0) {
        vmBufferAddString(&b, part.c_str());
      } else {
        char* room = vmBufferPrepare(&b);
        part.copy(room, part.size());
        vmBufferAddSize(&b, part.size());
      }
      // b.pieces stays at 10 or below however long the text grows, even at 40000 bytes.
      EXPECT_LE(b.pieces, 10);
    }
    // The joined string is pushed above "below", so the top is 2 and "below" is unchanged at 1.
    vmBufferPushResult(&b);
    ASSERT_EQ(vmGetTop(L), 2) << size;
    // Compared with the length from vmStrLen, so a size of 0 is checked as an empty string.
    EXPECT_EQ(std::string(vmToString(L, 2), vmStrLen(L, 2)), expected) << size;
    EXPECT_STREQ(vmToString(L, 1), "below");
    vmSetTop(L, 0);
  }
}

}  // namespace
