// End to end: every writer of a whole file saves over an old file, once
// freely and once with the player's file size capped (RLIMIT_FSIZE, as a full
// disk would stop it) below what the save needs. The capped save must end
// with its error at the script's line, leave the old file as it was and
// leave nothing else behind: no half-written file, no file of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "../common/filepermissions.h"
#include "../common/folderfiles.h"
#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "appletlines.h"
#include "tools/vkpack/vkpack.h"

namespace {

using vktest::BuildApplet;
using vktest::Call;
using vktest::PrintLastError;

// A 24-bit BMP of [side] x [side] pixels of noise: no writer can make it
// much smaller than its 3 bytes a pixel.
std::string NoiseBmp(int side) {
  const uint32_t row = uint32_t(side) * 3, size = 54 + row * uint32_t(side);
  std::string b(size, '\0');
  auto put32 = [&b](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = char(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, size), put32(10, 54), put32(14, 40), put32(18, uint32_t(side)), put32(22, uint32_t(side));
  b[26] = 1, b[28] = 24;
  uint32_t seed = 12345;
  for (size_t i = 54; i < b.size(); i++) {
    seed = seed * 1103515245u + 12345u;
    b[i] = char(seed >> 16);
  }
  return b;
}

// What a player run is limited to: files of at most [fileBytes] bytes (0: no
// cap; the player itself makes a write past it fail with EFBIG rather than
// be ended by the signal, which it finds at its default), [descriptors]
// open files (0: no limit), and, when [heldByPermissions], to what file
// permissions allow it also when the test runs as root.
struct Limits {
  rlim_t fileBytes = 0;
  rlim_t descriptors = 0;
  bool heldByPermissions = false;
  int fileMask = -1;  // the player's umask; -1 keeps the test's
  std::optional<uid_t> user;  // the user the player runs as (the test runs as root), in [groups] besides its own
  std::vector<gid_t> groups;
  std::string player;  // the player's executable; empty: the build's
};

// Runs the player on [applet] in [dir] within [limits].
vktest::ProgramRun RunLimited(const std::string& applet, const std::string& dir, const Limits& limits) {
  const std::string out = dir + "/out", err = dir + "/err";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    dup2(o, 1), dup2(e, 2);
    close(o), close(e);
    signal(SIGXFSZ, SIG_DFL);
    if (limits.fileBytes) {
      const rlimit cap{limits.fileBytes, limits.fileBytes};
      setrlimit(RLIMIT_FSIZE, &cap);
    }
    if (limits.descriptors) {
      const rlimit cap{limits.descriptors, limits.descriptors};
      setrlimit(RLIMIT_NOFILE, &cap);
    }
    if (limits.fileMask >= 0) umask(mode_t(limits.fileMask));
    if (limits.heldByPermissions && !vktest::HoldToFilePermissions()) _exit(125);
    if (limits.user && !vktest::BecomeUser(*limits.user, *limits.user, limits.groups)) _exit(125);
    if (chdir(dir.c_str()) != 0) _exit(126);
    const std::string player = limits.player.empty() ? VK_BINARY_DIR "/vellumark" : limits.player;
    execl(player.c_str(), player.c_str(), applet.c_str(), "-DEBUGDEVICE", "stdout", "-QUIET", nullptr);
    _exit(127);
  }
  return vktest::FinishProgram(pid, dir, 120);
}

vktest::ProgramRun RunCapped(const std::string& applet, const std::string& dir, rlim_t maxFileBytes) {
  Limits limits;
  limits.fileBytes = maxFileBytes;
  return RunLimited(applet, dir, limits);
}

// The folder's files but for what the player printed.
std::set<std::string> SavedFilesIn(const std::string& dir) {
  std::set<std::string> names = FilesIn(dir);
  names.erase("out"), names.erase("err");
  return names;
}

struct Save {
  const char* what;
  std::string setup;  // assembler on line 1, after the noise brush was loaded
  std::string save;   // assembler on line 2: writes out.pic (a stream from its start to its end)
  std::string error;  // the report of the capped save
};

// Whether the writer [what] makes its file from another file (a copy, a
// pack, an unpacked file), which gets its source's bits where every user
// may reach and read that source.
bool MadeFromAnother(const std::string& what) {
  return what == "CopyFile" || what == "CompressFile" || what == "DecompressFile";
}

// Every writer of a whole file, each saving to [target] (program text).
std::vector<Save> Writers(const ScratchDir& dir, const std::string& target) {
  const std::string noise = NoiseBmp(128);
  dir.Write("noise.bmp", noise);
  const vkpack::Bytes packed = vkpack::PackWithMagic("VKPK", vkpack::Bytes(noise.begin(), noise.end()));
  vkpack::WriteFile(dir / "packed", packed);
  const std::string to = "\"" + target + "\"";
  const size_t slash = target.rfind('/');
  const std::string folder = "\"" + (slash == std::string::npos ? dir.path() : dir / target.substr(0, slash)) + "\"";
  const std::string file = "\"" + (slash == std::string::npos ? target : target.substr(slash + 1)) + "\"";
  const std::string cannotWrite = "save:2: Cannot write to file " + target + " !\n";
  const std::string shortWrite =
      "save:2: Could not write all characters to file!\nCheck if there is enough free space!\n";
  const std::string shown = Call("DisplayBrush", {"#1", "#0", "#0"});
  const std::string anim = Call("CreateAnim", {"#1", "#1", "#128", "#128", "#1", "#1"});
  return {
      {"BMP brush", "", Call("SaveBrush", {"#1", to}), cannotWrite},
      {"PNG brush", "", Call("SaveBrush", {"#1", to, "#0", "#1"}), "save:2: Error saving PNG picture!\n"},
      {"JPEG brush", "", Call("SaveBrush", {"#1", to, "#0", "#2"}), "save:2: Error writing JPEG image!\n"},
      {"GIF brush", "", Call("SaveBrush", {"#1", to, "#0", "#3"}), cannotWrite},
      {"ILBM brush", "", Call("SaveBrush", {"#1", to, "#0", "#4"}), cannotWrite},
      {"BMP snapshot", shown, Call("SaveSnapshot", {to}), cannotWrite},
      {"ILBM snapshot", shown, Call("SaveSnapshot", {to, "#0", "#4"}), cannotWrite},
      {"GIF anim", anim, Call("SaveAnim", {"#1", to}), cannotWrite},
      {"AVI anim", anim, Call("SaveAnim", {"#1", to, "#1"}), cannotWrite},
      {"GIF anim stream", "",
       Call("BeginAnimStream", {"#1", to, "#128", "#128"}) + Call("WriteAnimFrame", {"#1", "#1"}) + Call("WriteAnimFrame", {"#1", "#1"}) + Call("FinishAnimStream", {"#1"}),
       cannotWrite},
      {"AVI anim stream", "",
       Call("BeginAnimStream", {"#1", to, "#128", "#128", "#1"}) + Call("WriteAnimFrame", {"#1", "#1"}) + Call("WriteAnimFrame", {"#1", "#1"}) + Call("FinishAnimStream", {"#1"}),
       cannotWrite},
      {"CompressFile", "", Call("CompressFile", {"\"noise.bmp\"", to}), shortWrite},
      {"DecompressFile", "", Call("DecompressFile", {"\"packed\"", to}), shortWrite},
      {"CopyFile", "", Call("CopyFile", {"\"noise.bmp\"", folder, file}), shortWrite},
  };
}

// Builds save.vka in [dir]: line 1 loads the noise brush and runs [setup],
// line 2 saves, line 3 prints "saved".
void BuildSaveApplet(const ScratchDir& dir, const std::string& setup, const std::string& save) {
  const std::string listing = ".source \"@save\"\n.line 1\n" + Call("LoadBrush", {"#1", "\"noise.bmp\""}) + setup +
                              ".line 2\n" + save + ".line 3\n" + Call("DebugPrint", {"\"saved\""}) + "  RETURN 0 1\n";
  vkpack::WriteFile(dir / "save.vkasm", vkpack::Bytes(listing.begin(), listing.end()));
  const std::string manifest =
      "bytecode save.vkasm\npreload display 1 width=128 height=128 color=0x203040\nlines 1 100 0 save @save\n";
  vkpack::WriteFile(dir / "save.vka", vkpack::BuildApplet(vkpack::ParseManifest(manifest, "s.manifest", dir.path())));
  std::filesystem::remove(dir / "save.vkasm");
}

// The user's own files whose names look like the hidden files of saves.
const std::vector<std::string> kLookAlikes = {".notes.vk-2024-backup", ".thesis.tex.vk-3-old.md", ".x.vk-12-draft1",
                                              ".out.pic.vk-123-abcdef"};

TEST(FullSaves, LeaveTheOldFileAndNothingElse) {
  ScratchDir dir;
  for (const std::string& name : kLookAlikes) dir.Write(name, "mine: " + name);
  const std::vector<Save> saves = Writers(dir, "out.pic");
  for (const Save& s : saves) {
    SCOPED_TRACE(s.what);
    BuildSaveApplet(dir, s.setup, s.save);

    // Free: the save replaces the old file.
    dir.Write("out.pic", "old");
    const std::set<std::string> before = SavedFilesIn(dir.path());
    vktest::ProgramRun run = RunCapped(dir / "save.vka", dir.path(), 0);
    EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
    EXPECT_EQ(run.out, "saved\n") << run.err;
    EXPECT_GT(ReadWholeFile(dir / "out.pic").size(), 8192u);  // more than the cap below
    EXPECT_EQ(SavedFilesIn(dir.path()), before);

    // Capped: the error, the old file, nothing else.
    dir.Write("out.pic", "old");
    run = RunCapped(dir / "save.vka", dir.path(), 8192);
    EXPECT_EQ(run.ExitCode(), 1) << run.out << run.err;
    EXPECT_EQ(run.out, s.error) << run.err;
    EXPECT_EQ(ReadWholeFile(dir / "out.pic"), "old");
    EXPECT_EQ(SavedFilesIn(dir.path()), before);
    for (const std::string& name : kLookAlikes) EXPECT_EQ(ReadWholeFile(dir / name), "mine: " + name);
  }
}

// Every writer's save over an old file keeps its owner and group where the
// system lets it, and its bits (a copy, a pack or an unpacked file takes
// its source's); over no file it makes one with the bits of a new file
// under the player's umask. Root's
// save over another user's file leaves it theirs; a user's save over a file
// of another group they belong to, as in a shared folder, keeps that group.
// A file the script writes itself through its handle reports the write
// error past the file size limit, as a save does, at the command whose
// bytes reach the file there (a buffered write at the latest when its
// buffer is full), and the script goes on to its error handling: the
// player is never ended by the limit's signal.
TEST(FullSaves, AScriptsOwnFileReportsTheFileSizeLimit) {
  std::string lines;
  for (int i = 0; i < 20; i++) lines += Call("WriteLine", {"#1", "\"" + std::string(999, 'x') + "\""});
  const struct {
    const char* what;
    std::string write;  // 20000 bytes in all, well past the buffer beyond the cap
  } rows[] = {
      {"one WriteString", Call("WriteString", {"#1", "\"" + std::string(20000, 'x') + "\""})},
      {"WriteLine after WriteLine", lines},
  };
  ScratchDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    vktest::BuildApplet(dir.path(), "own",
                        {Call("OpenFile", {"#1", "\"own.txt\"", "#1006"}), row.write + Call("CloseFile", {"#1"}),
                         Call("DebugPrint", {"\"written\""})});
    const vktest::ProgramRun run = RunCapped(dir / "own.vka", dir.path(), 8192);
    EXPECT_EQ(run.ExitCode(), 1) << run.out << run.err;
    EXPECT_EQ(run.out, "own:2: Could not write all characters to file!\nCheck if there is enough free space!\n")
        << run.err;
    EXPECT_LE(ReadWholeFile(dir / "own.txt").size(), 8192u);
  }
}

