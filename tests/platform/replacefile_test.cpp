// Whole-file saves through a new file beside the target: unnamed until it is
// complete, or under a hidden name made for any name the file system takes;
// the save fails before it writes anything when it cannot make it; a save
// killed half-way leaves nothing, or a hidden file that the next start
// removes; and no file the player did not make is ever taken.
#include "platform/vkos_replacefile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../common/filepermissions.h"
#include "../common/folderfiles.h"
#include "../common/scratchdir.h"
#include "platform/vkos_files.h"
#include "platform/vkos_playerfolder.h"

namespace {

using NewFile = vkFileReplacement::NewFile;

// Writes [bytes] to the replacement's file and commits it, after
// [beforeCommit] when given.
bool Save(const std::string& target, const std::string& bytes, NewFile newFile = NewFile::kUnnamedWherePossible,
          const std::function<bool()>& beforeCommit = nullptr) {
  vkFileReplacement replacement(target.c_str(), newFile);
  if (replacement.path().empty()) return false;
  std::FILE* f = std::fopen(vkosToFileSystemPath(replacement.path().c_str()).c_str(), "wb");
  if (!f) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && written && (!beforeCommit || beforeCommit()) && replacement.Commit();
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
      vkFileReplacement replacement(target.c_str(), NewFile::kNamed);
      ASSERT_FALSE(replacement.path().empty());
      // The writer's path is the new file's descriptor; the name is where it leads.
      const std::string hidden = std::filesystem::read_symlink(vkosToFileSystemPath(replacement.path().c_str()));
      const std::string hiddenName = hidden.substr(hidden.rfind('/') + 1);
      EXPECT_EQ(hiddenName.rfind(vkosHiddenPrefix(fsName), 0), 0u);
      EXPECT_TRUE(vkosUtf8ToLatin1(hiddenName.c_str()).has_value());  // whole characters
      EXPECT_TRUE(Locked(hidden));
      EXPECT_EQ(ReadWholeFile(dir / fsName), "old");
    }
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{fsName});  // abandoned: gone
    for (const NewFile newFile : {NewFile::kNamed, NewFile::kUnnamedWherePossible}) {
      ASSERT_TRUE(Save(target, "new", newFile));
      EXPECT_EQ(ReadWholeFile(dir / fsName), "new");
      EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{fsName});
      dir.Write(fsName, "old");
    }
    std::filesystem::remove(dir / fsName);
  }
}

// The permission bits of the file at [path].
mode_t ModeOf(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A new file is this user's alone while it is written, unnamed or under its
// hidden name: another user who opened it then would read through that
// descriptor all that is written into it later, a private file's data too.
// It ends with the bits given (a copy's source's), else the old file's, else
// those of a new file under the umask. An old file that even its owner may
// not write is still not saved over by a user held to file permissions.
TEST(FileReplacement, TheNewFileIsPrivateUntilItTakesTheTargetsPlace) {
  const mode_t mask = umask(022);
  umask(mask);
  constexpr uint32_t kPrivate = FILEATTR_READ_USR | FILEATTR_WRITE_USR;
  constexpr uint32_t kPublic = kPrivate | FILEATTR_READ_GRP | FILEATTR_READ_OTH;
  struct Case {
    const char* what;
    mode_t old;  // 0: no old file
    std::optional<uint32_t> protection;
    mode_t final;
  };
  const Case cases[] = {
      {"a new file", 0, std::nullopt, mode_t(0666 & ~mask)},
      {"over a file for its group", 0640, std::nullopt, 0640},
      {"over a public program", 0755, std::nullopt, 0755},
      {"a private file's copy under a new name", 0, kPrivate, 0600},
      {"a private file's copy over a public file", 0644, kPrivate, 0600},
      {"a public file's copy over a private file", 0600, kPublic, 0644},
  };
  ScratchDir dir;
  const std::string target = dir / "out.pic";
  for (const NewFile newFile : {NewFile::kUnnamedWherePossible, NewFile::kNamed}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::filesystem::remove(target);
      if (c.old) {
        dir.Write("out.pic", "old");
        chmod(target.c_str(), c.old);
      }
      vkFileReplacement replacement(target.c_str(), newFile, c.protection);
      ASSERT_FALSE(replacement.path().empty());
      const std::string written = vkosToFileSystemPath(replacement.path().c_str());
      std::FILE* f = std::fopen(written.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("new", f);
      std::fflush(f);
      struct stat held{};
      fstat(fileno(f), &held);
      EXPECT_EQ(held.st_mode & 07777, 0600u);
      ASSERT_EQ(std::fclose(f), 0);
      EXPECT_EQ(ModeOf(written), 0600u);  // under the hidden name too, up to the end
      ASSERT_TRUE(replacement.Commit());
      EXPECT_EQ(ReadWholeFile(target), "new");
      EXPECT_EQ(ModeOf(target), c.final);
      EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"out.pic"});
    }
  }

  dir.Write("out.pic", "old");
  chmod(target.c_str(), 0444);
  for (const NewFile newFile : {NewFile::kUnnamedWherePossible, NewFile::kNamed}) {
    const pid_t pid = fork();
    if (pid == 0) _exit(vktest::HoldToFilePermissions() && !Save(target, "new", newFile) ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(target), "old");
    EXPECT_EQ(ModeOf(target), 0444u);
    EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"out.pic"});
  }
}

