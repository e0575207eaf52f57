// What a whole-file save carries over to the file that takes a target's
// place, beyond its owner and bits: the old file's access control list and
// its user's extended attributes, as careful editors keep them; or, for a
// new target in a folder with a default access control list, the list a
// plain create there would give, which the umask does not narrow.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct vkKeptAttributes {
  // The access control list the file ends with, in the system's extended
  // attribute form; none: the file ends with plain permission bits.
  std::optional<std::string> accessList;
  // The old file's "user." extended attributes, names and values.
  std::vector<std::pair<std::string, std::string>> user;
};

// What a save over the file at [path] (a file-system path) keeps of it.
vkKeptAttributes vkosAttributesOf(const char* path);
// What a file made with [mode] in the folder at [folder] (a file-system
// path) gets from the folder's default access control list: nothing when
// the folder has none.
vkKeptAttributes vkosAttributesOfNewFile(const char* folder, mode_t mode);
// Gives the file [fd] the list and attributes of [kept]: the list, or plain
// [mode] (permission bits) when there is none. False when the list or the
// bits could not be set; attributes that cannot be kept are passed over.
bool vkosApplyAttributes(int fd, const vkKeptAttributes& kept, mode_t mode);

// Who may read a file, as far as its owner, group, bits and access control
// list tell without asking which groups a user is in: a user or group the
// file's bits or list name, or everyone the bits and list all let read.
struct vkReaders {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::optional<std::string> accessList;  // as in vkKeptAttributes

  // Whether [uid] may read the file: root, its owner (who may give itself
  // the bit), a user its list lets read, or anyone when everyone may.
  bool UserMayRead(uid_t uid) const;
  // Whether every member of [gid] may read it.
  bool GroupMayRead(gid_t gid) const;
  // Whether every user may read it.
  bool EveryoneMayRead() const;
};
// Who may read the open file [fd]; none when it cannot be examined.
std::optional<vkReaders> vkosReadersOf(int fd);
