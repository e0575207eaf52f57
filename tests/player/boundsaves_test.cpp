// End to end: a save whose target is named relative to the current folder
// lands in the folder that was current when it began, whatever the script
// makes current while the save lasts (between the commands of an anim
// stream, or in a copy's progress callback). The file of that name in the
// folder made current meanwhile stays as it was, and neither folder keeps
// anything of the save.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "../common/folderfiles.h"
#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "appletlines.h"
#include "tools/vkpack/vkpack.h"

namespace {

using vktest::Call;

struct BoundSave {
  const char* what;
  std::string save;  // lines 2 to 4: begins a save to "out.pic", changes folder, ends it
  const char* begins;  // what the new file begins with
};

TEST(BoundSaves, ASaveEndsInTheFolderItBeganIn) {
  ScratchDir dir;
  const std::string began = dir / "began in", other = dir / "made current";
  std::filesystem::create_directory(began);
  std::filesystem::create_directory(other);
  const std::string away = Call("ChangeDirectory", {"\"" + other + "\""});
  dir.Write("began in/source.bin", std::string(40000, 'S'));
  const std::vector<BoundSave> saves = {
      {"GIF anim stream",
       Call("BeginAnimStream", {"#1", "\"out.pic\"", "#16", "#16"}) + ".line 3\n" + away + ".line 4\n" +
           Call("WriteAnimFrame", {"#1", "#1"}) + Call("FinishAnimStream", {"#1"}),
       "GIF89a"},
      {"AVI anim stream",
       Call("BeginAnimStream", {"#1", "\"out.pic\"", "#16", "#16", "#1"}) + ".line 3\n" + away + ".line 4\n" +
           Call("WriteAnimFrame", {"#1", "#1"}) + Call("FinishAnimStream", {"#1"}),
       "RIFF"},
      // The callback hears of the first piece, and makes the other folder
      // current, before the copy ends.
      {"CopyFile with a callback", Call("CopyFile", {"\"source.bin\"", "\".\"", "\"out.pic\"", "$away"}), "SSSS"},
  };
  for (const BoundSave& s : saves) {
    SCOPED_TRACE(s.what);
    std::filesystem::remove(began + "/out.pic");
    dir.Write("made current/out.pic", "old, made current");
    const std::string listing = ".source \"@bound\"\n.line 1\n" + Call("CreateBrush", {"#1", "#16", "#16", "#0xFF0000"}) +
                                "  CLOSURE 0 away\n  SETGLOBAL 0 \"away\"\n.line 2\n" + s.save + ".line 5\n" + vktest::PrintLastError() + "  RETURN 0 1\n" +
                                ".function away\n.params 1\n" + away + "  LOADK 1 #2\n  RETURN 1 2\n.end\n";
    vkpack::WriteFile(dir / "bound.vkasm", vkpack::Bytes(listing.begin(), listing.end()));
    // The player starts in its applet's folder.
    vkpack::WriteFile(began + "/bound.vka", vkpack::BuildApplet(vkpack::ParseManifest(
                                                "bytecode bound.vkasm\nlines 1 100 0 bound @bound\n", "m", dir.path())));
    const vktest::ProgramRun run = vktest::RunProgram(
        {VK_BINARY_DIR "/vellumark", began + "/bound.vka", "-DEBUGDEVICE", "stdout", "-QUIET"}, dir.path());
    EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
    EXPECT_EQ(run.out, "0\n") << run.err;
    EXPECT_TRUE(ReadWholeFile(other + "/out.pic") == "old, made current") << "the other folder's file was replaced";
    EXPECT_TRUE(ReadWholeFile(began + "/out.pic").starts_with(s.begins)) << "no new file where the save began";
    EXPECT_EQ(FilesIn(began), (std::set<std::string>{"bound.vka", "out.pic", "source.bin"}));
    EXPECT_EQ(FilesIn(other), (std::set<std::string>{"out.pic"}));
  }
}

}  // namespace
