// Temporary files the player makes for itself (an unpacked applet, a linked
// file extracted for a program, a script's temporary file name): a unique
// name made with mkstemps, and an owner that deletes the file when it goes
// away, on every exit path. A process killed outright cannot delete its
// files, so each name carries the process id and the owner holds a shared
// lock on the file: the next start removes the files of processes that are
// gone, and never a file some process still holds.
#pragma once

#include <string>

class vkTempFile {
 public:
  vkTempFile() = default;
  ~vkTempFile() { Remove(); }
  vkTempFile(vkTempFile&& other) noexcept;
  vkTempFile& operator=(vkTempFile&& other) noexcept;
  vkTempFile(const vkTempFile&) = delete;
  vkTempFile& operator=(const vkTempFile&) = delete;

  // Makes a new empty file in $TMPDIR (or /tmp) whose name ends in [suffix]
  // (for example ".png", so the file keeps its type). Check valid().
  static vkTempFile Create(const char* suffix = "");

  // Removes the temporary files that processes which are gone left behind:
  // files of this user named for a process id that no longer runs, which
  // no process holds locked.
  static void RemoveStale();

  bool valid() const { return !fsPath_.empty(); }
  // The file's path as program text (ISO 8859-1), for the file layer.
  const std::string& path() const { return path_; }
  // Takes the lock again on the file now at the path, after a writer put a
  // new file in its place.
  void Relock();
  // Deletes the file now; the owner then holds nothing.
  void Remove();

 private:
  std::string path_;    // ISO 8859-1
  std::string fsPath_;  // as the file system names it
  int lockFd_ = -1;     // open on the file, holding a shared lock
};
