// Locked files of a running player: made with O_EXCL and locked at once
// through a read-only descriptor (so that a program written into such a file
// can still be run), removed by a clean-up only when it wins an exclusive
// lock, and kept locked across a save that replaces them.
#include "platform/vkos_filelocks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <list>
#include <mutex>

struct vkKeptLock::Held {
  int fd;
  dev_t device;
  ino_t inode;
};

namespace {

std::mutex gKeptMutex;
std::list<vkKeptLock::Held> gKept;  // every kept lock of the process

// Six letters that differ from call to call and process to process.
std::string RandomLetters(unsigned attempt) {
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

}  // namespace

int vkosCreateLockedFile(const std::string& before, const std::string& after, mode_t mode, std::string* fsPath) {
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    const std::string candidate = before + RandomLetters(attempt) + after;
    const int fd = open(candidate.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // A clean-up that found the file before the lock holds it exclusively
    // now (and removes it), or has removed it already: not ours any more.
    // A file system without locks leaves the file unlocked, and a clean-up
    // cannot lock it either.
    struct stat st{};
    if ((flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);
      continue;
    }
    *fsPath = candidate;
    return fd;
  }
  errno = EEXIST;
  return -1;
}

bool vkosRemoveUnlockedFile(const std::string& fsPath) {
  struct stat st{};
  if (lstat(fsPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) return false;
  const int fd = open(fsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool removed = false;
  struct stat held{}, now{};
  // Under the exclusive lock the name must still be the file that was
  // locked: another clean-up may have removed it and a new file taken it.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && held.st_nlink > 0 &&
      lstat(fsPath.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
    removed = unlink(fsPath.c_str()) == 0;
  close(fd);
  return removed;
}

vkKeptLock::vkKeptLock(int fd) {
  struct stat st{};
  fstat(fd, &st);
  std::lock_guard lock(gKeptMutex);
  held_ = &gKept.emplace_back(Held{fd, st.st_dev, st.st_ino});
}

vkKeptLock& vkKeptLock::operator=(vkKeptLock&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = other.held_;
    other.held_ = nullptr;
  }
  return *this;
}

void vkKeptLock::Release() {
  if (!held_) return;
  std::lock_guard lock(gKeptMutex);
  close(held_->fd);
  gKept.remove_if([this](const Held& h) { return &h == held_; });
  held_ = nullptr;
}

bool vkosPassLock(dev_t device, ino_t inode, int fd) {
  std::lock_guard lock(gKeptMutex);
  for (vkKeptLock::Held& h : gKept) {
    if (h.device != device || h.inode != inode) continue;
    struct stat st{};
    if (fstat(fd, &st) != 0) return false;
    close(h.fd);
    h = vkKeptLock::Held{fd, st.st_dev, st.st_ino};
    return true;
  }
  return false;
}
