// Whole files written safely: every writer of a whole file (pictures, anims,
// compressed files, copies) writes into a new file in its target's folder
// and puts it in the target's place only once everything was written and
// closed, so a failed save leaves no half-written file and the old file as
// it was. A save that cannot make its new file beside the target, or that
// may not write the target, fails before it writes anything. Writers write
// through the new file's own descriptor, never by a name. The new file is
// the saving user's alone (0600) while it is written and gets its final
// owner and group, then its access control list or permission bits, only
// just before it takes the target's place, so that no other user opens it
// before it is what it will be. Where the old file's owner or group cannot
// be given to it (a user whom a group or an access control list lets write
// another's file), the complete new file is copied into the old one
// instead, which keeps its owner, group, list, attributes, hard links and
// inode; a failure or a kill during that copy leaves the old file partly
// written.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/vkos_keptattributes.h"

class vkFileReplacement {
 public:
  // How the new file is made: unnamed until it is complete where the file
  // system can (a save killed half-way then leaves nothing), else under a
  // hidden name from the start. Tests ask for the named file.
  enum class NewFile { kUnnamedWherePossible, kNamed };

  // Prepares a save to [target] (program text): a new file in the target's
  // folder, locked while it lives; or the target itself when it is there
  // but not a regular file (a device such as /dev/null, a fifo with a
  // reader), opened again without waiting and only while its name still
  // holds what was looked at. A symbolic link is
  // followed, so that the file it names is replaced. A target this user may
  // not write is refused (root may), as writing into it would be. The save
  // never reads the folder. The file that takes the target's place has the
  // old file's owner and group (or is the old file itself, written over,
  // where the system does not allow them), its access control list and
  // "user." attributes, and [protection] (FILEATTR_* bits,
  // a copy's source's) when given, else the old file's permission bits, else
  // what a plain create in the folder gives: its default access control
  // list, or the bits under the umask.
  //
  // The save is bound to the folder its target was in when it began: every
  // later step (the new file, its name, the checks, the rename, the removal
  // of what was written) goes through a descriptor of that folder, so that a
  // change of the current folder, or a folder on the way renamed meanwhile,
  // never moves it.
  explicit vkFileReplacement(const char* target, NewFile newFile = NewFile::kUnnamedWherePossible,
                             std::optional<uint32_t> protection = std::nullopt);
  // Prepares a save to [fsName] (a file-system name without a slash) in
  // the open folder [folder], of which the replacement keeps a duplicate.
  // Nothing is written through that name: a symbolic link, a fifo or a
  // device there is not followed or opened, and the new file takes its
  // place; a folder there ends the save before it begins.
  vkFileReplacement(int folder, const std::string& fsName, NewFile newFile = NewFile::kUnnamedWherePossible,
                    std::optional<uint32_t> protection = std::nullopt);
  // Removes what was written unless Commit succeeded.
  ~vkFileReplacement();
  vkFileReplacement(const vkFileReplacement&) = delete;
  vkFileReplacement& operator=(const vkFileReplacement&) = delete;

  // The new file's path (program text): that of its descriptor under /proc
  // where there is one, else its hidden name; empty when no new file could
  // be made (the save then fails and the target stays as it was).
  const std::string& path() const { return path_; }
  // A new descriptor of the new file, open for writing at its start
  // (close-on-exec; the caller closes it): where every writer writes. -1
  // when there is no new file, or when the device written in place is no
  // longer what its name held at the start (or is a fifo without reader).
  int WritingDescriptor() const;
  // Puts the written file in the target's place: true on success. A file
  // that cannot be moved there is removed and the old one stays; so does
  // the target when the hidden name no longer holds the file written. A
  // save that writes into the old file fails with nothing written when the
  // old file's name no longer holds the file checked at the start, or when
  // there is no room for it; a write that fails later leaves it partly
  // written.
  bool Commit();
  // Removes what was written; the target stays as it was.
  void Abandon();
  // Makes the save a copy of the source that [reach] describes: where the
  // old file's owner or group, or the others its bits let read it, may not
  // reach and read the source, the new file does not go to them and stays
  // this user's, as a new file would; and its bits (the given protection,
  // else the source's) are narrowed as vkReach::Narrow says for the owner
  // and group it ends with, with no access control list unless every user
  // may read the source.
  void CopyOf(const vkReach& reach);

 private:
  // Makes the new file in [folder_] beside [fsName_]; [followLink]: an old
  // file reached through a link at that name is what the save replaces.
  void Begin(NewFile newFile, std::optional<uint32_t> protection, bool followLink);
  // Makes the new file under a hidden name, recorded before it exists: its
  // descriptor, or -1.
  int MakeNamed();
  // A path (file-system) that reaches [name] in the save's folder.
  std::string InFolder(const std::string& name) const;
  // The absolute path of [name] in the save's folder as it was when the
  // save began, for the records of its hidden file; empty when not known.
  std::string RecordPath(const std::string& name) const;
  // Gives the unnamed file its hidden name beside the target: true on success.
  bool NameUnnamed();
  // Whether the hidden name still holds the new file.
  bool HiddenNameHoldsIt() const;
  // Gives the new file the old one's owner and group: true when it has them.
  bool TakeOwner();
  // Gives the new file its final bits, access control list and attributes.
  void TakeFinalState();
  // Copies the new file into the old one and cuts that to its length, then
  // removes the new file: true on success.
  bool WriteIntoOldFile();
  void Forget();
  // Whether all to whom the old file's owner, group and [bits] give the
  // content may read the copy's source; [others]: the others too.
  bool MayReadSource(mode_t bits, bool others) const;
  // The new file stays this user's, as a new file would.
  void StayOurs();

  std::string path_;      // where the writer writes, program text
  int folder_ = -1;       // the target's folder (O_PATH), where every step goes
  std::string fsFolder_;  // its absolute path when the save began, for records
  std::string fsName_;    // the target's name in it
  std::string fsHidden_;  // the new file's hidden name in it, once it has one
  std::string fsBefore_;  // the hidden name up to its six letters
  int fd_ = -1;           // the new file, holding its lock
  dev_t device_ = 0;      // the new file's identity, for its record
  ino_t inode_ = 0;
  mode_t mode_ = 0;        // the permission bits the file ends with
  vkKeptAttributes kept_;  // and its access control list and attributes
  bool copy_ = false;      // the bits are a copy's source's, over any list
  dev_t oldDevice_ = 0;    // the old file's (or device's) identity, as checked at the start
  ino_t oldInode_ = 0;
  uid_t owner_ = 0;        // the old file's owner and group, to be kept
  gid_t group_ = 0;
  bool keepOwner_ = false;  // the old file's owner or group is not the new file's
  std::optional<vkReach> reach_;  // who may reach and read a copy's source
  bool recorded_ = false;  // the hidden name is recorded in the player's folder
  bool inPlace_ = false;   // a device, written where it is
  bool done_ = false;
};

// The steps of a save after which a player may be killed, for the tests
// that end a saving player there: its new file made under its hidden name
// (before it is recorded by its number), and given its final owner, list
// and bits (before it takes the target's place).
enum class vkSaveStep { kHiddenFileMade, kFinalStateTaken };
void vkosSetSaveStepHook(void (*hook)(vkSaveStep));

// The hidden name of a new file beside [name] (a file-system name without
// folder) begins with this: a dot, the name or as much of its beginning as
// leaves room for the rest, and ".vk-". The owner's process id, a dash and
// six letters follow.
std::string vkosHiddenPrefix(const std::string& name);
