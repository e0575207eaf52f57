// End to end: the folder of a player's temporary names. The player finds a
// place for it whatever $TMPDIR says, makes it again when a script removed
// it, and takes it with all a script put in it when it ends.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "../common/folderfiles.h"
#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "appletlines.h"

namespace {

using vktest::BuildApplet;
using vktest::Call;
using vktest::Result;

// Sets the global [name] to the globals and constants of [parts] joined.
std::string Join(const std::string& name, const std::vector<std::string>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); i++) {
    s += parts[i].starts_with("$") ? "  GETGLOBAL " + std::to_string(i + 1) + " \"" + parts[i].substr(1) + "\"\n"
                                   : "  LOADK " + std::to_string(i + 1) + " " + parts[i] + "\n";
  }
  return s + "  CONCAT 0 1 " + std::to_string(parts.size()) + "\n  SETGLOBAL 0 \"" + name + "\"\n";
}

vktest::ProgramRun RunPlayer(const std::string& applet, const std::string& dir) {
  return vktest::RunProgram({VK_BINARY_DIR "/vellumark", applet, "-DEBUGDEVICE", "stdout", "-QUIET"}, dir, 60, dir);
}

// The system's temporary folder as the file system resolves it.
std::string SystemTemp() { return std::filesystem::canonical("/tmp").string(); }

// A $TMPDIR that cannot have the player's folder, a missing folder, a file,
// a folder whose path a script cannot hold as text, or a folder that someone
// other than root and the running user could rename or replace (all may
// write it, or its group, or the folder above it, or it is another user's,
// as a root shell that kept a user's $TMPDIR has it), gives way to the
// system's temporary folder: a script gets its temporary names, a packed
// applet starts, and the folder goes with the player.
TEST(TemporaryFolder, ATmpdirThatCannotHaveItGivesWayToTheSystemsFolder) {
  ScratchDir dir;
  dir.Write("a file", "mine");
  std::filesystem::create_directory(dir / "\xe4\xb8\xad\xe6\x96\x87");  // not ISO 8859-1
  std::vector<std::string> places = {dir / "missing", dir / "a file", dir / "\xe4\xb8\xad\xe6\x96\x87"};
  std::set<std::string> left = {"a file", "\xe4\xb8\xad\xe6\x96\x87", "names.vka", "out", "err"};
  struct Folder {
    std::string name;
    mode_t mode;
    bool anothers;  // given to another user (as root only)
  };
  const Folder folders[] = {{"open to all", 0777, false},  {"open to all/mine", 0700, false},
                            {"its group's", 0770, false},  {"its group's/mine", 0700, false},
                            {"another's", 0755, true},     {"another's sticky", 01777, true}};
  for (const Folder& f : folders) {
    if (f.anothers && geteuid() != 0) continue;  // only root gives a folder away
    std::filesystem::create_directory(dir / f.name);
    ASSERT_EQ(chmod((dir / f.name).c_str(), f.mode), 0);
    if (f.anothers) {
      ASSERT_EQ(chown((dir / f.name).c_str(), 4321, 4321), 0);
    }
    places.push_back(dir / f.name);
    left.insert(f.name.substr(0, f.name.find('/')));
  }
  BuildApplet(dir.path(), "names",
              {Result("n", "GetTempFileName", {}) + Call("DebugPrint", {"$n"}) +
               Call("OpenFile", {"#1", "$n", "#1006"}) + Call("WriteLine", {"#1", "\"kept\""}) +
               Call("CloseFile", {"#1"})});
  const std::string systemTemp = SystemTemp();
  for (const std::string& tmpdir : places) {
    SCOPED_TRACE(tmpdir);
    TmpDirGuard guard(tmpdir);
    const vktest::ProgramRun run = RunPlayer(dir / "names.vka", dir.path());
    EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
    EXPECT_TRUE(run.out.starts_with(systemTemp + "/vellumark-")) << run.out << run.err;
    if (run.out.size() > 1) {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(run.out).parent_path()));
    }
    const vktest::ProgramRun packed = RunPlayer(VK_BINARY_DIR "/tests/player/packed.vkz", dir.path());
    EXPECT_EQ(packed.ExitCode(), 0) << packed.out << packed.err;
  }
  EXPECT_EQ(FilesIn(dir.path()), left);
  EXPECT_EQ(ReadWholeFile(dir / "a file"), "mine");
}

