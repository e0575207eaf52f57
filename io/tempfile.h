// Temporary files the player makes for itself (an unpacked applet, a linked
// file extracted for a program, a script's temporary file name): a unique
// name, and an owner that deletes the file when it goes away, on every exit
// path. A process killed outright cannot delete its files, so each name
// carries the process id and the owner holds a shared lock on the file for
// as long as it lives, also after a save put a new file in its place: the
// next start removes the files that no process holds, and never one that a
// process still holds, whether or not this process can see that one.
#pragma once

#include <string>

#include "platform/vkos_filelocks.h"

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
  // files of this user with a temporary file's name (or the hidden name of
  // a save into one) that no process holds locked.
  static void RemoveStale();

  bool valid() const { return !fsPath_.empty(); }
  // The file's path as program text (ISO 8859-1), for the file layer.
  const std::string& path() const { return path_; }
  // Deletes the file now; the owner then holds nothing.
  void Remove();

 private:
  std::string path_;    // ISO 8859-1
  std::string fsPath_;  // as the file system names it
  vkKeptLock lock_;     // passed on to a new file that a save puts here
};
