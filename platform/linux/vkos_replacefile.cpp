// Saves through a new file beside the target: made with O_EXCL under a
// hidden name in the target's folder (so that the final rename stays on one
// file system), locked while it lives, given the old file's permission bits,
// and renamed over the target only when the writer is done.
#include "platform/vkos_replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/vkos_filelocks.h"
#include "platform/vkos_files.h"

namespace {

// Room that a hidden name takes beyond the part of the target's name: the
// dot in front, ".vk-", ten digits of process id, a dash, six letters.
constexpr size_t kHiddenExtra = 1 + 4 + 10 + 1 + 6;

// Whether [name] is the hidden name of a save's new file: a dot, a name,
// ".vk-", the owner's process id, a dash and six letters.
bool IsHiddenName(const char* name) {
  if (name[0] != '.') return false;
  const char* tag = std::strstr(name + 1, ".vk-");
  if (!tag || tag == name + 1) return false;
  while (const char* later = std::strstr(tag + 1, ".vk-")) tag = later;
  const char* digits = tag + 4;
  const char* p = digits;
  while (*p >= '0' && *p <= '9') p++;
  return p != digits && p - digits <= 10 && *p == '-' && std::strlen(p + 1) == 6;
}

// Removes the new files of saves into [folder] that nobody holds locked any
// more: their owners are gone. The folder is read once, and only files with
// a hidden save's name are looked at more closely.
void RemoveAbandoned(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    if (IsHiddenName(e->d_name)) vkosRemoveUnlockedFile(folder + e->d_name);
  }
  closedir(dir);
}

}  // namespace

std::string vkosHiddenPrefix(const std::string& name) {
  size_t keep = std::min(name.size(), size_t(NAME_MAX) - kHiddenExtra);
  // Cut between characters, never inside one.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) keep--;
  return "." + name.substr(0, keep) + ".vk-";
}

vkFileReplacement::vkFileReplacement(const char* target) {
  std::string fsTarget = vkosToFileSystemPath(target);
  if (fsTarget.empty()) return;
  struct stat st{};
  const bool exists = stat(fsTarget.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    path_ = target, fsPath_ = fsTarget, inPlace_ = true;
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
  const std::string prefix = vkosHiddenPrefix(name);
  RemoveAbandoned(folder);
  std::string hidden;
  const int fd = vkosCreateLockedFile(folder + prefix + std::to_string(getpid()) + "-", "", 0666, &hidden);
  if (fd < 0) return;
  if (exists) fchmod(fd, st.st_mode & 07777);
  std::optional<std::string> text = vkosUtf8ToLatin1(hidden.c_str());
  if (!text) {
    unlink(hidden.c_str());
    close(fd);
    return;
  }
  path_ = *text, fsPath_ = hidden, fsTarget_ = fsTarget, lockFd_ = fd;
}

vkFileReplacement::~vkFileReplacement() { Abandon(); }

bool vkFileReplacement::Commit() {
  if (done_ || fsPath_.empty()) return false;
  if (inPlace_) return done_ = true;
  struct stat old{};
  const bool hadOld = lstat(fsTarget_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (rename(fsPath_.c_str(), fsTarget_.c_str()) != 0) {
    Abandon();
    return false;
  }
  if (hadOld && vkosPassLock(old.st_dev, old.st_ino, lockFd_)) lockFd_ = -1;
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
  return done_ = true;
}

void vkFileReplacement::Abandon() {
  if (!done_ && !inPlace_ && !fsPath_.empty()) unlink(fsPath_.c_str());
  if (lockFd_ >= 0) close(lockFd_);
  lockFd_ = -1;
  done_ = true;
}
