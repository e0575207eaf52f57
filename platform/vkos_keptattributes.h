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
