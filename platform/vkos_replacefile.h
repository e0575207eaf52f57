// Whole files written safely: every writer of a whole file (pictures, anims,
// compressed files, copies) writes into a new file beside its target and
// moves it over the target only once everything was written and closed, so
// a failed save leaves no half-written file and the old file as it was.
#pragma once

#include <string>

class vkFileReplacement {
 public:
  // Prepares a save to [target] (program text): a new file in the target's
  // folder, or the target itself when it is there but not a regular file
  // (a device such as /dev/null) or when no new file can be made beside it.
  // A symbolic link is followed, so that the file it names is replaced.
  explicit vkFileReplacement(const char* target);
  // Removes what was written unless Commit succeeded.
  ~vkFileReplacement();
  vkFileReplacement(const vkFileReplacement&) = delete;
  vkFileReplacement& operator=(const vkFileReplacement&) = delete;

  // Where the writer writes (program text); empty when the target's name
  // has no file-system form.
  const std::string& path() const { return path_; }
  // Puts the written file in the target's place: true on success. A regular
  // file that cannot be moved there is removed and the old one stays.
  bool Commit();
  // Removes what was written; the target stays as it was.
  void Abandon();

 private:
  std::string path_;      // where the writer writes, program text
  std::string fsPath_;    // the same as the file system names it
  std::string fsTarget_;  // the target, when writing beside it
  bool regular_ = true;   // a file that may be removed after a failure
  bool done_ = false;
};
