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

// Who may read a file (or search a folder), as far as its owner, group,
// bits and access control list tell without asking which groups a user is
// in: a user or group the file's bits or list name, or everyone the bits and
// list all let. [perm] is the permission asked: 4 to read, 1 to search.
struct vkReaders {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;
  std::optional<std::string> accessList;  // as in vkKeptAttributes

  // Whether [uid] may: root, its owner (who may give itself the bit), a user
  // its list lets, or anyone when everyone may.
  bool UserMay(uid_t uid, unsigned perm) const;
  // Whether every member of [gid] may; the list's entry of the owning group
  // (never its mask) speaks for that group.
  bool GroupMay(gid_t gid, unsigned perm) const;
  // Whether every user may.
  bool EveryoneMay(unsigned perm) const;

  bool UserMayRead(uid_t uid) const { return UserMay(uid, 4); }
  bool GroupMayRead(gid_t gid) const { return GroupMay(gid, 4); }
  bool EveryoneMayRead() const { return EveryoneMay(4); }
};
// Who may read the open file [fd]; none when it cannot be examined.
std::optional<vkReaders> vkosReadersOf(int fd);

// Who may reach and read a file as users reach it: through every folder on
// its real path, each of which must let them search it, and then by the
// file's own owner, group, bits and list. The one place that decides what a
// file made from another (a copy, a pack, an unpacked file) shows: it gives
// no user read or write access to anything that user could not read at the
// source.
struct vkReach {
  std::vector<vkReaders> folders;  // from the root down to the file's own folder
  vkReaders file;

  bool UserMayRead(uid_t uid) const;
  bool GroupMayRead(gid_t gid) const;
  bool EveryoneMayRead() const;
  // The bits ([bits], special bits included) that a copy owned by [owner]
  // and [group] keeps: the owner's and the sticky bit always; the group's
  // only where every member of [group] may reach and read the source, and
  // set-gid with them; the others' only where every user may. A file's
  // set-uid and set-gid bits stay only with the source's own owner and group.
  mode_t Narrow(mode_t bits, uid_t owner, gid_t group, bool folder) const;
  // What lies in the folder this reach describes: [inside], reached through it.
  vkReach Into(const vkReaders& inside) const;
};
// The folders on the real path of the open file or folder [fd], from the
// root down to the one that holds it ([self]: down to [fd] itself, a folder).
// Where the way cannot be told, a folder that only this user passes stands
// for it: what is reached through it stays this user's.
std::vector<vkReaders> vkosFoldersOnTheWayTo(int fd, bool self);
// The reach of the open file [fd]: the folders on its real path and the
// file; a file that cannot be examined (or -1) reaches no one but this
// user, as a private file (0600) of its own.
vkReach vkosReachOf(int fd);
// Gives the open file or folder [fd], a copy of what [reach] describes, the
// bits [mode] narrowed as vkReach::Narrow says for its owner and group now,
// and no access control list unless every user may read the source. False
// when they could not be set.
bool vkosGiveCopyBits(int fd, const vkReach& reach, mode_t mode, bool folder);
