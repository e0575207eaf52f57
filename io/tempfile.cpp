// Owned temporary files: created atomically with a unique name and deleted by
// their owner, so an error or an exception never leaves one behind; the
// process id in the name and a shared lock let a later start clear up after
// a process that was killed.
#include "io/tempfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/vkos_files.h"

namespace {

constexpr char kPrefix[] = "vellumark-";

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Opens [fsPath] and takes a shared lock on it: the descriptor, or -1.
int OpenLocked(const std::string& fsPath) {
  const int fd = open(fsPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The process id in a temporary file's [name] ("vellumark-PID-..." or the
// hidden ".vellumark-PID-..." of a file being written in its place), or 0.
pid_t OwnerOf(const char* name) {
  if (*name == '.') name++;
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return 0;
  const char* p = name + sizeof kPrefix - 1;
  char* end = nullptr;
  const long pid = std::strtol(p, &end, 10);
  return end != p && *end == '-' && pid > 0 ? pid_t(pid) : 0;
}

}  // namespace

vkTempFile::vkTempFile(vkTempFile&& other) noexcept
    : path_(std::move(other.path_)), fsPath_(std::move(other.fsPath_)), lockFd_(other.lockFd_) {
  other.path_.clear();
  other.fsPath_.clear();
  other.lockFd_ = -1;
}

vkTempFile& vkTempFile::operator=(vkTempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    fsPath_ = std::move(other.fsPath_);
    lockFd_ = other.lockFd_;
    other.path_.clear();
    other.fsPath_.clear();
    other.lockFd_ = -1;
  }
  return *this;
}

vkTempFile vkTempFile::Create(const char* suffix) {
  vkTempFile temp;
  std::string pattern = TempFolder() + "/" + kPrefix + std::to_string(getpid()) + "-XXXXXX";
  std::string fsSuffix = vkosLatin1ToUtf8(suffix);
  pattern += fsSuffix;
  const int made = mkostemps(pattern.data(), static_cast<int>(fsSuffix.size()), O_CLOEXEC);
  if (made < 0) return temp;
  close(made);
  // The lock is held through a descriptor that only reads: a program
  // extracted into the file can still be run.
  const int fd = OpenLocked(pattern);
  if (fd < 0) {
    unlink(pattern.c_str());
    return temp;
  }
  std::optional<std::string> text = vkosUtf8ToLatin1(pattern.c_str());
  if (!text) {
    close(fd);
    unlink(pattern.c_str());
    return temp;
  }
  temp.fsPath_ = pattern;
  temp.path_ = *text;
  temp.lockFd_ = fd;
  return temp;
}

void vkTempFile::Relock() {
  if (fsPath_.empty()) return;
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = OpenLocked(fsPath_);
}

void vkTempFile::Remove() {
  if (!fsPath_.empty()) unlink(fsPath_.c_str());
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
  fsPath_.clear();
  path_.clear();
}

void vkTempFile::RemoveStale() {
  const std::string folder = TempFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const pid_t owner = OwnerOf(e->d_name);
    // Only a process that is gone for certain: one that runs, or that we
    // may not ask about, keeps its files.
    if (owner == 0 || owner == getpid() || kill(owner, 0) == 0 || errno != ESRCH) continue;
    const std::string path = folder + "/" + e->d_name;
    struct stat st{};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A lock held elsewhere (a process of another pid namespace) keeps it.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
  }
  closedir(dir);
}