// A save keeps the old file's owner and group where the system lets it:
// root's save over another user's file leaves it theirs, with its set-id
// bits, which a change of owner would clear; a user's save over a file of a
// group they belong to keeps that group.
TEST(FileReplacement, ASaveKeepsTheOldFilesOwnerAndGroup) {
  struct Row {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  std::vector<Row> rows;
  if (geteuid() == 0) {
    rows = {{"another user's file", 4321, 4322, 0640},
            {"another user's set-user-id program", 4321, 4322, 04755},
            {"a set-group-id program of another group", 0, 4323, 02755}};
  } else if (const std::optional<gid_t> group = vktest::AnotherGroupOfTheUser()) {
    rows = {{"a file of another group of the user", geteuid(), *group, 0660}};
  } else {
    GTEST_SKIP() << "this user belongs to no group but its own";
  }
  ScratchDir dir;
  const std::string target = dir / "out.pic";
  for (const NewFile newFile : {NewFile::kUnnamedWherePossible, NewFile::kNamed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      dir.Write("out.pic", "old");
      ASSERT_EQ(chown(target.c_str(), row.owner, row.group), 0);
      ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
      ASSERT_TRUE(Save(target, "new", newFile));
      struct stat st{};
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, row.owner);
      EXPECT_EQ(st.st_gid, row.group);
      EXPECT_EQ(st.st_mode & 07777, row.mode);
      EXPECT_EQ(ReadWholeFile(target), "new");
    }
  }
}

// A user who may not write a file may not save over it either, even in a
// folder where they may replace it: the save is refused as writing into the
// file would be, and the file stays its owner's, byte for byte.
TEST(FileReplacement, AFileItsUserMayNotWriteIsNotSavedOver) {
  struct Row {
    const char* what;
    uid_t owner;  // 0: the user's own
    mode_t mode;
  };
  std::vector<Row> rows = {{"the user's own read-only file", 0, 0444}};
  if (geteuid() == 0) rows.push_back({"another user's file that others may read", 4321, 0644});
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string target = dir / "out.pic";
  for (const NewFile newFile : {NewFile::kUnnamedWherePossible, NewFile::kNamed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      std::filesystem::remove(target);
      dir.Write("out.pic", "old");
      ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
      if (row.owner) {
        ASSERT_EQ(chown(target.c_str(), row.owner, row.owner), 0);
      }
      const pid_t pid = fork();
      if (pid == 0) _exit(vktest::HoldToFilePermissions() && !Save(target, "new", newFile) ? 0 : 1);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_EQ(status, 0);
      struct stat st{};
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(ReadWholeFile(target), "old");
      EXPECT_EQ(st.st_uid, row.owner ? row.owner : geteuid());
      EXPECT_EQ(st.st_mode & 07777, row.mode);
      EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"out.pic"});
    }
  }
}

