// A player's own folder. It is made under a name of its own shape that only
// a player gives (".vellumark-" and six letters, by mkdtemp), locked with a
// shared flock for the whole run, marked by a file made under the lock and
// only then renamed to "vellumark-" and the same letters; at the end it gets
// that first name back before it is emptied, and loses its marker only when
// nothing else is left in it. A player killed at any step therefore leaves
// either a marked folder or an empty one under the first name, and a start
// takes exactly those (its own user's, whose exclusive lock it wins). The
// clean-up reads the temporary folder once; everything inside is removed
// through descriptors, folder by folder without recursion, never following
// a symbolic link.
#include "platform/vkos_playerfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/trustedfile.h"
#include "platform/vkos_filelocks.h"
#include "platform/vkos_files.h"

namespace {

constexpr std::string_view kPrefix = "vellumark-";
constexpr std::string_view kFirstPrefix = ".vellumark-";  // the name a folder has while it is made and removed
constexpr char kMarker[] = ".vellumark-player";  // made after the lock: the proof that a player made the folder
constexpr std::string_view kRecordPrefix = ".save-";  // + device + "-" + inode, a symbolic link to the file's path
constexpr std::string_view kNewRecordPrefix = ".new-";  // + a number, a link to the path of a file about to be made
constexpr char kSystemTemp[] = "/tmp";  // where temporary names go when $TMPDIR cannot have them

void (*gStepHook)(vkPlayerFolderStep) = nullptr;

void Step(vkPlayerFolderStep step) {
  if (gStepHook) gStepHook(step);
}

struct PlayerFolder {
  std::mutex mutex;
  pid_t owner = 0;  // the process that made it
  int fd = -1;      // holds the shared lock
  std::string path;
  unsigned long long newRecords = 0;  // numbers the records of files about to be made
};

PlayerFolder& Folder() {
  static PlayerFolder* const folder = new PlayerFolder;  // never freed: in use until the very end
  return *folder;
}

// The temporary folders a player may make its folder in, first choice first,
// each once and as the file system resolves it: $TMPDIR, then the system's.
// Only folders whose full path a script can hold as text are listed, and
// only those that no one but root and this user can rename or replace, nor
// any folder on the way to them (trustedfile.h): elsewhere another user
// could put a folder of their own in the player's folder's place between
// two uses of its path, and read what a script writes there or have the
// player run a program of theirs.
std::vector<std::string> TempRoots() {
  std::vector<std::string> roots;
  const char* set = std::getenv("TMPDIR");
  for (const char* root : {set && *set ? set : nullptr, kSystemTemp}) {
    if (!root) continue;
    char* resolved = realpath(root, nullptr);
    if (!resolved) continue;
    std::string path = resolved;
    std::free(resolved);
    const int trusted = OpenTrustedFolder(path, nullptr);
    if (trusted < 0) continue;
    close(trusted);
    if (path == "/") path.clear();  // no double slash in the names made below it
    if (vkosUtf8ToLatin1(path.c_str()) && (roots.empty() || roots.front() != path)) roots.push_back(path);
  }
  return roots;
}

// Whether [name] is [prefix] and six letters or digits, as mkdtemp makes them.
bool HasShape(const char* name, std::string_view prefix) {
  if (std::strncmp(name, prefix.data(), prefix.size()) != 0) return false;
  const char* p = name + prefix.size();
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

// The path a record in the folder [fd] links to, or empty.
std::string RecordTarget(int fd, const std::string& name) {
  char target[PATH_MAX];
  const ssize_t length = readlinkat(fd, name.c_str(), target, sizeof target - 1);
  if (length <= 0) return std::string();
  return std::string(target, size_t(length));
}

// Removes the files that the records in the folder [fd] name, when each is
// still the recorded file and [mine] (this process made it and may hold
// its lock) or nobody holds it locked. A file recorded only as about to be
// made goes while it is still an empty regular file of this user: what a
// save killed before it wrote anything leaves.
void RemoveRecordedFiles(int fd, bool mine) {
  for (const std::string& name : Names(fd)) {
    struct stat st{};
    if (name.compare(0, kNewRecordPrefix.size(), kNewRecordPrefix) == 0) {
      const std::string target = RecordTarget(fd, name);
      if (!target.empty() && lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
        vkosRemoveUnlockedFile(target, st.st_dev, st.st_ino);
      continue;
    }
    if (name.compare(0, kRecordPrefix.size(), kRecordPrefix) != 0) continue;
    unsigned long long device = 0, inode = 0;
    char end = 0;
    if (std::sscanf(name.c_str() + kRecordPrefix.size(), "%llu-%llu%c", &device, &inode, &end) != 2) continue;
    const std::string target = RecordTarget(fd, name);
    if (target.empty()) continue;
    if (mine) {
      if (lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_t(device) &&
          st.st_ino == ino_t(inode))
        unlink(target.c_str());
    } else {
      // Root's saves give their files the old file's owner before they take
      // its place: what root recorded may be anyone's by now. A user's file
      // stays the user's, so another user's under that name is not it.
      vkosRemoveUnlockedFile(target, dev_t(device), ino_t(inode), geteuid() == 0);
    }
  }
}

// Lets this user read, enter and write the folder [st], named [name] in
// [parent], when it is this user's and does not already: through a
// descriptor that only names what the name holds now, and only while that
// is still the folder [st] describes, never a link put in its place.
void OpenUp(int parent, const char* name, const struct stat& st) {
  if (st.st_uid != geteuid() || (st.st_mode & S_IRWXU) == S_IRWXU) return;
  const int held = openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat now{};
  if (held >= 0 && fstat(held, &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
    chmod(("/proc/self/fd/" + std::to_string(held)).c_str(), (st.st_mode & 07777) | S_IRWXU);
  if (held >= 0) close(held);
}

// The mount that [name] in the folder [fd] (the folder itself for "") lies
// on: its device and, where the system tells it, the mount's own id, which
// tells apart two mounts of one file system (a folder bound onto another).
struct Mount {
  dev_t device = 0;
  uint64_t id = 0;
  bool hasId = false;
  bool operator==(const Mount& other) const {
    return device == other.device && (!hasId || !other.hasId || id == other.id);
  }
};

bool FindMount(int fd, const char* name, Mount* out) {
  struct statx sx{};
  if (statx(fd, name, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH), STATX_MNT_ID, &sx) == 0) {
    out->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out->hasId = (sx.stx_mask & STATX_MNT_ID) != 0;
    out->id = out->hasId ? sx.stx_mnt_id : 0;
    return true;
  }
  struct stat st{};
  if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW | (*name ? 0 : AT_EMPTY_PATH)) != 0) return false;
  *out = Mount{st.st_dev, 0, false};
  return true;
}

// Empties the folder [top] but for [keep], at any depth, one folder open at
// a time, so that neither the stack nor the descriptors run out however deep
// a script nested its folders. Symbolic links are removed, never followed;
// this user's folders that may not be written or entered are opened up
// first. A folder on another mount than [top]'s (an outside folder a script
// bound there) is left as it is, neither entered nor opened up, as what is
// in it is not the player's. True when nothing but [keep] is left.
bool EmptyFolder(int top, const char* keep) {
  struct Level {
    Level(const struct stat& st, std::vector<std::string> all)
        : device(st.st_dev), inode(st.st_ino), names(std::move(all)) {}
    dev_t device;
    ino_t inode;
    std::vector<std::string> names;
    size_t next = 0;
    std::string entered;  // the folder inside being emptied
    bool left = false;    // something in it stays
  };
  struct stat st{};
  Mount mount;
  int fd = dup(top);
  if (fd < 0 || fstat(fd, &st) != 0 || !FindMount(fd, "", &mount)) {
    if (fd >= 0) close(fd);
    return false;
  }
  std::vector<Level> levels;
  levels.emplace_back(st, Names(fd));
  for (;;) {
    Level& level = levels.back();
    if (level.next < level.names.size()) {
      const std::string& name = level.names[level.next++];
      if (levels.size() == 1 && keep && name == keep) continue;
      if (unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
      if (errno != EISDIR) {  // a file that may not go (one bound there, say) stays
        level.left = true;
        continue;
      }
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) continue;
      struct stat inner{};
      Mount innerMount;
      if (fstatat(fd, name.c_str(), &inner, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(inner.st_mode) ||
          !FindMount(fd, name.c_str(), &innerMount) || innerMount != mount) {
        level.left = true;
        continue;
      }
      OpenUp(fd, name.c_str(), inner);
      const int down = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      struct stat opened{};
      if (down < 0 || fstat(down, &opened) != 0 || opened.st_dev != inner.st_dev || opened.st_ino != inner.st_ino ||
          !FindMount(down, "", &innerMount) || innerMount != mount) {
        if (down >= 0) close(down);
        level.left = true;
        continue;
      }
      level.entered = name;
      close(fd);
      fd = down;
      levels.emplace_back(opened, Names(fd));
      continue;
    }
    const bool left = level.left;
    if (levels.size() == 1) break;
    // Back up to the folder it was entered from, which must still be the one.
    const Level& parent = levels[levels.size() - 2];
    const int up = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    if (up < 0 || fstat(up, &st) != 0 || st.st_dev != parent.device || st.st_ino != parent.inode) {
      if (up >= 0) close(up);
      return false;
    }
    fd = up;
    levels.pop_back();
    if (left || unlinkat(fd, levels.back().entered.c_str(), AT_REMOVEDIR) != 0) levels.back().left = true;
  }
  close(fd);
  return !levels.back().left;
}

// Whether [name] in [parent] is still the folder [fd].
bool StillNamed(int parent, const char* name, int fd) {
  struct stat named{}, held{};
  return fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &held) == 0 &&
         named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Removes the player folder [fd], named [name] in the folder [parent] (a
// descriptor or AT_FDCWD; [name] is the folder's last name when [parent] is
// AT_FDCWD), with this process holding its lock: it gets its first name back
// (so that a kill from here on leaves a marked or an empty folder under
// that name), then the files its records name go, its contents, and only
// when nothing else is left the marker and the folder itself.
void RemoveFolder(int parent, std::string name, int fd, bool mine) {
  const size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (HasShape(base.c_str(), kPrefix)) {
    const std::string first = name.substr(0, name.size() - base.size()) + "." + base;
    if (renameat2(parent, name.c_str(), parent, first.c_str(), RENAME_NOREPLACE) == 0) name = first;
  }
  Step(vkPlayerFolderStep::kRenamedForRemoval);
  RemoveRecordedFiles(fd, mine);
  struct stat st{};
  if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & S_IRWXU) != S_IRWXU)
    fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
  if (!EmptyFolder(fd, kMarker)) return;  // kept marked for a later start
  Step(vkPlayerFolderStep::kEmptied);
  unlinkat(fd, kMarker, 0);
  Step(vkPlayerFolderStep::kMarkerRemoved);
  unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void RemoveOwnFolder() {
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  if (f.fd < 0 || f.owner != getpid()) return;  // a forked child leaves its parent's folder
  if (StillNamed(AT_FDCWD, f.path.c_str(), f.fd)) RemoveFolder(AT_FDCWD, f.path, f.fd, true);
  close(f.fd);
  f.fd = -1;
  f.path.clear();
}

// Makes a player folder in [root]: true with [f] holding it, else false.
bool MakeFolderIn(PlayerFolder& f, const std::string& root) {
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string first = root + "/" + std::string(kFirstPrefix) + "XXXXXX";
    if (!mkdtemp(first.data())) return false;
    Step(vkPlayerFolderStep::kMade);
    const int fd = open(first.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      rmdir(first.c_str());
      continue;  // a start took the empty folder
    }
    // A start that holds the lock takes a folder without a marker only while
    // it is empty; one that took it before the lock was ours has removed it.
    struct stat st{};
    if ((flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) || fstat(fd, &st) != 0 || st.st_nlink == 0) {
      close(fd);
      rmdir(first.c_str());
      continue;
    }
    Step(vkPlayerFolderStep::kLocked);
    const int marker = openat(fd, kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (marker < 0) {
      close(fd);
      rmdir(first.c_str());
      return false;
    }
    close(marker);
    Step(vkPlayerFolderStep::kMarked);
    // The name the folder keeps; a file system that cannot rename without
    // replacing leaves it its first name, which a start takes as well.
    std::string path = first;
    const std::string letters = first.substr(first.size() - 6);
    for (unsigned again = 0; again < 10; again++) {
      const std::string named = root + "/" + std::string(kPrefix) + (again ? vkosUniqueLetters(again) : letters);
      if (renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, named.c_str(), RENAME_NOREPLACE) == 0) {
        path = named;
        break;
      }
      if (errno != EEXIST) break;
    }
    Step(vkPlayerFolderStep::kNamed);
    f.path = path;
    f.fd = fd;
    f.owner = getpid();
    return true;
  }
  return false;
}

// Makes the folder of this process unless it has one that is still there;
// with [f]'s mutex held. False when none can be made in any temporary
// folder; [tried] then names the last place tried.
bool MakeFolder(PlayerFolder& f, std::string* tried = nullptr) {
  const pid_t self = getpid();
  if (f.fd >= 0 && f.owner == self) {
    struct stat held{};
    if (fstat(f.fd, &held) == 0 && held.st_nlink > 0 && StillNamed(AT_FDCWD, f.path.c_str(), f.fd)) {
      // A script that emptied it took the marker too.
      if (faccessat(f.fd, kMarker, F_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
        const int marker = openat(f.fd, kMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (marker >= 0) close(marker);
      }
      return true;
    }
    // A script removed or moved it: its files are the script's now.
  }
  if (f.fd >= 0) close(f.fd);  // gone, or the parent's, whose lock its own descriptor keeps
  f.fd = -1;
  f.path.clear();
  static const bool registered = std::atexit(RemoveOwnFolder) == 0;
  if (!registered) return false;
  std::string last = std::string(kSystemTemp) + "/" + std::string(kPrefix) + "XXXXXX";
  for (const std::string& root : TempRoots()) {
    if (MakeFolderIn(f, root)) return true;
    last = root + "/" + std::string(kPrefix) + "XXXXXX";
  }
  if (tried) *tried = last;
  return false;
}

std::string RecordName(dev_t device, ino_t inode) {
  return std::string(kRecordPrefix) + std::to_string(static_cast<unsigned long long>(device)) + "-" +
         std::to_string(static_cast<unsigned long long>(inode));
}

// Removes the folders of players that are gone from the temporary folder
// [root]: under each one's exclusive lock still the folder that was opened
// and this user's; under its own name marked by a player, under its first
// name marked or empty.
void RemoveStaleIn(const std::string& root) {
  DIR* dir = opendir(root.empty() ? "/" : root.c_str());
  if (!dir) return;
  const int parent = dirfd(dir);
  std::vector<std::string> candidates;
  while (const dirent* e = readdir(dir)) {
    if ((e->d_type == DT_DIR || e->d_type == DT_UNKNOWN) &&
        (HasShape(e->d_name, kPrefix) || HasShape(e->d_name, kFirstPrefix)))
      candidates.emplace_back(e->d_name);
  }
  for (const std::string& name : candidates) {
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st{}, marker{};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstat(fd, &st) == 0 && st.st_nlink > 0 && StillNamed(parent, name.c_str(), fd)) {
      const bool marked = fstatat(fd, kMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(marker.st_mode) &&
                          marker.st_uid == getuid();
      if (marked) RemoveFolder(parent, name, fd, false);
      else if (name[0] == '.' && Names(fd).empty()) unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
    close(fd);
  }
  closedir(dir);
}

}  // namespace

std::string vkosPlayerFolder(std::string* tried) {
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  return MakeFolder(f, tried) ? f.path : std::string();
}

bool vkosRecordHiddenFile(dev_t device, ino_t inode, const std::string& fsPath) {
  if (fsPath.empty()) return false;
  std::string absolute = fsPath;
  if (absolute[0] != '/') {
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

std::string vkosRecordNewHiddenFile(const std::string& fsPath) {
  if (fsPath.empty() || fsPath[0] != '/') return std::string();
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  if (!MakeFolder(f)) return std::string();
  const std::string name = std::string(kNewRecordPrefix) + std::to_string(++f.newRecords);
  return symlinkat(fsPath.c_str(), f.fd, name.c_str()) == 0 ? name : std::string();
}

void vkosForgetNewHiddenFile(const std::string& record) {
  if (record.empty()) return;
  PlayerFolder& f = Folder();
  std::lock_guard lock(f.mutex);
  if (f.fd >= 0 && f.owner == getpid()) unlinkat(f.fd, record.c_str(), 0);
}

void vkosRemoveStalePlayerFolders() {
  for (const std::string& root : TempRoots()) RemoveStaleIn(root);
}

void vkosSetPlayerFolderStepHook(void (*hook)(vkPlayerFolderStep)) { gStepHook = hook; }
