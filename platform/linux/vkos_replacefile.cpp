// Saves through a new file in the target's folder (so that the final rename
// stays on one file system): an unnamed one (O_TMPFILE) that the writer
// opens through /proc and that gets a hidden name just before it is renamed
// over the target, or, where the file system has no unnamed files, a file
// made with O_EXCL under that hidden name. Every hidden name is recorded in
// the player's own folder while it lives, so that what a killed save leaves
// is found without reading the target's folder.
#include "platform/vkos_replacefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/vkos_filelocks.h"
#include "platform/vkos_files.h"
#include "platform/vkos_playerfolder.h"

namespace {

// Room that a hidden name takes beyond the part of the target's name: the
// dot in front, ".vk-", ten digits of process id, a dash, six letters.
constexpr size_t kHiddenExtra = 1 + 4 + 10 + 1 + 6;

// Whether a writer can open an unnamed file by the path of its descriptor.
bool ProcThere() {
  static const bool there = access("/proc/self/fd", X_OK) == 0;
  return there;
}

}  // namespace

std::string vkosHiddenPrefix(const std::string& name) {
  size_t keep = std::min(name.size(), size_t(NAME_MAX) - kHiddenExtra);
  // Cut between characters, never inside one.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) keep--;
  return "." + name.substr(0, keep) + ".vk-";
}

vkFileReplacement::vkFileReplacement(const char* target, NewFile newFile) {
  std::string fsTarget = vkosToFileSystemPath(target);
  if (fsTarget.empty()) return;
  struct stat st{};
  const bool exists = stat(fsTarget.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    path_ = target, inPlace_ = true;
    return;
  }
  struct stat link{};
  if (exists && lstat(fsTarget.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(fsTarget.c_str(), resolved)) fsTarget = resolved;
  }
  const size_t slash = fsTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : fsTarget.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? fsTarget : fsTarget.substr(slash + 1);
  const std::string before = folder + vkosHiddenPrefix(name) + std::to_string(getpid()) + "-";

  int fd = -1;
  std::string hidden;
  if (newFile == NewFile::kUnnamedWherePossible && ProcThere()) {
    fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    // Any other error (no descriptor, a folder that may not be written) ends
    // the save here, as it would end the named file's.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
    if (fd >= 0) flock(fd, LOCK_SH | LOCK_NB);
  }
  if (fd < 0) {
    fd = vkosCreateLockedFile(before, "", 0666, &hidden);
    if (fd < 0) return;
  }
  struct stat made{};
  fstat(fd, &made);
  device_ = made.st_dev, inode_ = made.st_ino, fd_ = fd, fsTarget_ = fsTarget, fsBefore_ = before;
  if (!hidden.empty()) {
    fsHidden_ = hidden;
    recorded_ = vkosRecordHiddenFile(device_, inode_, hidden);
  }
  if (exists) fchmod(fd, st.st_mode & 07777);
  if (hidden.empty()) {
    path_ = "/proc/self/fd/" + std::to_string(fd);
    return;
  }
  std::optional<std::string> text = vkosUtf8ToLatin1(hidden.c_str());
  if (!text) {
    Abandon();
    return;
  }
  path_ = *text;
}

vkFileReplacement::~vkFileReplacement() { Abandon(); }

bool vkFileReplacement::NameUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    const std::string candidate = fsBefore_ + vkosUniqueLetters(attempt);
    // Recorded before it has the name: a save killed in between leaves a
    // record of a file that never was, which harms nothing.
    recorded_ = vkosRecordHiddenFile(device_, inode_, candidate);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fsHidden_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  Forget();
  return false;
}

void vkFileReplacement::Forget() {
  if (recorded_) vkosForgetHiddenFile(device_, inode_);
  recorded_ = false;
}

bool vkFileReplacement::Commit() {
  if (done_ || path_.empty()) return false;
  if (inPlace_) return done_ = true;
  if (fsHidden_.empty() && !NameUnnamed()) {
    Abandon();
    return false;
  }
  if (rename(fsHidden_.c_str(), fsTarget_.c_str()) != 0) {
    Abandon();
    return false;
  }
  Forget();
  close(fd_);
  fd_ = -1;
  return done_ = true;
}

void vkFileReplacement::Abandon() {
  if (!done_ && !inPlace_ && !fsHidden_.empty()) unlink(fsHidden_.c_str());
  Forget();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  done_ = true;
}