// A save whose hidden file someone removed or replaced while it was written
// (anyone who may remove names in the folder can): what the save writes
// still goes only into the file it made, never into a file put under that
// name or one a symbolic link there names, and the commit fails and leaves
// the target, and what was put there, as they were.
TEST(FileReplacement, WritesOnlyIntoTheFileItMadeAndCommitsNothingElse) {
  enum class Put { kNothing, kFile, kLink };
  const struct {
    const char* what;
    Put put;
  } rows[] = {{"removed", Put::kNothing}, {"replaced by another file", Put::kFile},
              {"replaced by a link to another file", Put::kLink}};
  ScratchDir dir;
  const std::string target = dir / "out.pic", victim = dir / "victim";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    dir.Write("out.pic", "old");
    dir.Write("victim", "victim's");
    vkFileReplacement replacement(target.c_str(), NewFile::kNamed);
    ASSERT_FALSE(replacement.path().empty());
    std::string hidden;
    for (const std::string& name : FilesIn(dir.path()))
      if (name.rfind(vkosHiddenPrefix("out.pic"), 0) == 0) hidden = dir / name;
    ASSERT_FALSE(hidden.empty());
    ASSERT_EQ(unlink(hidden.c_str()), 0);
    if (row.put == Put::kFile) dir.Write(hidden.substr(hidden.rfind('/') + 1), "theirs");
    if (row.put == Put::kLink) {
      ASSERT_EQ(symlink(victim.c_str(), hidden.c_str()), 0);
    }
    // The writer opens the new file as the writers do.
    std::FILE* f = std::fopen(vkosToFileSystemPath(replacement.path().c_str()).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("private", f);
    ASSERT_EQ(std::fclose(f), 0);
    EXPECT_FALSE(replacement.Commit());
    EXPECT_EQ(ReadWholeFile(target), "old");
    EXPECT_EQ(ReadWholeFile(victim), "victim's");
    struct stat st{};
    EXPECT_EQ(lstat(hidden.c_str(), &st) == 0, row.put != Put::kNothing);
    if (row.put == Put::kFile) {
      EXPECT_EQ(ReadWholeFile(hidden), "theirs");
    }
    unlink(hidden.c_str());
  }
}

// What getfacl prints of the file at [path]: its entries without the
// heading, or empty when it cannot be read.
std::string Acl(const std::string& path) {
  const std::string command = "getfacl -cp '" + path + "' 2>/dev/null";
  std::string text;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    pclose(p);
  }
  return text;
}

bool SetAcl(const std::string& arguments, const std::string& path) {
  return std::system(("setfacl " + arguments + " '" + path + "' 2>/dev/null").c_str()) == 0;
}

