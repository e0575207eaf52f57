// Owned temporary files: unique, typed by their suffix, and gone when their
// owner is, however the owner's scope ends.
#include "io/tempfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "../common/folderfiles.h"
#include "../common/scratchdir.h"
#include "io/filehandles.h"
#include "io/savestream.h"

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

// Restores $TMPDIR when the test ends.
struct TmpDirGuard {
  explicit TmpDirGuard(const std::string& dir) {
    if (saved) savedText = saved;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TmpDirGuard() {
    if (saved) setenv("TMPDIR", savedText.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  const char* saved = std::getenv("TMPDIR");
  std::string savedText;
};

// Files that a killed process left go at the next start, whatever process
// id their names carry (one that runs here may be another process than the
// owner, and an owner in another pid namespace is not seen here at all):
// the lock alone tells. Locked files and files of other names stay.
TEST(TempFiles, StaleFilesThatNobodyHoldsAreRemoved) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
  const std::set<std::string> removed = {"vellumark-" + dead + "-abc123", "vellumark-" + dead + "-def456.png",
                                         ".vellumark-" + dead + "-abc123.vk-" + dead + "-x1y2z3",
                                         "vellumark-" + alive + "-abc123", "vellumark-" + std::to_string(getpid()) + "-q"};
  const std::set<std::string> kept = {"vellumark-" + dead + "-held", "vellumark-x-abc123", "other-" + dead + "-abc123"};
  for (const std::string& name : removed) dir.Write(name, "x");
  for (const std::string& name : kept) dir.Write(name, "x");
  const int held = open((dir / ("vellumark-" + dead + "-held")).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  vkTempFile own = vkTempFile::Create();
  ASSERT_TRUE(own.valid());
  EXPECT_TRUE(Locked(own.path()));

  vkTempFile::RemoveStale();
  std::set<std::string> expected = kept;
  expected.insert(std::filesystem::path(own.path()).filename().string());
  EXPECT_EQ(FilesIn(dir.path()), expected);
  close(held);
  own.Remove();
}

// A save that puts a new file in a temporary file's place hands the lock
// on: the name is never left unlocked, and a clean-up keeps the new file.
TEST(TempFiles, TheLockStaysWithTheNameWhenASaveReplacesTheFile) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  vkTempFile temp = vkTempFile::Create(".pic");
  ASSERT_TRUE(temp.valid());
  for (const char* content : {"first", "second"}) {
    vkSaveStream out(temp.path().c_str());
    ASSERT_TRUE(out.valid());
    const std::string name = std::filesystem::path(temp.path()).filename().string();
    for (const std::string& file : FilesIn(dir.path())) {
      if (file != name) {
        EXPECT_TRUE(Locked(dir / file)) << file;  // the new file, while written
      }
    }
    EXPECT_EQ(FilesIn(dir.path()).size(), 2u);
    ASSERT_EQ(WriteStream(out.get(), content, uint32_t(std::strlen(content))), std::strlen(content));
    ASSERT_TRUE(out.Finish(true));
    EXPECT_EQ(ReadWholeFile(temp.path()), content);
    EXPECT_TRUE(Locked(temp.path()));
    vkTempFile::RemoveStale();
    EXPECT_TRUE(std::filesystem::exists(temp.path()));
  }
  const std::string path = temp.path();
  temp.Remove();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

// A run that ends through exit(), which unwinds nothing, still takes its
// temporary files with it; a child it forked that exits leaves them alone.
TEST(TempFiles, AnExitThatUnwindsNothingStillDeletesThem) {
  ScratchDir dir;
  TmpDirGuard tmp(dir.path());
  const pid_t pid = fork();
  if (pid == 0) {
    vkTempFile* kept = new vkTempFile(vkTempFile::Create());  // never destroyed
    const pid_t child = fork();
    if (child == 0) std::exit(0);
    waitpid(child, nullptr, 0);
    std::exit(kept->valid() && std::filesystem::exists(kept->path()) ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(FilesIn(dir.path()).empty());
}

}  // namespace