TEST(FullSaves, KeepTheOldFilesOwnerGroupAndBits) {
  struct Old {
    const char* what;
    uid_t owner;
    gid_t group;
  };
  std::vector<Old> olds;
  if (geteuid() == 0) {
    olds = {{"another user's file", 4321, 4322}};
  } else if (const std::optional<gid_t> group = vktest::AnotherGroupOfTheUser()) {
    olds = {{"a file of another group of the user", geteuid(), *group}};
  }
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string target = dir / "out.pic";
  Limits limits;
  limits.fileMask = 027;
  for (const Save& s : Writers(dir, "out.pic")) {
    SCOPED_TRACE(s.what);
    BuildSaveApplet(dir, s.setup, s.save);
    // A source every user may read, which a copy, a pack or an unpacked file
    // may give another user, with its bits.
    for (const char* name : {"noise.bmp", "packed"}) chmod((dir / name).c_str(), 0644);
    const mode_t copied = MadeFromAnother(s.what) ? 0644 : 0;
    struct stat st{};

    std::filesystem::remove(target);
    vktest::ProgramRun run = RunLimited(dir / "save.vka", dir.path(), limits);
    EXPECT_EQ(run.out, "saved\n") << run.err;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, copied ? copied : 0640u);

    for (const Old& old : olds) {
      SCOPED_TRACE(old.what);
      dir.Write("out.pic", "old");
      ASSERT_EQ(chown(target.c_str(), old.owner, old.group), 0);
      ASSERT_EQ(chmod(target.c_str(), 0660), 0);
      run = RunLimited(dir / "save.vka", dir.path(), limits);
      EXPECT_EQ(run.out, "saved\n") << run.err;
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, old.owner);
      EXPECT_EQ(st.st_gid, old.group);
      EXPECT_EQ(st.st_mode & 07777, copied ? copied : 0660u);
      EXPECT_GT(st.st_size, 8192);
    }
  }
  if (olds.empty()) GTEST_SKIP() << "this user belongs to no group but its own: only new files were saved";
}

