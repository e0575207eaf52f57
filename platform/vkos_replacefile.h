// Whole files written safely: every writer of a whole file (pictures, anims,
// compressed files, copies) writes into a new file beside its target and
// moves it over the target only once everything was written and closed, so
// a failed save leaves no half-written file and the old file as it was. A
// save that cannot make its new file beside the target fails before it
// writes anything; it never writes into the old file.
#pragma once

#include <string>

class vkFileReplacement {
 public:
  // Prepares a save to [target] (program text): a new hidden file in the
  // target's folder, named for the target and this process and locked while
  // it lives; or the target itself when it is there but not a regular file
  // (a device such as /dev/null). A symbolic link is followed, so that the
  // file it names is replaced. Hidden files that saves into the folder
  // killed half-way left (none holds their lock) are removed first.
  explicit vkFileReplacement(const char* target);
  // Removes what was written unless Commit succeeded.
  ~vkFileReplacement();
  vkFileReplacement(const vkFileReplacement&) = delete;
  vkFileReplacement& operator=(const vkFileReplacement&) = delete;

  // Where the writer writes (program text); empty when no new file could be
  // made (the save then fails and the target stays as it was).
  const std::string& path() const { return path_; }
  // Puts the written file in the target's place: true on success. A file
  // that cannot be moved there is removed and the old one stays. When the
  // old file was one the player keeps locked, the new one keeps its lock.
  bool Commit();
  // Removes what was written; the target stays as it was.
  void Abandon();

 private:
  std::string path_;      // where the writer writes, program text
  std::string fsPath_;    // the same as the file system names it
  std::string fsTarget_;  // the target, when writing beside it
  int lockFd_ = -1;       // holds the new file's lock
  bool inPlace_ = false;  // a device, written where it is
  bool done_ = false;
};

// The hidden name of a new file beside [name] (a file-system name without
// folder) begins with this: a dot, the name or as much of its beginning as
// leaves room for the rest, and ".vk-". The owner's process id, a dash and
// six letters follow.
std::string vkosHiddenPrefix(const std::string& name);
