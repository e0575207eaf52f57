// Whole-file saves through a new hidden file beside the target: it is made
// for any name the file system takes, or the save fails before it writes
// anything; it is locked while it lives; and what a save killed half-way
// left is removed by the next save to that target once nobody holds it.
#include "platform/vkos_replacefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "../common/folderfiles.h"
#include "../common/scratchdir.h"
#include "platform/vkos_files.h"

namespace {

// Writes [bytes] to the replacement's file and commits it.
bool Save(const std::string& target, const std::string& bytes) {
  vkFileReplacement replacement(target.c_str());
  if (replacement.path().empty()) return false;
  std::FILE* f = std::fopen(vkosToFileSystemPath(replacement.path().c_str()).c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written && replacement.Commit();
}

// Names from short to the longest a folder takes: the hidden name is cut
// short where the whole name leaves it no room, and never inside a
// character ("\xE9" is two bytes on disk).
TEST(FileReplacement, EveryNameTheFileSystemTakesGetsAHiddenFileBesideIt) {
  ScratchDir dir;
  const std::string latin(127, '\xE9');  // 254 bytes on disk
  for (const std::string& name : {std::string("a"), std::string(233, 'b'), std::string(234, 'c'),
                                  std::string(248, 'd'), std::string(255, 'e'), latin, latin + "f"}) {
    const std::string fsName = vkosLatin1ToUtf8(name.c_str());
    SCOPED_TRACE(fsName.size());
    ASSERT_LE(fsName.size(), size_t(NAME_MAX));
    const std::string target = dir.path() + "/" + name;
    dir.Write(fsName, "old");
    {
      vkFileReplacement replacement(target.c_str());
      ASSERT_FALSE(replacement.path().empty());
      const std::string hidden = vkosToFileSystemPath(replacement.path().c_str());
      const std::string hiddenName = hidden.substr(hidden.rfind('/') + 1);
      EXPECT_EQ(hiddenName.rfind(vkosHiddenPrefix(fsName), 0), 0u);
      EXPECT_TRUE(vkosUtf8ToLatin1(hiddenName.c_str()).has_value());  // whole characters
      EXPECT_TRUE(Locked(hidden));
      EXPECT_EQ(ReadWholeFile(dir / fsName), "old");
    }
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{fsName});  // abandoned: gone
    ASSERT_TRUE(Save(target, "new"));
    EXPECT_EQ(ReadWholeFile(dir / fsName), "new");
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{fsName});
    std::filesystem::remove(dir / fsName);
  }
}

// In a child process: 0 when a save to [target] could not begin.
int SaveFailsInChild(const std::string& target, const std::function<bool()>& limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!limit()) _exit(2);
    vkFileReplacement replacement(target.c_str());
    _exit(replacement.path().empty() && !replacement.Commit() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A save that cannot make its file beside the target fails at once: the old
// file stays byte for byte and nothing else appears. It never falls back to
// writing into the target.
TEST(FileReplacement, ASaveThatCannotWriteBesideTheTargetFailsAndLeavesIt) {
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string folder = dir / "folder", target = folder + "/file";
  std::filesystem::create_directory(folder);
  dir.Write("folder/file", "old");
  chmod(target.c_str(), 0666);
  const std::set<std::string> before = FilesIn(folder);

  // No descriptor left: every one up to the limit is in use.
  EXPECT_EQ(SaveFailsInChild(target, [] {
              const int next = dup(0);
              if (next < 0) return false;
              close(next);
              const rlimit cap{rlim_t(next), rlim_t(next)};
              return setrlimit(RLIMIT_NOFILE, &cap) == 0 && dup(0) < 0;
            }),
            0);
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(FilesIn(folder), before);

  // A folder that may not be written, with a file that may: root is not
  // held back by permissions, so the child runs as nobody then.
  chmod(folder.c_str(), 0555);
  EXPECT_EQ(SaveFailsInChild(target, [] {
              if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return false;
              return true;
            }),
            0);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(FilesIn(folder), before);
}

// A save killed half-way leaves its hidden file; the next save into that
// folder removes it (whatever its target), but not the file of a save still
// running, which holds its lock, nor files whose names only look alike.
TEST(FileReplacement, WhatASaveKilledHalfWayLeftGoesWithTheNextSave) {
  ScratchDir dir;
  const std::string target = dir / "picture.png", other = dir / "other.png";  // other.png never saved again
  dir.Write("picture.png", "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Two saves are under way at once, each holding its hidden file, when both
  // are killed.
  const auto startSave = [&](const std::string& to) {
    const pid_t pid = fork();
    if (pid == 0) {
      vkFileReplacement replacement(to.c_str());
      std::FILE* f = std::fopen(vkosToFileSystemPath(replacement.path().c_str()).c_str(), "wb");
      std::fputs("half", f);
      std::fflush(f);
      (void)!write(ready[1], "x", 1);
      pause();
      _exit(0);
    }
    char c;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    return pid;
  };
  for (const pid_t pid : {startSave(target), startSave(other)}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::set<std::string> left = FilesIn(dir.path());
  ASSERT_EQ(left.size(), 3u);  // the old file and two hidden ones
  EXPECT_EQ(ReadWholeFile(target), "old");
  std::string leftByOther;
  for (const std::string& name : left)
    if (name.rfind(vkosHiddenPrefix("other.png"), 0) == 0) leftByOther = name;
  ASSERT_FALSE(leftByOther.empty());
  const std::set<std::string> alike = {".notes.vk-12-abcde", "picture.png.vk-12-abcdef", "..vk-12-abcdef",
                                       ".picture.png.vk--abcdef", ".picture.png.vk-12-abcdefg"};
  for (const std::string& name : alike) dir.Write(name, "mine");

  vkFileReplacement running(target.c_str());  // a save of this process, still writing
  ASSERT_FALSE(running.path().empty());
  const std::string runningName = std::filesystem::path(running.path()).filename().string();
  ASSERT_TRUE(Save(target, "new"));
  EXPECT_EQ(ReadWholeFile(target), "new");
  std::set<std::string> expected = alike;
  expected.insert({"picture.png", runningName});
  EXPECT_EQ(FilesIn(dir.path()), expected);
  running.Abandon();
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