// A script may remove the folder its temporary names live in, or fill it
// with folders nested deeper than any fixed limit, some of them read-only
// and one it may not even enter: the next name comes from a new folder, and
// the end leaves nothing in $TMPDIR.
TEST(TemporaryFolder, WhatAScriptDoesWithTheFolderNeverOutlivesThePlayer) {
  ScratchDir dir;
  const std::string tmp = dir / "tmp";
  std::filesystem::create_directory(tmp);
  TmpDirGuard guard(tmp);
  std::string deep = "\"";
  for (int i = 0; i < 60; i++) deep += "level/";
  deep += "\"";
  const std::string readOnly = std::to_string(1 + 8);  // read and enter, no write
  BuildApplet(dir.path(), "script",
              {Result("n", "GetTempFileName", {}) + Result("p", "PathPart", {"$n"}) +
                   Result("p", "UnleftStr", {"$p", "#1"}) + Call("DeleteFile", {"$p"}) +
                   Result("m", "GetTempFileName", {}) + Result("q", "PathPart", {"$m"}) +
                   Call("DebugPrint", {"$n", "$m"}),
               Join("d", {"$q", deep}) + Call("MakeDirectory", {"$d"}) + Join("f", {"$d", "\"file\""}) +
                   Call("OpenFile", {"#1", "$f", "#1006"}) + Call("CloseFile", {"#1"}),
               Join("r", {"$q", "\"ro/inner\""}) + Call("MakeDirectory", {"$r"}) + Join("f", {"$r", "\"/file\""}) +
                   Call("OpenFile", {"#1", "$f", "#1006"}) + Call("CloseFile", {"#1"}) +
                   "  NEWTABLE 5\n  SETTABLE 5 \"flags\" #" + readOnly + "\n" + Join("r", {"$q", "\"ro\""}) +
                   "  GETGLOBAL 0 \"setfileattributes\"\n  GETGLOBAL 1 \"r\"\n  MOVE 2 5\n  CALL 0 3 1\n" +
                   Join("r", {"$q", "\"ro/inner\""}) + "  NEWTABLE 5\n  SETTABLE 5 \"flags\" #0\n" +
                   "  GETGLOBAL 0 \"setfileattributes\"\n  GETGLOBAL 1 \"r\"\n  MOVE 2 5\n  CALL 0 3 1\n" +
                   Call("DebugPrint", {"\"done\""})});
  const vktest::ProgramRun run = RunPlayer(dir / "script.vka", dir.path());
  EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
  // The line before "done" names the two temporary files.
  const size_t names = run.out.rfind('\n', run.out.size() >= 7 ? run.out.size() - 7 : 0);
  const size_t start = names == std::string::npos ? 0 : names + 1;
  const std::string line = run.out.substr(0, run.out.rfind("done\n")).substr(start);
  const size_t space = line.find(' ');
  ASSERT_NE(space, std::string::npos) << run.out << run.err;
  const std::string first = line.substr(0, space), second = line.substr(space + 1, line.size() - space - 2);
  EXPECT_NE(std::filesystem::path(first).parent_path(), std::filesystem::path(second).parent_path()) << run.out;
  EXPECT_TRUE(run.out.ends_with("\ndone\n")) << run.out << run.err;
  EXPECT_TRUE(FilesIn(tmp).empty()) << *FilesIn(tmp).begin();
}

// Where no temporary folder can be had anywhere ($TMPDIR missing and the
// system's temporary folder read-only, in a mount namespace of the test's
// own), a script's GetTempFileName and a packed applet's start end with an
// error that names the folder they could not make.
TEST(TemporaryFolder, NoFolderAnywhereIsReportedAsSuch) {
  ScratchDir dir;
  BuildApplet(dir.path(), "name", {Call("GetTempFileName", {})});
  TmpDirGuard guard(dir / "missing");
  const std::string readOnlyTemp = "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && exec \"$0\" \"$@\"";
  const vktest::ProgramRun probe =
      vktest::RunProgram({"unshare", "-Urm", "sh", "-c", readOnlyTemp, "true"}, dir.path(), 60, dir.path());
  if (!probe.ExitedWith(0)) GTEST_SKIP() << "no mount namespace here: " << probe.err;
  const std::string error = "Error creating directory " + SystemTemp() + "/vellumark-XXXXXX !";
  for (const std::string& applet : {dir / "name.vka", std::string(VK_BINARY_DIR "/tests/player/packed.vkz")}) {
    SCOPED_TRACE(applet);
    const vktest::ProgramRun run = vktest::RunProgram(
        {"unshare", "-Urm", "sh", "-c", readOnlyTemp, VK_BINARY_DIR "/vellumark", applet, "-DEBUGDEVICE", "stdout",
         "-QUIET"},
        dir.path(), 60, dir.path());
    EXPECT_EQ(run.ExitCode(), 1) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(error), std::string::npos) << run.out << run.err;
  }
}

