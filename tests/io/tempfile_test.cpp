// Owned temporary files: unique, typed by their suffix, and gone when their
// owner is, however the owner's scope ends.
#include "io/tempfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "../common/scratchdir.h"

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

// Files that a killed process left go at the next start; files of running
// processes, files someone holds locked and files of other names stay.
TEST(TempFiles, StaleFilesOfProcessesThatAreGoneAreRemoved) {
  ScratchDir dir;
  const char* saved = std::getenv("TMPDIR");
  const std::string savedText = saved ? saved : "";
  setenv("TMPDIR", dir.path().c_str(), 1);
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  const std::string dead = std::to_string(gone), alive = std::to_string(getppid());
  const std::set<std::string> removed = {"vellumark-" + dead + "-abc123", "vellumark-" + dead + "-def456.png",
                                         ".vellumark-" + dead + "-abc123.x1y2z3"};
  const std::set<std::string> kept = {"vellumark-" + alive + "-abc123", "vellumark-" + std::to_string(getpid()) + "-q",
                                      "vellumark-" + dead + "-held", "vellumark-x-abc123", "other-" + dead + "-abc123"};
  for (const std::string& name : removed) dir.Write(name, "x");
  for (const std::string& name : kept) dir.Write(name, "x");
  const int held = open((dir / ("vellumark-" + dead + "-held")).c_str(), O_RDONLY);
  ASSERT_EQ(flock(held, LOCK_SH), 0);
  vkTempFile own = vkTempFile::Create();
  ASSERT_TRUE(own.valid());

  vkTempFile::RemoveStale();
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.insert(e.path().filename().string());
  std::set<std::string> expected = kept;
  expected.insert(std::filesystem::path(own.path()).filename().string());
  EXPECT_EQ(left, expected);
  close(held);
  own.Remove();
  if (saved) setenv("TMPDIR", savedText.c_str(), 1);
  else unsetenv("TMPDIR");
}

}  // namespace
