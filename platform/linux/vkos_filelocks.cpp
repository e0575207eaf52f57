// Locked files of a running player: made with O_EXCL and locked at once
// through a read-only descriptor (so that a program written into such a file
// can still be run), and removed by a clean-up only when it is the file that
// was recorded and the clean-up wins an exclusive lock on it.
#include "platform/vkos_filelocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

std::string vkosUniqueLetters(unsigned attempt) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint64_t v = 0;
  if (getrandom(&v, sizeof v, GRND_NONBLOCK) != ssize_t(sizeof v)) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    v = uint64_t(now.tv_nsec) * 2654435761u ^ uint64_t(getpid()) << 20 ^ uint64_t(attempt) * 40503u;
  }
  std::string s;
  for (int i = 0; i < 6; i++, v /= 62) s += kLetters[v % 62];
  return s;
}

int vkosCreateLockedFile(const std::string& before, const std::string& after, mode_t mode, std::string* fsPath,
                         int access) {
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    const std::string candidate = before + vkosUniqueLetters(attempt) + after;
    const int fd = open(candidate.c_str(), (access & O_ACCMODE) | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // A file system without locks leaves the file unlocked; a clean-up
    // cannot lock it either, and removes only what it recorded.
    flock(fd, LOCK_SH | LOCK_NB);
    *fsPath = candidate;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool vkosRemoveUnlockedFile(const std::string& fsPath, dev_t device, ino_t inode, bool anyOwner) {
  struct stat st{};
  if (lstat(fsPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (!anyOwner && st.st_uid != getuid()) ||
      st.st_dev != device || st.st_ino != inode)
    return false;
  const int fd = open(fsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held{}, now{};
  // Under the exclusive lock the name must still be the file that was
  // recorded: another clean-up may have removed it and a new file taken it.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && held.st_nlink > 0 && held.st_dev == device &&
      held.st_ino == inode && lstat(fsPath.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode)
    removed = unlink(fsPath.c_str()) == 0;
  close(fd);
  return removed;
}