// No writer saves over a file that its user may not write, even in a folder
// where it may replace it: root held to file permissions may not write
// another user's file that others may only read, and every writer ends with
// the same error at the script's line as over the user's own read-only
// file, leaving the file byte for byte and its owner's. (CopyFile passes
// over a read-only target without a word; over the other user's file it
// reports that it cannot write it.)
TEST(FullSaves, NeverReplaceAFileTheUserMayNotWrite) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string target = dir / "out.pic";
  Limits limits;
  limits.heldByPermissions = true;
  for (const Save& s : Writers(dir, "out.pic")) {
    SCOPED_TRACE(s.what);
    BuildSaveApplet(dir, s.setup, s.save);
    dir.Write("out.pic", "old");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const std::set<std::string> before = SavedFilesIn(dir.path());
    const bool copy = std::string(s.what) == "CopyFile";
    const vktest::ProgramRun readOnly = RunLimited(dir / "save.vka", dir.path(), limits);
    const std::string error = copy ? "save:2: Cannot write to file " + target + " !\n" : readOnly.out;
    ASSERT_EQ(error.rfind("save:2: ", 0), 0u) << readOnly.out << readOnly.err;

    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_EQ(chown(target.c_str(), 4321, 4322), 0);
    const vktest::ProgramRun run = RunLimited(dir / "save.vka", dir.path(), limits);
    EXPECT_EQ(run.ExitCode(), 1) << run.out << run.err;
    EXPECT_EQ(run.out, error) << run.err;
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(ReadWholeFile(target), "old");
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(SavedFilesIn(dir.path()), before);
    std::filesystem::remove(target);
  }
}

