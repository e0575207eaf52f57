// Owned temporary files: unique, typed by their suffix, and gone when their
// owner is, however the owner's scope ends.
#include "io/tempfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

#include "../common/filepermissions.h"
#include "../common/folderfiles.h"
#include "../common/scratchdir.h"
#include "io/filehandles.h"
#include "io/savestream.h"
#include "platform/vkos_playerfolder.h"

namespace {

TEST(TempFiles, MadeUniqueAndDeletedWithTheirOwner) {
  std::string a, b;
  {
    vkTempFile first = vkTempFile::Create(".png");
    vkTempFile second = vkTempFile::Create(".png");
    ASSERT_TRUE(first.valid());
    ASSERT_TRUE(second.valid());
    a = first.path();
    b = second.path();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.ends_with(".png"));
    EXPECT_TRUE(std::filesystem::exists(a));
  }
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_FALSE(std::filesystem::exists(b));
}

TEST(TempFiles, DeletedWhenAnErrorUnwinds) {
  std::string path;
  try {
    vkTempFile temp = vkTempFile::Create();
    path = temp.path();
    throw std::runtime_error("failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempFiles, OwnershipMovesAndRemoveEndsIt) {
  vkTempFile outer;
  std::string path;
  {
    vkTempFile inner = vkTempFile::Create();
    path = inner.path();
    outer = std::move(inner);
    EXPECT_FALSE(inner.valid());
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  outer = vkTempFile::Create();  // the old file goes when replaced
  EXPECT_FALSE(std::filesystem::exists(path));
  path = outer.path();
  outer.Remove();
  EXPECT_FALSE(outer.valid());
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Runs [body] in a child process, which makes its own player folder, and
// ends it with exit(), which unwinds nothing: true when [body] returned true.
bool InChild(const std::function<bool()>& body) {
  const pid_t pid = fork();
  if (pid == 0) std::exit(body() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The player folder that holds [path].
std::string FolderOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Every temporary file lives in the player's own folder, which the player
// holds locked and which carries the mark of a player; the player's exit
// removes it with whatever it holds, even when exit() unwinds nothing. A
// child it forked that makes temporary files has a folder of its own and
// leaves its parent's alone when it exits.
TEST(TempFiles, LiveInThePlayersFolderWhichGoesWithThePlayer) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  EXPECT_TRUE(InChild([&] {
    static vkTempFile* const kept = new vkTempFile(vkTempFile::Create(".png"));  // never destroyed
    const std::string folder = FolderOf(kept->path());
    const std::string name = std::filesystem::path(folder).filename().string();
    if (FolderOf(folder) != dir.path() || name.size() != 16 || name.rfind("vellumark-", 0) != 0) return false;
    if (!Locked(folder) || !std::filesystem::is_regular_file(folder + "/.vellumark-player")) return false;
    std::filesystem::create_directories(folder + "/made/by/a/script");
    dir.Write("outside", "stays");
    std::filesystem::create_symlink(dir / "outside", folder + "/made/link");
    std::string childFolder;
    if (!InChild([&] {
          childFolder = FolderOf(vkTempFile::Create().path());
          return childFolder != folder && !childFolder.empty();
        }))
      return false;
    return std::filesystem::exists(kept->path()) && FilesIn(dir.path()).size() == 2;
  }));
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"outside"});
  EXPECT_EQ(ReadWholeFile(dir / "outside"), "stays");
}

// Whatever a script does with a temporary file's name (deletes the file and
// makes it again, or saves a new file in its place), the file stays while
// its player runs: another player's start leaves it.
TEST(TempFiles, ANameMadeAgainStaysWhileThePlayerRuns) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  EXPECT_TRUE(InChild([&] {
    vkTempFile temp = vkTempFile::Create(".pic");
    const std::string path = temp.path();
    std::filesystem::remove(path);
    std::ofstream(path) << "again";
    if (!InChild([] {
          vkTempFile::RemoveStale();
          return true;
        }) || ReadWholeFile(path) != "again")
      return false;
    vkSaveStream out(path.c_str());
    if (!out.valid() || WriteStream(out.get(), "saved", 5) != 5 || !out.Finish(true)) return false;
    if (!InChild([] {
          vkTempFile::RemoveStale();
          return true;
        }))
      return false;
    return ReadWholeFile(path) == "saved" && FilesIn(FolderOf(path)).size() == 2;  // and the marker
  }));
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// Owner of a file, for the rows of another user's folder.
constexpr uid_t kNobody = 65534;

// A start removes a player folder only when it can prove that a player made
// it and that the player is gone: named as a player names it, not a
// symbolic link, this user's, its lock free and its marker a file of this
// user. Everything else in the temporary folder stays byte for byte.
TEST(TempFiles, AStartRemovesOnlyTheFoldersOfPlayersThatAreGone) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  struct Folder {
    const char* name;
    bool marker = true;
    bool heldByAChild = false;
    bool otherUser = false;
    bool markerIsALink = false;
    bool removed = false;
  };
  const std::vector<Folder> folders = {
      {.name = "vellumark-Ab12Cd", .removed = true},
      {.name = "vellumark-abc123", .marker = false},
      {.name = "vellumark-Held01", .heldByAChild = true},
      {.name = "vellumark-Other1", .otherUser = true},
      {.name = "vellumark-Linked", .markerIsALink = true},
      {.name = "vellumark-abc1234"},
      {.name = "vellumark-ab12"},
      {.name = "vellumark-ab.12c"},
  };
  for (const Folder& f : folders) {
    std::filesystem::create_directory(dir / f.name);
    dir.Write(std::string(f.name) + "/file", "x");
    const std::string marker = dir / (std::string(f.name) + "/.vellumark-player");
    if (f.markerIsALink) std::filesystem::create_symlink(dir / (std::string(f.name) + "/file"), marker);
    else if (f.marker) dir.Write(std::string(f.name) + "/.vellumark-player", "");
  }
  // Files and links whose names only look alike.
  dir.Write("vellumark-2-manual.pdf", "manual");
  dir.Write("vellumark-1-notes.txt", "notes");
  dir.Write("vellumark-Fil001", "a file");
  std::filesystem::create_directory(dir / "elsewhere");
  dir.Write("elsewhere/.vellumark-player", "");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "vellumark-Sym001");
  const bool root = geteuid() == 0;
  if (root) {
    for (const char* name : {"vellumark-Other1", "vellumark-Other1/file", "vellumark-Other1/.vellumark-player"})
      ASSERT_EQ(lchown((dir / name).c_str(), kNobody, kNobody), 0);
  }
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open((dir / "vellumark-Held01").c_str(), O_RDONLY | O_DIRECTORY);
    flock(fd, LOCK_SH);
    char c;
    (void)!write(ready[1], "x", 1);
    (void)!read(release[0], &c, 1);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::set<std::string> before = FilesIn(dir.path());

  vkTempFile::RemoveStale();
  (void)!write(release[1], "x", 1);
  waitpid(holder, nullptr, 0);
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);

  std::set<std::string> expected = before;
  for (const Folder& f : folders) {
    if (f.removed || (f.otherUser && !root)) expected.erase(f.name);
  }
  EXPECT_EQ(FilesIn(dir.path()), expected);  // another user's folder is this user's when not run as root
  EXPECT_EQ(ReadWholeFile(dir / "vellumark-2-manual.pdf"), "manual");
  EXPECT_EQ(ReadWholeFile(dir / "vellumark-1-notes.txt"), "notes");
  EXPECT_EQ(ReadWholeFile(dir / "vellumark-Linked/file"), "x");
  EXPECT_TRUE(std::filesystem::exists(dir / "elsewhere/.vellumark-player"));
  EXPECT_TRUE(std::filesystem::exists(dir / "vellumark-Held01/file"));
}

}  // namespace

