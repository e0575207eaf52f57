// Holds a test's child process to file permissions also when the tests run
// as root, for rows that need a folder it may not write. The child stays
// root, so it still reaches the build's programs and the test's files
// wherever the checkout lies; it only loses the capabilities that pass over
// permission checks. Header-only so that the test binaries of several
// folders share it.
#pragma once

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace vktest {

// Drops from the calling process the capabilities that let it past file
// permissions (writing, reading and searching any folder, acting as any
// file's owner): from its effective, permitted and inheritable sets, and
// as root from its bounding set, since a program that root executes gets
// back every capability the bounding set holds. Call it in a child between
// fork and exec. Nothing changes for a process without them. False when
// they could not be dropped.
inline bool HoldToFilePermissions() {
  const int bypass[] = {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER};
  for (const int cap : bypass) {
    if (geteuid() == 0 && prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1 && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
      return false;
  }
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, sets) != 0) return false;
  for (const int cap : bypass) {
    const __u32 bit = __u32(1) << (cap % 32);
    __user_cap_data_struct& set = sets[cap / 32];
    set.effective &= ~bit, set.permitted &= ~bit, set.inheritable &= ~bit;
  }
  return syscall(SYS_capset, &header, sets) == 0;
}

// A group of the calling user's other than its own, such as that of a shared
// folder's files: one whose files the user may give that group. None when
// the user belongs to no other group.
inline std::optional<gid_t> AnotherGroupOfTheUser() {
  const int count = getgroups(0, nullptr);
  if (count <= 0) return std::nullopt;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  if (getgroups(count, groups.data()) != count) return std::nullopt;
  for (const gid_t group : groups)
    if (group != getegid()) return group;
  return std::nullopt;
}

// Makes the calling process (a child of a test run as root) the user [uid]
// with the group [gid] and the further [groups] alone, for rows that save as
// another user. False when it could not.
inline bool BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {}) {
  return setgroups(groups.size(), groups.data()) == 0 && setresgid(gid, gid, gid) == 0 &&
         setresuid(uid, uid, uid) == 0;
}

// Files of user kOwner that user kSaver may write without owning them or
// their group, for the saves that must leave such a file its owner's: the
// rows' file group and bits, its access control list (setfacl -m; none when
// nullptr) and the groups the saver is in besides its own.
struct ForeignWritableFile {
  static constexpr uid_t kSaver = 4320, kOwner = 4321;
  static constexpr gid_t kShared = 4330;
  const char* what;
  gid_t group;
  mode_t mode;
  const char* list;
  std::vector<gid_t> saversGroups;
};

inline const std::vector<ForeignWritableFile>& ForeignWritableFiles() {
  using F = ForeignWritableFile;
  static const std::vector<F> files = {
      {"a file shared with the saver alone by its list", F::kOwner, 0600, "u:4320:rw-", {}},
      {"a file of a group the saver belongs to", F::kShared, 0660, nullptr, {F::kShared}},
  };
  return files;
}

}  // namespace vktest