// What getfacl prints of the file at [path]: its entries without the
// heading, or empty when it cannot be read. Its output goes through [dir].
std::string Acl(const std::string& path, const std::string& dir) {
  return vktest::RunProgram({"getfacl", "-cp", path}, dir).out;
}

bool SetAcl(const std::vector<std::string>& arguments, const std::string& path, const std::string& dir) {
  std::vector<std::string> line = {"setfacl"};
  line.insert(line.end(), arguments.begin(), arguments.end());
  line.push_back(path);
  return vktest::RunProgram(line, dir).ExitCode() == 0;
}

// Every writer's file ends as a plain create in its folder would make it,
// or with the old file's list: in a folder whose default list keeps files
// from others, a new file is kept from others whatever the player's umask,
// and named users keep their rights; a save over a file keeps its named
// entries. A copy of a file every user may reach and read has its source's
// bits over that list. getfacl judges each file against one the test made
// and changed by plain calls.
TEST(FullSaves, KeepAccessControlLists) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string folder = dir / "shared";
  std::filesystem::create_directory(folder);
  if (!SetAcl({"-d", "-m", "u::rw-,u:4321:rw-,g::r--,m::rw-,o::---"}, folder, dir.path()))
    GTEST_SKIP() << "no access control lists on this file system";
  const std::string target = folder + "/out.pic", reference = folder + "/reference";
  Limits limits;
  limits.fileMask = 022;
  for (const Save& s : Writers(dir, "shared/out.pic")) {
    SCOPED_TRACE(s.what);
    BuildSaveApplet(dir, s.setup, s.save);
    for (const char* name : {"noise.bmp", "packed"}) chmod((dir / name).c_str(), 0644);
    const bool copy = MadeFromAnother(s.what);
    for (const bool over : {false, true}) {
      SCOPED_TRACE(over ? "over a file with named entries" : "a new file");
      std::filesystem::remove(target);
      std::filesystem::remove(reference);
      close(open(reference.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
      if (over) {
        dir.Write("shared/out.pic", "old");
        ASSERT_TRUE(SetAcl({"-m", "u:4323:r--,g::r--,m::rw-,o::---"}, target, dir.path()));
        ASSERT_TRUE(SetAcl({"-m", "u:4323:r--,g::r--,m::rw-,o::---"}, reference, dir.path()));
      }
      if (copy) chmod(reference.c_str(), 0644);
      const std::string want = Acl(reference, dir.path());
      ASSERT_NE(want.find("user::"), std::string::npos) << want;
      const vktest::ProgramRun run = RunLimited(dir / "save.vka", dir.path(), limits);
      EXPECT_EQ(run.out, "saved\n") << run.err;
      EXPECT_EQ(Acl(target, dir.path()), want);
    }
  }
}

// Every writer's save by a user whom an access control list or a group
// lets write another user's file writes into that file, as the new file
// cannot be given its owner or group: the file keeps its inode, owner,
// group, list and bits (a copy's too), and holds the whole new content.
TEST(FullSaves, WriteIntoAFileWhoseOwnerTheyCannotKeep) {
  if (geteuid() != 0) GTEST_SKIP() << "needs files of other users";
  using Row = vktest::ForeignWritableFile;
  constexpr uid_t kSaver = Row::kSaver, kOwner = Row::kOwner;
  const std::vector<Row>& rows = vktest::ForeignWritableFiles();
  ScratchDir dir;
  chmod(dir.path().c_str(), 0777);
  // The saver may not enter the build's folder (a checkout in a folder only
  // root may enter): it runs a copy of the player.
  const std::string bin = dir / "bin", player = bin + "/vellumark";
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file(VK_BINARY_DIR "/vellumark", player);
  chmod(bin.c_str(), 0755);
  chmod(player.c_str(), 0755);
  const std::string target = dir / "report.bmp";
  for (const Save& s : Writers(dir, "report.bmp")) {
    SCOPED_TRACE(s.what);
    BuildSaveApplet(dir, s.setup, s.save);
    for (const char* name : {"noise.bmp", "packed", "save.vka"}) chmod((dir / name).c_str(), 0644);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      std::filesystem::remove(target);
      dir.Write("report.bmp", "old");
      ASSERT_EQ(chown(target.c_str(), kOwner, row.group), 0);
      ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
      if (row.list && !SetAcl({"-m", row.list}, target, dir.path()))
        GTEST_SKIP() << "no access control lists on this file system";
      const std::string list = Acl(target, dir.path());
      ASSERT_NE(list.find("user::"), std::string::npos) << list;
      struct stat before{}, after{};
      ASSERT_EQ(stat(target.c_str(), &before), 0);
      const std::set<std::string> files = SavedFilesIn(dir.path());
      Limits limits;
      limits.user = kSaver;
      limits.groups = row.saversGroups;
      limits.player = player;
      const vktest::ProgramRun run = RunLimited(dir / "save.vka", dir.path(), limits);
      EXPECT_EQ(run.out, "saved\n") << run.err;
      ASSERT_EQ(stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, kOwner);
      EXPECT_EQ(after.st_gid, row.group);
      EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
      EXPECT_EQ(Acl(target, dir.path()), list);
      EXPECT_GT(after.st_size, 8192);
      EXPECT_EQ(SavedFilesIn(dir.path()), files);
    }
  }
}