namespace {

// The step a child is killed at, and whether it got there.
vkPlayerFolderStep gKillAt;

void KillAt(vkPlayerFolderStep step) {
  if (step == gKillAt) raise(SIGKILL);
}

// A player killed at any step of its folder's making or removal leaves
// nothing that the next start does not take: a folder holding a file and a
// nested folder of the script's goes too.
TEST(TempFiles, APlayerKilledAtAnyStepLeavesNothingTheNextStartKeeps) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  dir.Write("vellumark-2-manual.pdf", "manual");
  for (const vkPlayerFolderStep step :
       {vkPlayerFolderStep::kMade, vkPlayerFolderStep::kLocked, vkPlayerFolderStep::kMarked,
        vkPlayerFolderStep::kNamed, vkPlayerFolderStep::kRenamedForRemoval, vkPlayerFolderStep::kEmptied,
        vkPlayerFolderStep::kMarkerRemoved}) {
    SCOPED_TRACE(static_cast<int>(step));
    const pid_t pid = fork();
    if (pid == 0) {
      gKillAt = step;
      vkosSetPlayerFolderStepHook(KillAt);
      static vkTempFile* const kept = new vkTempFile(vkTempFile::Create(".png"));  // never destroyed
      std::filesystem::create_directories(FolderOf(kept->path()) + "/made/by/a/script");
      std::exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);  // the step was reached
    EXPECT_TRUE(InChild([] {
      vkTempFile::RemoveStale();
      return true;
    }));
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"vellumark-2-manual.pdf"});
  }
}

