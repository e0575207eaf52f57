// Folders walked by descriptors on POSIX: openat with O_NOFOLLOW and a check
// of device and inode against the listing before a folder is entered,
// unlinkat, mkdirat and fstatat relative to the folder held, and protection
// changes through a descriptor opened without following a link.
#include "platform/vkos_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/errorcodes.h"

namespace {

vkOSFileId IdOf(const struct stat& st) { return vkOSFileId{st.st_dev, st.st_ino}; }

// Describes [fsName] of the folder [fd] into [entry]: false when it is gone.
bool Describe(int fd, const char* fsName, vkOSEntry* entry) {
  struct stat st{};
  if (fstatat(fd, fsName, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  entry->fsName = fsName;
  entry->id = IdOf(st);
  const bool link = S_ISLNK(st.st_mode);
  if (link) fstatat(fd, fsName, &st, 0);  // a dangling link keeps its own description
  entry->regular = S_ISREG(st.st_mode);
  vkosStatToFileInfo(st, &entry->info);
  entry->info.isLink = link ? 1 : 0;
  std::optional<std::string> text = vkosUtf8ToLatin1(fsName);
  entry->info.name = text ? *text : std::string(fsName);
  return true;
}

// Opens [fsName] of [fd] for reading, following a link: a regular file only.
int OpenRegular(int fd, const char* fsName, vkFileInfo* info, vkOSFileId* id) {
  // O_NONBLOCK keeps a name swapped for a FIFO from hanging the walk.
  const int file = openat(fd, fsName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) return -1;
  struct stat st{};
  if (fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(file);
    return -1;
  }
  vkosStatToFileInfo(st, info);
  *id = IdOf(st);
  return file;
}

}  // namespace

vkOSFolder::~vkOSFolder() {
  if (fd_ >= 0) close(fd_);
}

vkOSFolder& vkOSFolder::operator=(vkOSFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

vkOSFolder vkosOpenFolder(const char* path) {
  const std::string fsPath = vkosToFileSystemPath(*path ? path : ".");
  if (fsPath.empty()) return vkOSFolder();
  return vkOSFolder(open(fsPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

vkOSFolder vkosOpenFolderOf(const char* path, std::string* fsName) {
  const std::string fsPath = vkosToFileSystemPath(path);
  const size_t slash = fsPath.rfind('/');
  if (fsPath.empty() || slash + 1 == fsPath.size()) return vkOSFolder();
  *fsName = slash == std::string::npos ? fsPath : fsPath.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fsPath.substr(0, slash);
  return vkOSFolder(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool vkosExamineFolder(const vkOSFolder& folder, vkFileInfo* info, vkOSFileId* id) {
  struct stat st{};
  if (fstat(folder.fd(), &st) != 0) return false;
  vkosStatToFileInfo(st, info);
  *id = IdOf(st);
  return true;
}

bool vkosListFolder(const vkOSFolder& folder, std::vector<vkOSEntry>* entries) {
  const int copy = fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return false;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return false;
  }
  rewinddir(dir);
  vkOSEntry entry;
  while (const dirent* e = readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    if (Describe(folder.fd(), e->d_name, &entry)) entries->push_back(entry);  // a name gone meanwhile is left out
  }
  closedir(dir);
  return true;
}

bool vkosExamineEntry(const vkOSFolder& folder, const std::string& fsName, vkOSEntry* entry) {
  return Describe(folder.fd(), fsName.c_str(), entry);
}

vkOSFolder vkosOpenSubfolder(const vkOSFolder& folder, const vkOSEntry& entry) {
  vkOSFolder sub(openat(folder.fd(), entry.fsName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st{};
  if (!sub.valid() || fstat(sub.fd(), &st) != 0 || IdOf(st) != entry.id) return vkOSFolder();
  return sub;
}

vkOSFolder vkosMakeSubfolder(const vkOSFolder& folder, const std::string& fsName, bool* made) {
  *made = mkdirat(folder.fd(), fsName.c_str(), 0700) == 0;
  if (!*made && errno != EEXIST) return vkOSFolder();
  vkOSFolder sub(openat(folder.fd(), fsName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // What the name holds now is the folder made only while it is this user's
  // and no one else's; an unusual umask may have taken the user's own bits.
  struct stat st{};
  if (*made && (!sub.valid() || fstat(sub.fd(), &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
                ((st.st_mode & 0700) != 0700 && fchmod(sub.fd(), 0700) != 0)))
    *made = false;
  return sub;
}

vkErrorCode vkosRemoveEntry(const vkOSFolder& folder, const vkOSEntry& entry) {
  const int flags = entry.info.isDirectory && !entry.info.isLink ? AT_REMOVEDIR : 0;
  // A name someone else removed meanwhile is gone as it should be.
  return unlinkat(folder.fd(), entry.fsName.c_str(), flags) == 0 || errno == ENOENT ? 0 : kErrDeleteFile;
}

vkErrorCode vkosSetOwnerWrite(const vkOSFolder& folder, const vkOSEntry& entry, bool on) {
  // A descriptor that only names the file: it opens whatever the file's own
  // bits, and never a link's target.
  const int named = openat(folder.fd(), entry.fsName.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (named < 0) return kErrSetAttributes;
  struct stat st{};
  bool ok = fstat(named, &st) == 0 && S_ISREG(st.st_mode) && IdOf(st) == entry.id;
  const mode_t mode = on ? (st.st_mode & 07777) | S_IWUSR : st.st_mode & 07777 & ~S_IWUSR;
  if (ok) {
    // Such a descriptor takes no fchmod; its name under /proc does, and is
    // the file it holds.
    const std::string held = "/proc/self/fd/" + std::to_string(named);
    ok = chmod(held.c_str(), mode) == 0;
    if (!ok && errno == ENOENT) {  // no /proc: a readable file is changed through a descriptor that reads it
      const int readable = openat(folder.fd(), entry.fsName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      ok = readable >= 0 && fstat(readable, &st) == 0 && IdOf(st) == entry.id && fchmod(readable, mode) == 0;
      if (readable >= 0) close(readable);
    }
  }
  close(named);
  return ok ? 0 : kErrSetAttributes;
}

int vkosCreateFileIn(const vkOSFolder& folder, const std::string& fsName) {
  const int fd = openat(folder.fd(), fsName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // An unusual umask may have taken the owner's own bits away.
  struct stat st{};
  if (fd >= 0 && fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600) fchmod(fd, 0600);
  return fd;
}

void vkosRemoveName(const vkOSFolder& folder, const std::string& fsName) { unlinkat(folder.fd(), fsName.c_str(), 0); }

int vkosOpenFileIn(const vkOSFolder& folder, const std::string& fsName, vkFileInfo* info, vkOSFileId* id) {
  return OpenRegular(folder.fd(), fsName.c_str(), info, id);
}

int vkosOpenFile(const char* path, vkFileInfo* info, vkOSFileId* id) {
  const std::string fsPath = vkosToFileSystemPath(path);
  return fsPath.empty() ? -1 : OpenRegular(AT_FDCWD, fsPath.c_str(), info, id);
}

vkErrorCode vkosSetDescriptorDate(int fd, int64_t accessTime, int64_t modifyTime) {
  struct timespec times[2] = {};
  times[0].tv_sec = static_cast<time_t>(accessTime);
  times[1].tv_sec = static_cast<time_t>(modifyTime);
  return futimens(fd, times) == 0 ? 0 : kErrSetDate;
}