// A save that cannot make its new file beside the target never writes into
// the old file instead: with no free descriptor, or in a folder the player
// may not write although it may write the file, it ends with its error at
// the script's line (or returns it to a script that goes on after errors)
// and leaves the old file byte for byte. A name too long for the usual
// hidden name beside it (248 to 255 bytes) gets a shorter one: such a save
// replaces its target, and one that fails leaves it as it was.
TEST(FullSaves, NeverWriteIntoTheOldFile) {
  enum class Outcome { kSaved, kErrorAtTheLine, kErrorSeen };
  struct Way {
    const char* what;
    std::string target;
    std::string setup;  // after the writer's own setup
    std::string after;  // after the save, on its line
    Limits limits;
    Outcome outcome;
  };
  // The script opens files until none is left, saves without exiting on
  // its error, prints the error and closes the files again: the sanitizers'
  // runtime needs descriptors of its own on the way out.
  std::string exhaust = Call("ExitOnError", {"#0"}), release = PrintLastError();
  for (int i = 1; i <= 80; i++) {
    exhaust += Call("OpenFile", {"#" + std::to_string(i), "\"noise.bmp\""});
    release += Call("CloseFile", {"#" + std::to_string(i)});
  }
  Limits fewDescriptors, capped, free, permissions;
  fewDescriptors.descriptors = 64;
  capped.fileBytes = 8192;
  permissions.heldByPermissions = true;
  const std::vector<Way> ways = {
      {"no free descriptor", "out.pic", exhaust, release, fewDescriptors, Outcome::kErrorSeen},
      {"long name, file size capped", std::string(244, 'o') + ".pic", "", "", capped, Outcome::kErrorAtTheLine},
      {"longest name", std::string(251, 'n') + ".pic", "", "", free, Outcome::kSaved},
      {"read-only folder", "ro/out.pic", "", "", permissions, Outcome::kErrorAtTheLine},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    ScratchDir dir;
    chmod(dir.path().c_str(), 0755);
    const size_t slash = way.target.rfind('/');
    const std::string folder = slash == std::string::npos ? dir.path() : dir / way.target.substr(0, slash);
    std::filesystem::create_directories(folder);
    for (const Save& s : Writers(dir, way.target)) {
      SCOPED_TRACE(s.what);
      BuildSaveApplet(dir, s.setup + way.setup, s.save + way.after);
      chmod(folder.c_str(), 0755);
      dir.Write(way.target, "old");
      chmod((dir / way.target).c_str(), 0666);
      if (slash != std::string::npos) chmod(folder.c_str(), 0555);
      const std::set<std::string> before = SavedFilesIn(dir.path()), beforeInFolder = SavedFilesIn(folder);
      const vktest::ProgramRun run = RunLimited(dir / "save.vka", dir.path(), way.limits);
      switch (way.outcome) {
        case Outcome::kSaved:
          EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
          EXPECT_EQ(run.out, "saved\n") << run.err;
          EXPECT_GT(ReadWholeFile(dir / way.target).size(), 8192u);
          break;
        case Outcome::kErrorAtTheLine:
          EXPECT_EQ(run.ExitCode(), 1) << run.out << run.err;
          EXPECT_EQ(run.out.rfind("save:2: ", 0), 0u) << run.out << run.err;
          EXPECT_EQ(ReadWholeFile(dir / way.target), "old");
          break;
        case Outcome::kErrorSeen:
          EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
          EXPECT_TRUE(run.out.ends_with("\nsaved\n") && !run.out.starts_with("0\n")) << run.out << run.err;
          EXPECT_EQ(ReadWholeFile(dir / way.target), "old");
          break;
      }
      EXPECT_EQ(SavedFilesIn(dir.path()), before);
      EXPECT_EQ(SavedFilesIn(folder), beforeInFolder);
    }
    chmod(folder.c_str(), 0755);
  }
}

