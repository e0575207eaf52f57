// The order in which a save's new file takes its final state: its owner and
// group while it is still private, only then its bits or access control
// list, and set-id bits last. The test binary stands in for the C library's
// calls that change a file's owner, bits and list, notes the file's state
// before each while a save commits, and passes every call on unchanged.
#include "platform/vkos_replacefile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../common/filepermissions.h"
#include "../common/scratchdir.h"
#include "platform/vkos_files.h"

namespace {

struct Change {
  std::string call;
  uid_t owner;  // the file's, before the call
  gid_t group;
  mode_t mode;
};

bool gWatching = false;
std::vector<Change>* gChanges = nullptr;

void Note(const char* call, int fd) {
  if (!gWatching || !gChanges) return;
  struct stat st{};
  if (fstat(fd, &st) == 0) gChanges->push_back({call, st.st_uid, st.st_gid, mode_t(st.st_mode & 07777)});
}

}  // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  Note("fchmod", fd);
  return int(syscall(SYS_fchmod, fd, mode));
}

extern "C" int fchown(int fd, uid_t owner, gid_t group) {
  Note("fchown", fd);
  return int(syscall(SYS_fchown, fd, owner, group));
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
  Note("fsetxattr", fd);
  return int(syscall(SYS_fsetxattr, fd, name, value, size, flags));
}

namespace {

// A save over a file of another owner or group: until the file has that
// owner and group, every change leaves it this user's alone (no bit for the
// group or others), so that the saving user's group never reads it; the
// file ends with the old one's owner, group and bits.
TEST(FileReplacementOrder, OwnerAndGroupComeBeforeTheBits) {
  struct Row {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  std::vector<Row> rows;
  if (geteuid() == 0) {
    rows = {{"another user's file for its group", 4321, 4322, 0640},
            {"another user's set-user-id program", 4321, 4322, 04755}};
  } else if (const std::optional<gid_t> group = vktest::AnotherGroupOfTheUser()) {
    rows = {{"a file of another group of the user", geteuid(), *group, 0660}};
  } else {
    GTEST_SKIP() << "this user belongs to no group but its own";
  }
  ScratchDir dir;
  const std::string target = dir / "out.pic";
  for (const vkFileReplacement::NewFile newFile :
       {vkFileReplacement::NewFile::kUnnamedWherePossible, vkFileReplacement::NewFile::kNamed}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.what);
      dir.Write("out.pic", "old");
      ASSERT_EQ(chown(target.c_str(), row.owner, row.group), 0);
      ASSERT_EQ(chmod(target.c_str(), row.mode), 0);
      std::vector<Change> changes;
      {
        vkFileReplacement replacement(target.c_str(), newFile);
        ASSERT_FALSE(replacement.path().empty());
        std::FILE* f = std::fopen(vkosToFileSystemPath(replacement.path().c_str()).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("new", f);
        ASSERT_EQ(std::fclose(f), 0);
        gChanges = &changes;
        gWatching = true;
        const bool committed = replacement.Commit();
        gWatching = false;
        gChanges = nullptr;
        ASSERT_TRUE(committed);
      }
      ASSERT_FALSE(changes.empty());
      for (const Change& c : changes) {
        if (c.group != row.group || c.owner != row.owner) {
          EXPECT_EQ(c.mode & 077, 0u) << "before " << c.call << " the file was " << std::oct << c.mode << " of "
                                      << std::dec << c.owner << ":" << c.group;
        }
      }
      struct stat st{};
      ASSERT_EQ(stat(target.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, row.owner);
      EXPECT_EQ(st.st_gid, row.group);
      EXPECT_EQ(st.st_mode & 07777, row.mode);
    }
  }
}

}  // namespace