// With access control lists a save ends as a plain create would, and over a
// file as that file was: a new file takes its folder's default list, which
// the umask does not narrow (a folder that keeps its files from others
// keeps them from others whatever the umask); a save over a file keeps its
// named entries and its "user." attributes; a save over a file with plain
// bits leaves no list that the new file took from its folder; a copy takes
// its source's bits over the list. getfacl judges each against a file that
// the test made and changed by plain calls.
TEST(FileReplacement, ASaveEndsWithTheListsAndAttributesOfAPlainCreateOrTheOldFile) {
  ScratchDir dir;
  const std::string folder = dir / "shared";
  std::filesystem::create_directory(folder);
  if (!SetAcl("-d -m u::rw-,u:4321:rw-,g::r--,g:4322:rw-,m::rw-,o::---", folder))
    GTEST_SKIP() << "no access control lists on this file system (or no setfacl)";
  const mode_t mask = umask(022);
  constexpr uint32_t kReadable = FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_READ_GRP | FILEATTR_READ_OTH;
  struct Row {
    const char* what;
    const char* oldList;  // setfacl -m of the old file; nullptr: no old file
    std::optional<uint32_t> protection;
    mode_t copyBits;
  };
  const Row rows[] = {
      {"a new file", nullptr, std::nullopt, 0},
      {"over a file with named entries", "u:4323:r--,g::r--,m::rw-,o::---", std::nullopt, 0},
      {"over a file with plain bits", "", std::nullopt, 0},
      {"a copy under a new name", nullptr, kReadable, 0644},
      {"a copy over a file with named entries", "u:4323:rw-,m::rw-,o::---", kReadable, 0644},
  };
  const std::string target = folder + "/out.pic", reference = folder + "/reference";
  for (const NewFile newFile : {NewFile::kUnnamedWherePossible, NewFile::kNamed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      std::filesystem::remove(target);
      std::filesystem::remove(reference);
      // The reference: a plain create, given the old file's list, then the
      // copy's bits.
      close(open(reference.c_str(), O_WRONLY | O_CREAT, 0666));
      if (row.oldList) {
        dir.Write("shared/out.pic", "old");
        ASSERT_EQ(setxattr(target.c_str(), "user.note", "kept", 4, 0), 0);
        if (*row.oldList) {
          ASSERT_TRUE(SetAcl("-m " + std::string(row.oldList), target));
          ASSERT_TRUE(SetAcl("-m " + std::string(row.oldList), reference));
        } else {
          ASSERT_TRUE(SetAcl("-b", target));
          ASSERT_EQ(chmod(target.c_str(), 0640), 0);
          ASSERT_TRUE(SetAcl("-b", reference));
          ASSERT_EQ(chmod(reference.c_str(), 0640), 0);
        }
      }
      if (row.copyBits) {
        ASSERT_EQ(chmod(reference.c_str(), row.copyBits), 0);
      }
      const std::string want = Acl(reference);
      ASSERT_FALSE(want.empty());

      vkFileReplacement replacement(target.c_str(), newFile, row.protection);
      ASSERT_FALSE(replacement.path().empty());
      std::FILE* f = std::fopen(vkosToFileSystemPath(replacement.path().c_str()).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fputs("new", f);
      ASSERT_EQ(std::fclose(f), 0);
      EXPECT_EQ(ModeOf(vkosToFileSystemPath(replacement.path().c_str())), 0600u);
      ASSERT_TRUE(replacement.Commit());
      EXPECT_EQ(ReadWholeFile(target), "new");
      EXPECT_EQ(Acl(target), want);
      EXPECT_EQ(ModeOf(target), ModeOf(reference));
      if (row.oldList) {
        char note[16] = {};
        const ssize_t got = getxattr(target.c_str(), "user.note", note, sizeof note);
        EXPECT_EQ(std::string(note, size_t(std::max<ssize_t>(0, got))), "kept");
      }
    }
  }
  umask(mask);
}

// In a child process as the user [uid] with the further [groups]: 0 when
// [save] succeeded.
int AsUser(uid_t uid, const std::vector<gid_t>& groups, const std::function<bool()>& save) {
  const pid_t pid = fork();
  if (pid == 0) _exit(!vktest::BecomeUser(uid, uid, groups) ? 2 : save() ? 0 : 1);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A user whom an access control list or a group lets write another user's
// file saves into that file, as a write into it would do, since the new
// file could not be given the old one's owner or group: the file keeps its
// inode, owner, group, list, bits and hard links, and takes the new content
// at its new length, shorter or longer. Nothing is left beside it. A save
// that has no room for it fails before it changes a byte, as does one
// whose target's name holds another file by then.
TEST(FileReplacement, ASaveThatCannotKeepTheOwnerWritesIntoTheOldFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs files of other users";
  using Row = vktest::ForeignWritableFile;
  constexpr uid_t kSaver = Row::kSaver, kOwner = Row::kOwner;
  const std::vector<Row>& rows = vktest::ForeignWritableFiles();
  const std::string longer(100000, 'n'), older = "an old file's content, longer than the new";
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  const std::string folder = dir / "shared", tmp = dir / "tmp", target = folder + "/report.bmp";
  std::filesystem::create_directory(folder);
  chmod(folder.c_str(), 0777);
  std::filesystem::create_directory(tmp);
  ASSERT_EQ(chown(tmp.c_str(), kSaver, kSaver), 0);
  TmpDirGuard guard(tmp);
  for (const NewFile newFile : {NewFile::kUnnamedWherePossible, NewFile::kNamed}) {
    for (const Row& row : rows) {
      for (const std::string& content : {std::string("new"), longer}) {
        SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(content.size()) + " bytes");
        std::filesystem::remove(target);
        std::filesystem::remove(folder + "/link");
        dir.Write("shared/report.bmp", older);
        ASSERT_EQ(link(target.c_str(), (folder + "/link").c_str()), 0);
        ASSERT_EQ(chown(target.c_str(), kOwner, row.group), 0);
        ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
        if (row.list && !SetAcl("-m " + std::string(row.list), target))
          GTEST_SKIP() << "no access control lists on this file system (or no setfacl)";
        const std::string list = Acl(target);
        ASSERT_FALSE(list.empty());
        struct stat before{}, after{};
        ASSERT_EQ(stat(target.c_str(), &before), 0);

        // No room (a cap on the size of files stands in for a full disk):
        // the old file stays byte for byte.
        EXPECT_EQ(AsUser(kSaver, row.saversGroups,
                         [&] {
                           return Save(target, longer, newFile, [] {
                             const rlimit cap{4096, 4096};
                             return signal(SIGXFSZ, SIG_IGN) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &cap) == 0;
                           });
                         }),
                  1);
        EXPECT_TRUE(ReadWholeFile(target) == older);
        EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"link", "report.bmp"}));

        EXPECT_EQ(AsUser(kSaver, row.saversGroups, [&] { return Save(target, content, newFile); }), 0);
        ASSERT_EQ(stat(target.c_str(), &after), 0);
        EXPECT_TRUE(ReadWholeFile(target) == content);  // not printed: up to 100000 bytes
        EXPECT_TRUE(ReadWholeFile(folder + "/link") == content);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, kOwner);
        EXPECT_EQ(after.st_gid, row.group);
        EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(Acl(target), list);
        EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"link", "report.bmp"}));
      }

      // Another file put in the target's place meanwhile stays as it was,
      // and so does the file that was checked.
      dir.Write("shared/report.bmp", older);
      ASSERT_EQ(chown(target.c_str(), kOwner, row.group), 0);
      ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
      if (row.list) {
        ASSERT_TRUE(SetAcl("-m " + std::string(row.list), target));
      }
      EXPECT_EQ(AsUser(kSaver, row.saversGroups,
                       [&] {
                         return Save(target, "new", newFile, [&] {
                           std::ofstream(folder + "/other") << "other";
                           return rename(target.c_str(), (folder + "/old").c_str()) == 0 &&
                                  rename((folder + "/other").c_str(), target.c_str()) == 0;
                         });
                       }),
                1);
      EXPECT_EQ(ReadWholeFile(target), "other");
      EXPECT_EQ(ReadWholeFile(folder + "/old"), older);
      EXPECT_EQ(FilesIn(folder), (std::set<std::string>{"link", "old", "report.bmp"}));
      std::filesystem::remove(folder + "/old");
    }
  }
}