// A root script that binds an outside folder onto a folder inside the
// player's folder, or an outside file onto one of its temporary names (in a
// mount namespace of the test's own), keeps what it bound, files and modes,
// when the player ends: the end stops at the mount, as clean-up tools do,
// and leaves the player's folder marked for a later start. A start that
// finds the folder with the same mount in it again stops there too, and one
// that finds it without removes it.
TEST(TemporaryFolder, TheEndStopsAtAMountInside) {
  if (geteuid() != 0) GTEST_SKIP() << "only root mounts";
  ScratchDir dir;
  const std::string tmp = dir / "tmp", outside = dir / "outside";
  std::filesystem::create_directories(outside + "/ro");
  dir.Write("outside/a", "outside");
  dir.Write("outside/ro/f", "read-only");
  dir.Write("outside file", "an outside file");
  ASSERT_EQ(chmod(outside.c_str(), 0755), 0);
  ASSERT_EQ(chmod((outside + "/ro").c_str(), 0555), 0);
  ASSERT_EQ(chmod((dir / "outside file").c_str(), 0444), 0);
  std::filesystem::create_directory(tmp);
  TmpDirGuard guard(tmp);
  // Binds "$0" onto "$1" (when it is given), then runs the rest.
  const std::string bindThenRun = "[ -z \"$1\" ] || mount --bind \"$0\" \"$1\" || exit 9; shift; exec \"$@\"";
  auto inNamespace = [&](const std::string& what, const std::string& onto, const std::vector<std::string>& command) {
    std::vector<std::string> argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", bindThenRun, what, onto};
    argv.insert(argv.end(), command.begin(), command.end());
    return vktest::RunProgram(argv, dir.path(), 60, dir.path());
  };
  const vktest::ProgramRun probe = inNamespace(outside, tmp, {"true"});
  if (!probe.ExitedWith(0)) GTEST_SKIP() << "no mount namespace here: " << probe.err;
  auto outsideIsIntact = [&]() {
    EXPECT_EQ(FilesIn(outside), (std::set<std::string>{"a", "ro"}));
    EXPECT_EQ(ReadWholeFile(outside + "/a"), "outside");
    EXPECT_EQ(ReadWholeFile(outside + "/ro/f"), "read-only");
    EXPECT_EQ(ReadWholeFile(dir / "outside file"), "an outside file");
    for (const auto& [path, mode] : {std::pair{outside, 0755u}, {outside + "/ro", 0555u}, {dir / "outside file", 0444u}}) {
      struct stat st{};
      EXPECT_EQ(stat(path.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }
  };
  BuildApplet(dir.path(), "folder",
              {Result("n", "GetTempFileName", {}) + Result("p", "PathPart", {"$n"}) +
               Join("i", {"$p", "\"inside\""}) + Call("MakeDirectory", {"$i"}) +
               Join("c", {"\"mount --bind " + outside + " \"", "$i"}) + Call("Execute", {"$c"}) +
               Call("DebugPrint", {"$i"})});
  BuildApplet(dir.path(), "file",
              {Result("n", "GetTempFileName", {}) + Join("c", {"\"mount --bind '" + dir / "outside file" + "' \"", "$n"}) +
               Call("Execute", {"$c"}) + Call("DebugPrint", {"$n"})});
  BuildApplet(dir.path(), "start", {Call("DebugPrint", {"\"started\""})});
  auto player = [&](const std::string& applet) {
    return std::vector<std::string>{VK_BINARY_DIR "/vellumark", dir / applet, "-DEBUGDEVICE", "stdout", "-QUIET"};
  };
  const struct {
    const char* applet;
    std::string bound;
  } cases[] = {{"folder.vka", outside}, {"file.vka", dir / "outside file"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.applet);
    const vktest::ProgramRun run = inNamespace("", "", player(c.applet));
    EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
    ASSERT_TRUE(run.out.starts_with(tmp + "/vellumark-")) << run.out << run.err;
    outsideIsIntact();
    // The folder got its first name back for its removal, and kept its
    // marker and the mount point.
    const std::filesystem::path mountPoint(run.out.substr(0, run.out.size() - 1));
    const std::string kept = "." + mountPoint.parent_path().filename().string();
    const std::set<std::string> keptFiles = {".vellumark-player", mountPoint.filename().string()};
    EXPECT_EQ(FilesIn(tmp), std::set<std::string>{kept});
    EXPECT_EQ(FilesIn(tmp + "/" + kept), keptFiles);

    const std::string again = tmp + "/" + kept + "/" + mountPoint.filename().string();
    const vktest::ProgramRun start = inNamespace(c.bound, again, player("start.vka"));
    EXPECT_EQ(start.out, "started\n") << start.err;
    outsideIsIntact();
    EXPECT_EQ(FilesIn(tmp), std::set<std::string>{kept});
    EXPECT_EQ(FilesIn(tmp + "/" + kept), keptFiles);

    const vktest::ProgramRun unbound = vktest::RunProgram(player("start.vka"), dir.path(), 60, dir.path());
    EXPECT_EQ(unbound.out, "started\n") << unbound.err;
    outsideIsIntact();
    EXPECT_TRUE(FilesIn(tmp).empty());
  }
}

}  // namespace