// Two players on one temporary folder: the first takes a name with
// GetTempFileName, deletes the file and makes the name again; a second
// player starts and ends meanwhile; the file is still there for the first.
// The user's files in the temporary folder, even those named like a
// player's, stay byte for byte, and both players leave nothing else there.
TEST(TemporaryFiles, ANameMadeAgainStaysWhileItsPlayerRuns) {
  struct Way {
    const char* what;
    std::string again;  // makes the file named by the global n again
  };
  const std::vector<Way> ways = {
      {"OpenFile", Call("OpenFile", {"#1", "$n", "#1006"}) + Call("WriteLine", {"#1", "\"again\""}) +
                       Call("CloseFile", {"#1"})},
      {"SaveBrush", Call("SaveBrush", {"#1", "$n"})},
      {"Rename", "  GETGLOBAL 0 \"gettempfilename\"\n  CALL 0 1 2\n  SETGLOBAL 0 \"m\"\n" +
                     Call("SaveBrush", {"#1", "$m"}) + Call("Rename", {"$m", "$n"})},
  };
  ScratchDir dir;
  const std::string tmp = dir / "tmp", first = dir / "first", second = dir / "second";
  for (const std::string& d : {tmp, first, second}) std::filesystem::create_directory(d);
  TmpDirGuard guard(tmp);
  const std::vector<std::string> users = {"vellumark-2-manual.pdf", "vellumark-1-notes.txt", "vellumark-abc123/file"};
  std::filesystem::create_directory(tmp + "/vellumark-abc123");
  for (const std::string& name : users) dir.Write("tmp/" + name, "mine: " + name);
  dir.Write("first/noise.bmp", NoiseBmp(16));
  BuildApplet(second, "second", {Call("DebugPrint", {"\"second\""})});
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    std::filesystem::remove(first + "/go");
    BuildApplet(first, "first",
                {Call("LoadBrush", {"#1", "\"noise.bmp\""}) +
                     "  GETGLOBAL 0 \"gettempfilename\"\n  CALL 0 1 2\n  SETGLOBAL 0 \"n\"\n" +
                     Call("DeleteFile", {"$n"}) + way.again + Call("DebugPrint", {"\"ready\""}),
                 // Waits for the test's word.
                 "loop:\n  GETGLOBAL 0 \"exists\"\n  LOADK 1 \"go\"\n  CALL 0 2 2\n  EQ 1 0 #1\n  JMP proceed\n" + Call("Wait", {"#1"}) + "  JMP loop\nproceed:\n",
                 "  GETGLOBAL 0 \"debugprint\"\n  GETGLOBAL 1 \"filesize\"\n  GETGLOBAL 2 \"n\"\n  CALL 1 2 2\n"
                 "  CALL 0 2 1\n"});
    const pid_t pid = vktest::StartProgram({VK_BINARY_DIR "/vellumark", first + "/first.vka", "-DEBUGDEVICE",
                                            "stdout", "-QUIET"},
                                           first, first);
    ASSERT_GT(pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadWholeFile(first + "/out").find("ready\n") == std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const vktest::ProgramRun other = vktest::RunProgram(
        {VK_BINARY_DIR "/vellumark", second + "/second.vka", "-DEBUGDEVICE", "stdout", "-QUIET"}, second, 60, second);
    EXPECT_EQ(other.out, "second\n") << other.err;
    dir.Write("first/go", "");
    const vktest::ProgramRun run = vktest::FinishProgram(pid, first, 60);
    EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
    ASSERT_TRUE(run.out.starts_with("ready\n")) << run.out << run.err;
    EXPECT_GT(std::stol(run.out.substr(6)), 0) << run.out;
    EXPECT_EQ(FilesIn(tmp), (std::set<std::string>{"vellumark-2-manual.pdf", "vellumark-1-notes.txt",
                                                   "vellumark-abc123"}));
    for (const std::string& name : users) EXPECT_EQ(ReadWholeFile(tmp + "/" + name), "mine: " + name);
  }
}