// In a child process: 0 when a save to [target] could not begin.
int SaveFailsInChild(const std::string& target, NewFile newFile, const std::function<bool()>& limit) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!limit()) _exit(2);
    vkFileReplacement replacement(target.c_str(), newFile);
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
  for (const NewFile newFile : {NewFile::kNamed, NewFile::kUnnamedWherePossible}) {
  // No descriptor left: every one up to the limit is in use.
  EXPECT_EQ(SaveFailsInChild(target, newFile, [] {
              const int next = dup(0);
              if (next < 0) return false;
              close(next);
              const rlimit cap{rlim_t(next), rlim_t(next)};
              return setrlimit(RLIMIT_NOFILE, &cap) == 0 && dup(0) < 0;
            }),
            0);
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(FilesIn(folder), before);

  // A folder that may not be written, with a file that may.
  chmod(folder.c_str(), 0555);
  EXPECT_EQ(SaveFailsInChild(target, newFile, vktest::HoldToFilePermissions), 0);
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadWholeFile(target), "old");
  EXPECT_EQ(FilesIn(folder), before);
  }
}

// In a child process, as a player of its own: begins a save to [target],
// writes half of it, tells [ready] and waits to be killed. The child's
// process id.
pid_t StartHalfASave(const std::string& target, NewFile newFile, int ready[2]) {
  const pid_t pid = fork();
  if (pid == 0) {
    vkFileReplacement replacement(target.c_str(), newFile);
    std::FILE* f = std::fopen(vkosToFileSystemPath(replacement.path().c_str()).c_str(), "wb");
    if (!f) _exit(1);
    std::fputs("half", f);
    std::fflush(f);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char c;
  EXPECT_EQ(read(ready[0], &c, 1), 1);
  return pid;
}

// In a child process: a player's start, which clears up after players gone;
// that of the user [uid] when given.
void StartAPlayer(std::optional<uid_t> uid = std::nullopt) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (uid && !vktest::BecomeUser(*uid, *uid)) _exit(1);
    vkosRemoveStalePlayerFolders();
    _exit(0);
  }
  waitpid(pid, nullptr, 0);
}