// The end removes whatever a script nested in the folder, however deep,
// including folders it made read-only or closed to everyone, and a link
// out of the folder only as a link.
TEST(TempFiles, TheEndRemovesFoldersAtAnyDepthAndOfAnyMode) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  dir.Write("outside", "stays");
  EXPECT_TRUE(InChild([&] {
    static vkTempFile* const kept = new vkTempFile(vkTempFile::Create());  // never destroyed
    std::string deep = FolderOf(kept->path());
    for (int i = 0; i < 300; i++) deep += "/d";
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "/file") << "deep";
    std::filesystem::create_symlink(dir / "outside", deep + "/link");
    const std::string shut = FolderOf(kept->path()) + "/shut";
    std::filesystem::create_directories(shut + "/inner");
    std::ofstream(shut + "/inner/file") << "x";
    chmod((shut + "/inner").c_str(), 0500);
    chmod(shut.c_str(), 0);
    return true;
  }));
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"outside"});
  EXPECT_EQ(ReadWholeFile(dir / "outside"), "stays");
}

// Temporary names come from the system's temporary folder when $TMPDIR is
// missing, a file, a folder the player may not write or one whose path a
// script cannot hold as text; and from a new folder once a script removed
// the old one. Every folder goes at the end.
TEST(TempFiles, AFolderIsFoundWhereverTmpdirPointsAndMadeAgainWhenRemoved) {
  ScratchDir dir;
  dir.Write("a file", "mine");
  std::filesystem::create_directory(dir / "read-only");
  chmod((dir / "read-only").c_str(), 0555);
  std::filesystem::create_directory(dir / "\xe4\xb8\xad");
  const std::string systemTemp = std::filesystem::canonical("/tmp").string() + "/";
  for (const char* tmpdir : {"missing", "a file", "read-only", "\xe4\xb8\xad"}) {
    SCOPED_TRACE(tmpdir);
    TmpDirGuard tmp(dir / tmpdir);
    std::string made;
    EXPECT_TRUE(InChild([&] {
      if (!vktest::HoldToFilePermissions()) return false;
      vkTempFile temp = vkTempFile::Create();
      made = FolderOf(temp.path());
      return temp.valid() && made.rfind(systemTemp + "vellumark-", 0) == 0;
    }));
  }
  TmpDirGuard tmp(dir / "read-only");
  chmod((dir / "read-only").c_str(), 0755);
  EXPECT_TRUE(InChild([&] {
    static vkTempFile* const first = new vkTempFile(vkTempFile::Create());  // never destroyed
    const std::string gone = FolderOf(first->path());
    std::filesystem::remove_all(gone);
    vkTempFile second = vkTempFile::Create();
    return second.valid() && FolderOf(second.path()) != gone && std::filesystem::exists(second.path());
  }));
  EXPECT_TRUE(FilesIn(dir / "read-only").empty());
  EXPECT_EQ(ReadWholeFile(dir / "a file"), "mine");
}

}  // namespace
