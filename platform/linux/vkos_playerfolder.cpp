// A player's own folder: mkdtemp, a shared flock on the folder's descriptor
// for the whole run and a marker file made under the lock. The clean-up
// reads the temporary folder once, and takes a folder only when it wins the
// exclusive lock and finds the marker under it; everything inside is removed
// through descriptors, never following a symbolic link.
#include "platform/vkos_playerfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/vkos_filelocks.h"

namespace {

constexpr std::string_view kPrefix = "vellumark-";
constexpr char kMarker[] = ".vellumark-player";  // made after the lock: the proof that a player made the folder
constexpr std::string_view kRecordPrefix = ".save-";  // + device + "-" + inode, a symbolic link to the file's path
constexpr int kMaxDepth = 16;  // folders a script made inside, removed this deep

struct PlayerFolder {
  std::mutex mutex;
  pid_t owner = 0;  // the process that made it
  int fd = -1;      // holds the shared lock
  std::string path;
};

PlayerFolder& Folder() {
  static PlayerFolder* const folder = new PlayerFolder;  // never freed: in use until the very end
  return *folder;
}

std::string TempRoot() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Whether [name] is a player folder's: the prefix and mkdtemp's six letters.
bool IsFolderName(const char* name) {
  if (std::strncmp(name, kPrefix.data(), kPrefix.size()) != 0) return false;
  const char* p = name + kPrefix.size();
  int n = 0;
  for (; p[n]; n++) {
    const char c = p[n];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return n == 6;
}

// The names in the folder [fd], but "." and "..".
std::vector<std::string> Names(int fd) {
  std::vector<std::string> names;
  const int copy = dup(fd);
  if (copy < 0) return names;
  DIR* dir = fdopendir(copy);
  if (!dir) {
    close(copy);
    return names;
  }
  rewinddir(dir);
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  closedir(dir);
  return names;
}

// Removes the files that the records in the folder [fd] name, when each is
// still the recorded file and [mine] (this process made it and may hold
// its lock) or nobody holds it locked.
void RemoveRecordedFiles(int fd, bool mine) {
  for (const std::string& name : Names(fd)) {
    if (name.compare(0, kRecordPrefix.size(), kRecordPrefix) != 0) continue;
    unsigned long long device = 0, inode = 0;
    char end = 0;
    if (std::sscanf(name.c_str() + kRecordPrefix.size(), "%llu-%llu%c", &device, &inode, &end) != 2) continue;
    char target[PATH_MAX];
    const ssize_t length = readlinkat(fd, name.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    struct stat st{};
    if (mine) {
      if (lstat(target, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_t(device) && st.st_ino == ino_t(inode))
        unlink(target);
    } else {
      vkosRemoveUnlockedFile(target, dev_t(device), ino_t(inode));
    }
  }
}

// Removes everything in the folder [fd] but [keep], without following
// symbolic links, and folders inside down to [depth] levels.
void RemoveContents(int fd, int depth, const char* keep) {
  for (const std::string& name : Names(fd)) {
    if (keep && name == keep) continue;
    if (unlinkat(fd, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM) || depth == 0) continue;
    const int inner = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (inner < 0) continue;
    RemoveContents(inner, depth - 1, nullptr);
    close(inner);
    unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// Removes the player folder [fd], named [name] in the folder [parent] (a
// descriptor or AT_FDCWD): the files its records name, its contents, the
// marker last and the folder itself.
void RemoveFolder(int parent, const char* name, int fd, bool mine) {
  RemoveRecordedFiles(fd, mine);
  RemoveContents(fd, kMaxDepth, kMarker);
  unlinkat(fd, kMarker, 0);
  unlinkat(parent, name, AT_REMOVEDIR);
}

void RemoveOwnFolder() {
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  if (f.fd < 0 || f.owner != getpid()) return;  // a forked child leaves its parent's folder
  RemoveFolder(AT_FDCWD, f.path.c_str(), f.fd, true);
  close(f.fd);
  f.fd = -1;
  f.path.clear();
}

// Makes the folder of this process unless it has one; with [f]'s mutex
// held. False when it cannot be made.
bool MakeFolder(PlayerFolder& f) {
  const pid_t self = getpid();
  if (f.fd >= 0 && f.owner == self) return true;
  if (f.fd >= 0) close(f.fd);  // the parent's, whose lock its own descriptor keeps
  f.fd = -1;
  f.path.clear();
  static const bool registered = std::atexit(RemoveOwnFolder) == 0;
  if (!registered) return false;
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string path = TempRoot() + "/" + std::string(kPrefix) + "XXXXXX";
    if (!mkdtemp(path.data())) return false;
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      rmdir(path.c_str());
      return false;
    }
    // A clean-up that holds the lock leaves a folder without a marker alone;
    // one that took it before the lock was ours has removed it.
    struct stat st{};
    if ((flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);
      rmdir(path.c_str());
      continue;
    }
    const int marker = openat(fd, kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    char* absolute = marker >= 0 ? realpath(path.c_str(), nullptr) : nullptr;
    if (marker >= 0) close(marker);
    if (!absolute) {
      unlinkat(fd, kMarker, 0);
      close(fd);
      rmdir(path.c_str());
      return false;
    }
    f.path = absolute;
    std::free(absolute);
    f.fd = fd;
    f.owner = self;
    return true;
  }
  return false;
}

std::string RecordName(dev_t device, ino_t inode) {
  return std::string(kRecordPrefix) + std::to_string(static_cast<unsigned long long>(device)) + "-" +
         std::to_string(static_cast<unsigned long long>(inode));
}

}  // namespace

std::string vkosPlayerFolder() {
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  return MakeFolder(f) ? f.path : std::string();
}

bool vkosRecordHiddenFile(dev_t device, ino_t inode, const std::string& fsPath) {
  std::string absolute = fsPath;
  if (absolute.empty() || absolute[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return false;
    absolute = std::string(cwd) + "/" + fsPath;
    std::free(cwd);
  }
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  if (!MakeFolder(f)) return false;
  const std::string name = RecordName(device, inode);
  if (symlinkat(absolute.c_str(), f.fd, name.c_str()) == 0) return true;
  // The record of a file of the same number whose save ended is replaced.
  return errno == EEXIST && unlinkat(f.fd, name.c_str(), 0) == 0 &&
         symlinkat(absolute.c_str(), f.fd, name.c_str()) == 0;
}

void vkosForgetHiddenFile(dev_t device, ino_t inode) {
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  if (f.fd >= 0 && f.owner == getpid()) unlinkat(f.fd, RecordName(device, inode).c_str(), 0);
}

void vkosRemoveStalePlayerFolders() {
  DIR* dir = opendir(TempRoot().c_str());
  if (!dir) return;
  const int parent = dirfd(dir);
  std::vector<std::string> candidates;
  while (const dirent* e = readdir(dir)) {
    if ((e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) && IsFolderName(e->d_name)) candidates.emplace_back(e->d_name);
  }
  for (const std::string& name : candidates) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // Under the exclusive lock: still the folder that was opened, this
    // user's, and marked by a player.
    struct stat st{}, named{}, marker{};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstat(fd, &st) == 0 && st.st_nlink > 0 && fstatat(parent, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino &&
        fstatat(fd, kMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode) &&
        marker.st_uid == getuid())
      RemoveFolder(parent, name.c_str(), fd, false);
    close(fd);
  }
  closedir(dir);
}