// A save killed half-way through an unnamed file leaves nothing at all. One
// through a hidden file leaves that file, recorded in its player's folder:
// the next start removes it with the folder, but not the hidden file of a
// save still running, a file the user put in a killed save's place, nor any
// file whose name only looks alike, which stay byte for byte, as they do
// beside the saves of this player.
TEST(FileReplacement, WhatASaveKilledHalfWayLeftGoesWithTheNextStart) {
  ScratchDir dir;
  const std::string out = dir / "out", tmp = dir / "tmp";
  std::filesystem::create_directory(out);
  std::filesystem::create_directory(tmp);
  TmpDirGuard guard(tmp);
  const std::string target = out + "/out.pic";
  const std::vector<std::string> alike = {".notes.vk-2024-backup", ".thesis.tex.vk-3-old.md", ".x.vk-12-draft1",
                                          ".out.pic.vk-123-abcdef", "out.pic.vk-12-abcdef", "..vk-12-abcdef"};
  for (const std::string& name : alike) dir.Write("out/" + name, "mine: " + name);
  dir.Write("out/out.pic", "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);

  const pid_t unnamed = StartHalfASave(target, NewFile::kUnnamedWherePossible, ready);
  kill(unnamed, SIGKILL);
  waitpid(unnamed, nullptr, 0);
  const std::set<std::string> users = FilesIn(out);
  ASSERT_EQ(users.size(), alike.size() + 1);  // nothing of the killed save

  const pid_t named = StartHalfASave(target, NewFile::kNamed, ready);
  kill(named, SIGKILL);
  waitpid(named, nullptr, 0);
  // Another killed save's hidden file that the user then replaced with a
  // file of their own under the same name: not the file its player made.
  const pid_t replaced = StartHalfASave(target, NewFile::kNamed, ready);
  kill(replaced, SIGKILL);
  waitpid(replaced, nullptr, 0);
  std::string replacedName;
  for (const std::string& name : FilesIn(out))
    if (name.find(".vk-" + std::to_string(replaced) + "-") != std::string::npos) replacedName = name;
  ASSERT_FALSE(replacedName.empty());
  dir.Write("out/user-file", "mine: " + replacedName);
  std::filesystem::rename(out + "/user-file", out + "/" + replacedName);
  const pid_t running = StartHalfASave(target, NewFile::kNamed, ready);
  ASSERT_EQ(FilesIn(out).size(), users.size() + 3);  // the killed saves' hidden files and the running one's
  ASSERT_EQ(FilesIn(tmp).size(), 3u);                // the folders of the three players

  for (const NewFile newFile : {NewFile::kNamed, NewFile::kUnnamedWherePossible}) {
    const pid_t saver = fork();
    if (saver == 0) _exit(Save(target, "new", newFile) ? 0 : 1);
    int status = 0;
    waitpid(saver, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(target), "new");
    dir.Write("out/out.pic", "old");
  }
  StartAPlayer();
  std::set<std::string> left = FilesIn(out);
  EXPECT_EQ(left.size(), users.size() + 2);  // the running save's hidden file and the user's
  for (const std::string& name : users) left.erase(name);
  EXPECT_EQ(left.erase(replacedName), 1u);
  EXPECT_EQ(ReadWholeFile(out + "/" + replacedName), "mine: " + replacedName);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->rfind(vkosHiddenPrefix("out.pic") + std::to_string(running) + "-", 0), 0u);
  EXPECT_EQ(FilesIn(tmp).size(), 1u);  // the running player's folder
  for (const std::string& name : alike) EXPECT_EQ(ReadWholeFile(out + "/" + name), "mine: " + name);
  EXPECT_EQ(ReadWholeFile(target), "old");

  close(ready[1]);
  kill(running, SIGTERM);
  waitpid(running, nullptr, 0);
  close(ready[0]);
}

