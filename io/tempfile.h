// Temporary files the player makes for itself (an unpacked applet, a linked
// file extracted for a program, a script's temporary file name): a unique
// name in the player's own folder, and an owner that deletes the file when
// it goes away. Whatever becomes of the name meanwhile (a script deletes the
// file and makes it again, a save puts a new file in its place), what the
// folder holds stays until the player's exit removes the folder, on every
// exit path; a start removes the folders of players killed outright.
#pragma once

#include <sys/types.h>

#include <string>

#include "base/errorcodes.h"

class vkTempFile {
 public:
  vkTempFile() = default;
  ~vkTempFile() { Remove(); }
  vkTempFile(vkTempFile&& other) noexcept;
  vkTempFile& operator=(vkTempFile&& other) noexcept;
  vkTempFile(const vkTempFile&) = delete;
  vkTempFile& operator=(const vkTempFile&) = delete;

  // Makes a new empty file in the player's folder whose name ends in
  // [suffix] (for example ".png", so the file keeps its type). Check valid().
  static vkTempFile Create(const char* suffix = "");
  // As Create, into [out]; the error when none can be made, with its error
  // text set: 1084 naming the folder when no temporary folder can be made
  // anywhere, 1052 naming the file when the folder cannot take it.
  static vkErrorCode Make(const char* suffix, vkTempFile* out);

  // Removes the folders that players which are gone left in $TMPDIR and in
  // the system's temporary folder, and never one that a running player holds.
  static void RemoveStale();

  bool valid() const { return !fsPath_.empty(); }
  // The file's path as program text (ISO 8859-1), for the file layer.
  const std::string& path() const { return path_; }
  // Deletes the file now; the owner then holds nothing.
  void Remove();
  // Whether the name still stands for the file that was made for it, rather
  // than for nothing or another file put there since (the folder too may
  // have been put in another's place).
  bool StillMade() const;

 private:
  std::string path_;    // ISO 8859-1
  std::string fsPath_;  // as the file system names it
  dev_t device_ = 0;    // the file made
  ino_t inode_ = 0;
};
