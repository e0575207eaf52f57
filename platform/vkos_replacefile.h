// Whole files written safely: every writer of a whole file (pictures, anims,
// compressed files, copies) writes into a new file in its target's folder
// and puts it in the target's place only once everything was written and
// closed, so a failed save leaves no half-written file and the old file as
// it was. A save that cannot make its new file beside the target fails
// before it writes anything; it never writes into the old file. The new
// file is the saving user's alone (0600) while it is written and gets its
// final owner and permission bits only just before it takes the target's
// place, so that no other user opens it before it is what it will be.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

class vkFileReplacement {
 public:
  // How the new file is made: unnamed until it is complete where the file
  // system can (a save killed half-way then leaves nothing), else under a
  // hidden name from the start. Tests ask for the named file.
  enum class NewFile { kUnnamedWherePossible, kNamed };

  // Prepares a save to [target] (program text): a new file in the target's
  // folder, locked while it lives; or the target itself when it is there
  // but not a regular file (a device such as /dev/null). A symbolic link is
  // followed, so that the file it names is replaced. The save never reads
  // the folder. The file that takes the target's place has the old file's
  // owner and group where the system allows it, and [protection] (FILEATTR_*
  // bits) when given, else the old file's permission bits, else those a new
  // file gets under the umask.
  explicit vkFileReplacement(const char* target, NewFile newFile = NewFile::kUnnamedWherePossible,
                             std::optional<uint32_t> protection = std::nullopt);
  // Removes what was written unless Commit succeeded.
  ~vkFileReplacement();
  vkFileReplacement(const vkFileReplacement&) = delete;
  vkFileReplacement& operator=(const vkFileReplacement&) = delete;

  // Where the writer writes (program text; for an unnamed file the path of
  // its descriptor under /proc); empty when no new file could be made (the
  // save then fails and the target stays as it was).
  const std::string& path() const { return path_; }
  // Puts the written file in the target's place: true on success. A file
  // that cannot be moved there is removed and the old one stays.
  bool Commit();
  // Removes what was written; the target stays as it was.
  void Abandon();

 private:
  // Gives the unnamed file its hidden name beside the target: true on success.
  bool NameUnnamed();
  // Gives the new file the old one's owner and group and its final bits.
  void TakeFinalState();
  void Forget();

  std::string path_;      // where the writer writes, program text
  std::string fsHidden_;  // the new file's hidden name, once it has one
  std::string fsBefore_;  // the hidden name up to its six letters
  std::string fsTarget_;  // the target, when writing beside it
  int fd_ = -1;           // the new file, holding its lock
  dev_t device_ = 0;      // the new file's identity, for its record
  ino_t inode_ = 0;
  mode_t mode_ = 0;        // the permission bits the file ends with
  uid_t owner_ = 0;        // the old file's owner and group, to be kept
  gid_t group_ = 0;
  bool keepOwner_ = false;  // the old file's owner or group is not the new file's
  bool recorded_ = false;  // the hidden name is recorded in the player's folder
  bool inPlace_ = false;   // a device, written where it is
  bool done_ = false;
};

// The hidden name of a new file beside [name] (a file-system name without
// folder) begins with this: a dot, the name or as much of its beginning as
// leaves room for the rest, and ".vk-". The owner's process id, a dash and
// six letters follow.
std::string vkosHiddenPrefix(const std::string& name);