// A save through a hidden file killed the moment the file is made, before
// it is recorded by its number, left an empty file that no start knew of:
// the file is recorded by its name before it exists, and the next start
// removes it with the killed player's folder.
TEST(FileReplacement, AHiddenFileKilledBeforeItsRecordGoesWithTheNextStart) {
  ScratchDir dir;
  const std::string out = dir / "out", tmp = dir / "tmp";
  std::filesystem::create_directory(out);
  std::filesystem::create_directory(tmp);
  TmpDirGuard guard(tmp);
  dir.Write("out/out.pic", "old");
  const pid_t killed = fork();
  if (killed == 0) {
    vkosSetSaveStepHook([](vkSaveStep step) {
      if (step == vkSaveStep::kHiddenFileMade) _exit(0);
    });
    vkFileReplacement replacement((out + "/out.pic").c_str(), NewFile::kNamed);
    _exit(1);
  }
  int status = 0;
  waitpid(killed, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(FilesIn(out).size(), 2u);  // the target and the killed save's hidden file
  StartAPlayer();
  EXPECT_EQ(FilesIn(out), std::set<std::string>{"out.pic"});
  EXPECT_EQ(ReadWholeFile(out + "/out.pic"), "old");
  EXPECT_TRUE(FilesIn(tmp).empty());
}

// Where a save in a child stops, just before its file takes the target's
// place: the child ends there, or, with [gHeldReady] open, tells it and
// waits to be killed.
int gHeldReady = -1;

void StopBeforeTheRename(vkSaveStep step) {
  if (step != vkSaveStep::kFinalStateTaken) return;
  if (gHeldReady >= 0) {
    (void)!write(gHeldReady, "x", 1);
    pause();
  }
  _exit(0);
}

// A save stopped just before its file takes the target's place leaves that
// file under its hidden name, with the old file's owner by then: root's
// save over another user's file leaves a file of that user's. The next
// start of the saving user removes it while it is still the file recorded
// and nobody holds it locked, whoever owns it for root; it keeps it while
// its save still runs, once its name holds another file, and a user's
// start keeps a file that another user owns now. The old file stays as it
// was.
TEST(FileReplacement, WhatASaveKilledBeforeItsRenameLeftGoesWithTheNextStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs files of other users";
  enum class Then { kNothing, kHeld, kReplaced, kGivenAway };
  struct Row {
    const char* what;
    uid_t saver;
    uid_t owner;  // the old file's
    Then then;
    bool removed;
  };
  const Row rows[] = {
      {"root's save over another user's file", 0, 4321, Then::kNothing, true},
      {"root's save over its own file", 0, 0, Then::kNothing, true},
      {"root's save over another user's file, still running", 0, 4321, Then::kHeld, false},
      {"root's save over another user's file, whose name holds a new file of theirs", 0, 4321, Then::kReplaced,
       false},
      {"a user's save over their own file, given to another user since", 4320, 4320, Then::kGivenAway, false},
  };
  ScratchDir dir;
  chmod(dir.path().c_str(), 0755);
  for (const NewFile newFile : {NewFile::kUnnamedWherePossible, NewFile::kNamed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      const std::string out = dir / "out", tmp = dir / "tmp", target = out + "/out.pic";
      std::filesystem::remove_all(out);
      std::filesystem::remove_all(tmp);
      for (const std::string& folder : {out, tmp}) {
        std::filesystem::create_directory(folder);
        ASSERT_EQ(chown(folder.c_str(), row.saver, row.saver), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
      }
      TmpDirGuard guard(tmp);
      dir.Write("out/out.pic", "old");
      ASSERT_EQ(chown(target.c_str(), row.owner, row.owner), 0);
      ASSERT_EQ(chmod(target.c_str(), 0640), 0);

      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t saver = fork();
      if (saver == 0) {
        close(ready[0]);
        if (row.then == Then::kHeld) gHeldReady = ready[1];
        vkosSetSaveStepHook(StopBeforeTheRename);
        if (row.saver && !vktest::BecomeUser(row.saver, row.saver)) _exit(2);
        Save(target, "new", newFile);
        _exit(3);  // never reached the step
      }
      close(ready[1]);
      if (row.then == Then::kHeld) {
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
      } else {
        int status = 0;
        waitpid(saver, &status, 0);
        ASSERT_EQ(status, 0);
      }
      close(ready[0]);
      std::string hidden;
      for (const std::string& name : FilesIn(out))
        if (name.rfind(vkosHiddenPrefix("out.pic"), 0) == 0) hidden = out + "/" + name;
      ASSERT_FALSE(hidden.empty());
      struct stat st{};
      ASSERT_EQ(stat(hidden.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, row.owner);
      EXPECT_EQ(ReadWholeFile(hidden), "new");
      if (row.then == Then::kReplaced) {
        dir.Write("out/theirs", "theirs");
        ASSERT_EQ(chown((out + "/theirs").c_str(), row.owner, row.owner), 0);
        ASSERT_EQ(rename((out + "/theirs").c_str(), hidden.c_str()), 0);
      }
      if (row.then == Then::kGivenAway) {
        ASSERT_EQ(chown(hidden.c_str(), 4321, 4321), 0);
      }

      StartAPlayer(row.saver ? std::optional<uid_t>(row.saver) : std::nullopt);
      EXPECT_EQ(FilesIn(out).size(), row.removed ? 1u : 2u);
      EXPECT_EQ(ReadWholeFile(target), "old");
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, row.owner);
      if (row.then == Then::kReplaced) {
        EXPECT_EQ(ReadWholeFile(hidden), "theirs");
      }
      if (row.then == Then::kHeld) {
        kill(saver, SIGKILL);
        waitpid(saver, nullptr, 0);
      }
    }
  }
}

// What a save looked at under its target's name is what it opens again,
// never what the name holds by the time its writer opens it. Another user's
// folder holds a fifo under the name; before the writer opens it, that user
// renames a link to root's private file over it. The copy's form (a folder
// and a name) never writes through anything but a regular file: the new
// file takes the fifo's or the link's place. A save to a path the script
// named writes into a fifo that has a reader, as before, but only while the
// name still holds that fifo.
TEST(FileReplacement, ANameLookedAtIsOpenedAgainOnlyWhileItHoldsWhatWasLooked) {
  enum class Form { kFolder, kPath };
  const struct {
    const char* what;
    Form form;
    bool swap;      // a link to root's file takes the fifo's name before the writer opens it
    bool written;   // the writer gets a descriptor
    bool intoFifo;  // what it writes reaches the fifo's reader, else a regular file takes the name
  } rows[] = {
      {"a copy onto a fifo", Form::kFolder, false, true, false},
      {"a copy onto a fifo swapped for a link", Form::kFolder, true, true, false},
      {"a save to a fifo", Form::kPath, false, true, true},
      {"a save to a fifo swapped for a link", Form::kPath, true, false, false},
  };
  ScratchDir dir;
  std::filesystem::create_directory(dir / "inbox");
  const std::string config = dir / "config", notice = dir / "inbox/notice.txt", link = dir / "inbox/link";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    dir.Write("config", "root's config");
    ASSERT_EQ(chmod(config.c_str(), 0600), 0);
    std::filesystem::remove(notice);
    ASSERT_EQ(mkfifo(notice.c_str(), 0666), 0);
    const int reader = open(notice.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int folder = open((dir / "inbox").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GE(folder, 0);
    std::optional<vkFileReplacement> save;
    if (row.form == Form::kFolder) save.emplace(folder, "notice.txt");
    else save.emplace(notice.c_str());
    if (row.swap) {
      ASSERT_EQ(symlink(config.c_str(), link.c_str()), 0);
      ASSERT_EQ(rename(link.c_str(), notice.c_str()), 0);
    }
    const int fd = save->WritingDescriptor();
    EXPECT_EQ(fd >= 0, row.written);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, "notice", 6), 6);
      EXPECT_EQ(close(fd), 0);
      EXPECT_TRUE(save->Commit());
    }
    save.reset();
    EXPECT_EQ(ReadWholeFile(config), "root's config");
    char got[64];
    const ssize_t n = read(reader, got, sizeof got);
    EXPECT_EQ(std::string(got, size_t(std::max<ssize_t>(n, 0))), row.intoFifo ? "notice" : "");
    struct stat st{};
    ASSERT_EQ(lstat(notice.c_str(), &st), 0);
    if (row.written && !row.intoFifo) {
      EXPECT_TRUE(S_ISREG(st.st_mode));
      if (S_ISREG(st.st_mode)) EXPECT_EQ(ReadWholeFile(notice), "notice");  // a fifo would hold the read up
    }
    close(reader);
    close(folder);
  }
}