// The picture codecs, the font engine, the shape renderer's module and the
// sound-file library are loaded on their first use. A load that fails for
// want of a free descriptor is the command's error, which a script that does
// not exit on errors sees and goes on after; once descriptors are free again
// the same commands load them and work. A use that reads a file of its own
// has one descriptor free for it: the file opens, and only the library
// cannot. The applet's display stays hidden: the window system, which brings
// the sound-file library with it on some systems, is never loaded. The TIFF
// file (2 x 2, uncompressed) was made with ImageMagick's convert, the AIFF
// file (10 ms of a tone) with sox.
struct FirstUse {
  const char* what;
  std::string use;     // assembler: the call, and what it prints
  const char* failed;  // what it prints while its library cannot be loaded
  const char* worked;  // and once it is loaded
  bool readsFile;      // leaves one descriptor free for the file it reads
};

TEST(LibrariesOfFirstUse, ALoadThatFailsIsTheCommandsError) {
  ScratchDir dir;
  dir.Write("noise.bmp", NoiseBmp(16));
  for (const char* fixture : {"firstuse.tif", "firstuse.aiff"})
    std::filesystem::copy_file(VK_SOURCE_DIR "/tests/player/data/" + std::string(fixture), dir / fixture);
  const std::string printError = PrintLastError();
  std::vector<FirstUse> uses = {
      {"a PNG save", Call("SaveBrush", {"#1", "\"out.png\"", "#0", "#1"}) + printError, "1277", "0", false},
      {"a JPEG save", Call("SaveBrush", {"#1", "\"out.jpg\"", "#0", "#2"}) + printError, "1315", "0", false},
      {"a font", Call("OpenFont", {"#1", "\":::default_sans\"", "#12"}) + printError, "1064", "0", false},
      {"a shape", Call("Circle", {"#20", "#20", "#8", "#255"}) + printError, "1000", "0", false},
      {"a TIFF picture", Call("LoadBrush", {"#2", "\"firstuse.tif\""}) + printError, "1358", "0", true},
  };
#if !defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime checks the first call through the sound file's
  // source with a pipe, for which no descriptor is left while the file is
  // open: their build leaves this row to the loader's own test.
  uses.push_back({"an AIFF sound file",
                  "  GETGLOBAL 0 \"debugprint\"\n  GETGLOBAL 1 \"issample\"\n  LOADK 2 \"firstuse.aiff\"\n"
                  "  CALL 1 2 2\n  CALL 0 2 1\n",
                  "0", "1", true});
#endif
  std::string noneFree, oneFree, afterwards, want, wantAfter;
  for (const FirstUse& u : uses) {
    (u.readsFile ? oneFree : noneFree) += u.use;
    afterwards += u.use;
    wantAfter += std::string(u.worked) + "\n";
  }
  for (bool readsFile : {false, true})
    for (const FirstUse& u : uses)
      if (u.readsFile == readsFile) want += std::string(u.failed) + "\n";
  // A circle off the display never needs the renderer's module; drawn while
  // descriptors are free, it makes the drawing's first calls then (the
  // sanitizers' runtime needs a descriptor to check a first call).
  std::string listing = ".source \"@use\"\n.line 1\n" + Call("LoadBrush", {"#1", "\"noise.bmp\""}) +
                        Call("Circle", {"#-100", "#-100", "#8", "#255"}) + Call("ExitOnError", {"#0"});
  for (int i = 1; i <= 80; i++) listing += Call("OpenFile", {"#" + std::to_string(i), "\"noise.bmp\""});
  listing += ".line 2\n" + noneFree + Call("CloseFile", {"#1"}) + oneFree + ".line 3\n";
  for (int i = 2; i <= 80; i++) listing += Call("CloseFile", {"#" + std::to_string(i)});
  listing += ".line 4\n" + afterwards + "  RETURN 0 1\n";
  vkpack::WriteFile(dir / "use.vkasm", vkpack::Bytes(listing.begin(), listing.end()));
  const std::string manifest = "bytecode use.vkasm\npreload display 1 flags=hidden\nlines 1 100 0 use @use\n";
  vkpack::WriteFile(dir / "use.vka", vkpack::BuildApplet(vkpack::ParseManifest(manifest, "u.manifest", dir.path())));
  Limits limits;
  limits.descriptors = 64;
  const vktest::ProgramRun run = RunLimited(dir / "use.vka", dir.path(), limits);
  EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
  EXPECT_EQ(run.out, want + wantAfter) << run.err;
}

}  // namespace
