// Files a running player keeps for itself (its temporary files, the new file
// of a save in progress) carry a shared lock (flock) for as long as they
// live. A player that clears up after players killed outright removes only
// files that nobody holds locked, so it never takes the file of a player it
// cannot see, such as one in another pid namespace on the same folder.
#pragma once

#include <sys/types.h>

#include <string>

// Makes a new file named [before] + six random letters + [after] (file-system
// names; O_EXCL, permission bits [mode] under the umask) and locks it. The
// descriptor, read-only and holding the lock, or -1 with errno set; [fsPath]
// gets the name. A name taken meanwhile, or a new file that a clean-up took
// away before it was locked, is tried again under another name.
int vkosCreateLockedFile(const std::string& before, const std::string& after, mode_t mode, std::string* fsPath);

// Removes [fsPath] when it is a regular file of this user that no process
// holds locked: true when it was removed.
bool vkosRemoveUnlockedFile(const std::string& fsPath);

// The lock held on a file the player keeps under its name for a while. When
// a save replaces the file, the lock of the new file comes here
// (vkosPassLock), so the name is never left unlocked.
class vkKeptLock {
 public:
  vkKeptLock() = default;
  // Holds [fd], open on the file and holding a shared lock on it.
  explicit vkKeptLock(int fd);
  ~vkKeptLock() { Release(); }
  vkKeptLock(vkKeptLock&& other) noexcept : held_(other.held_) { other.held_ = nullptr; }
  vkKeptLock& operator=(vkKeptLock&& other) noexcept;
  vkKeptLock(const vkKeptLock&) = delete;
  vkKeptLock& operator=(const vkKeptLock&) = delete;

  bool held() const { return held_ != nullptr; }
  // Closes the descriptor: the file is unlocked.
  void Release();

  struct Held;

 private:
  Held* held_ = nullptr;
};

// A save put a new file, locked through [fd], in the place of the file
// [device]/[inode]. When that file had a kept lock, the lock now holds [fd]
// (which it closes in time) and true is returned; otherwise false, and [fd]
// stays the caller's.
bool vkosPassLock(dev_t device, ino_t inode, int fd);