// A fifo without a reader ends a save to it at once with the writer's
// error, rather than holding the player until some reader comes.
TEST(FileReplacement, ASaveToAFifoWithoutReaderFailsAtOnce) {
  ScratchDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t saver = fork();
  if (saver == 0) {
    alarm(30);  // a save that waits for a reader is ended, and the test fails
    vkFileReplacement save(fifo.c_str());
    const int fd = save.WritingDescriptor();
    _exit(fd < 0 && errno == ENXIO ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(saver, &status, 0), saver);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The new file takes the old one's list and "user." attributes from the
// file the save looked at: a link to root's file that takes the old file's
// name once the save began gives the new file none of root's attributes.
TEST(FileReplacement, TheAttributesKeptAreTheFileLookedAts) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "inbox");
  const std::string config = dir / "config", notice = dir / "inbox/notice.txt";
  dir.Write("config", "root's config");
  dir.Write("inbox/notice.txt", "theirs");
  if (setxattr(config.c_str(), "user.secret", "root's", 6, 0) != 0 ||
      setxattr(notice.c_str(), "user.note", "theirs", 6, 0) != 0)
    GTEST_SKIP() << "no user attributes on this file system";
  static std::string gSwapTo, gSwapAt;
  gSwapTo = config, gSwapAt = notice;
  vkosSetSaveStepHook([](vkSaveStep step) {
    if (step != vkSaveStep::kHiddenFileMade) return;
    const std::string link = gSwapAt + ".link";
    if (symlink(gSwapTo.c_str(), link.c_str()) == 0) rename(link.c_str(), gSwapAt.c_str());
  });
  const int folder = open((dir / "inbox").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  {
    vkFileReplacement save(folder, "notice.txt", NewFile::kNamed);
    const int fd = save.WritingDescriptor();
    EXPECT_GE(fd, 0);
    if (fd >= 0) {
      EXPECT_EQ(write(fd, "notice", 6), 6);
      close(fd);
      EXPECT_TRUE(save.Commit());
    }
  }
  vkosSetSaveStepHook(nullptr);
  close(folder);
  struct stat st{};
  ASSERT_EQ(lstat(notice.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(ReadWholeFile(notice), "notice");
  char value[64];
  EXPECT_EQ(getxattr(notice.c_str(), "user.secret", value, sizeof value), -1);
  const ssize_t n = getxattr(notice.c_str(), "user.note", value, sizeof value);
  EXPECT_EQ(std::string(value, size_t(std::max<ssize_t>(n, 0))), "theirs");
  EXPECT_EQ(ReadWholeFile(config), "root's config");
}

}  // namespace
