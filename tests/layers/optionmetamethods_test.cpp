// Options tables whose metatable runs script code in the middle of a
// command: an "__index" that frees the very object the command shows (its
// layer, anim, text object, brush or picture) leaves the command with that
// object's own error, or, where the table is read as it is, never runs.
// The sanitizer build shows any read of the freed record.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "layers/anims.h"
#include "layers/textlayers.h"
#include "support/layertest.h"
#include "text/textlib.h"
#include "text/textobjects.h"

namespace {

using vktest::Arg;

// The "__index" of a trap: calls its first upvalue with the others as
// arguments, protected (a second call that finds nothing left to free is
// no error of the command's), and reads nil.
int SpringTrap(vkState* L) {
  const int n = vmPushUpvalues(L);
  vmPCall(L, n - 1, 0, 0);
  vmPushNil(L);
  return 1;
}

class OptionMetamethods : public layertest::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    vmPushValue(L, VK_GLOBALSINDEX);
    ASSERT_EQ(OpenAnimLibrary(L), 0);
    ASSERT_EQ(OpenTextLibrary(L), 0);
    ASSERT_EQ(OpenBGPicLibrary(L), 0);
    vmSetTop(L, 0);
    RegisterTextLayers(L);
  }
  void TearDown() override {
    FreeBGPicLayers(gs(), L, &picture, false, false);
    FreeAllAnims(L);
    FreeAllTextObjectsAndFonts(L);
    FreeAllBGPics(L);
    LayerTest::TearDown();
  }

  // Makes the global "t" a table of [fields] whose missing keys are read
  // through an "__index" that calls [command] with the numbers [args].
  void SetTrap(const gfxtest::Fields& fields, const char* command, const std::vector<double>& args) {
    gfxtest::SetGlobalTable(L, "t", fields);
    vmPushString(L, "t");
    vmGetTable(L, VK_GLOBALSINDEX);
    vmNewTable(L);
    vmPushString(L, "__index");
    vmPushString(L, LowerCased(command).c_str());
    vmGetTable(L, VK_GLOBALSINDEX);
    for (double a : args) vmPushNumber(L, a);
    vmPushCClosure(L, SpringTrap, int(args.size()) + 1);
    vmSetTable(L, -3);
    vmSetMetatable(L, -2);
    vmSetTop(L, 0);
  }

  static std::string LowerCased(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
};

// One command, the objects it is given, and what it gives when the trap in
// its options frees [freed].
struct Case {
  const char* label;
  std::vector<vktest::CallCase> setup;
  gfxtest::Fields fields;      // the table's own keys
  bool identity;               // and "transform", the identity matrix
  const char* freeCommand;     // what the trap calls
  std::vector<double> freeArgs;
  vktest::CallCase call;       // with Arg::global("t") for the table
};

TEST_F(OptionMetamethods, FreedObjectsEndTheCommandWithTheirError) {
  const Arg t = Arg::global("t");
  const std::vector<Case> cases = {
      // The layer's style is read as the table holds it: the trap never runs.
      // A matrix read back beside nothing else asks the other transform
      // keys of the table.
      {"layer style", {{"DisplayBrush", {1, 2, 2}, ""}}, {}, true, "RemoveLayer", {1},
       {"SetLayerStyle", {1, t}, ""}},
      {"anim frame", {{"CreateAnim", {1, 2, 2, 2, 1, 1}, ""}}, {{"x", 0}}, false, "FreeAnim", {1},
       {"DisplayAnimFrame", {1, 0, 0, 1, t}, "error 1176"}},
      {"text object", {{"CreateTextObject", {1, "Hi"}, ""}}, {{"x", 0}}, false, "FreeTextObject", {1},
       {"DisplayTextObject", {1, 0, 0, t}, "error 1175"}},
      {"picture", {{"CreateBGPic", {2, 8, 8}, ""}}, {{"x", 0}}, false, "FreeBGPic", {2},
       {"DisplayBGPic", {2, t}, "error 1177"}},
      {"brush", {}, {{"x", 0}}, false, "FreeBrush", {3}, {"DisplayBrush", {3, 0, 0, t}, "error 1174"}},
      {"anim played", {{"CreateAnim", {1, 2, 2, 2, 1, 1}, ""}}, {}, false, "FreeAnim", {1},
       {"PlayAnim", {1, 0, 0, t}, "error 1176"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int32_t brush : {1, 2, 3}) MakeSolid(brush, 2, 2, 0x404040u * uint32_t(brush));
    RunCases(c.setup);
    SetTrap(c.fields, c.freeCommand, c.freeArgs);
    if (c.identity) {
      vmPushString(L, "t");
      vmGetTable(L, VK_GLOBALSINDEX);
      vmPushString(L, "transform");
      vmNewTable(L);
      for (int k = 0; k < 4; k++) {
        vmPushNumber(L, k == 0 || k == 3 ? 1 : 0);
        vmRawSetI(L, -2, k);
      }
      vmRawSet(L, -3);
      vmSetTop(L, 0);
    }
    EXPECT_EQ(Call(c.call.command, c.call.args), c.call.outcome);
    FreeBGPicLayers(gs(), L, &picture, false, false);
    FreeAllAnims(L);
    FreeAllTextObjectsAndFonts(L);
  }
}

}  // namespace
