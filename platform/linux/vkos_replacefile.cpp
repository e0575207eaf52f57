// Saves through a new file in the target's folder (so that the final rename
// stays on one file system): an unnamed one (O_TMPFILE) that gets a hidden
// name just before it is renamed over the target, or, where the file system
// has no unnamed files, a file made with O_EXCL under that hidden name.
// Either way the writer writes through the descriptor the file was made
// with, never by a name that someone who may delete names in the folder
// could have given another file meanwhile. Every hidden name is recorded in
// the player's own folder while it lives, so that what a killed save leaves
// is found without reading the target's folder. The new file is the saving
// user's alone (0600) until it is complete: it gets the old file's owner and
// group, then its access control list or permission bits, then any set-id
// bits, only after the writing, while no other user can open it under any
// name, so that nobody reads a private file's data through a descriptor
// opened in between. Where this user may not give it the old file's owner
// and group, the new file never gets a name it did not have: its content is
// copied into the old file, after room for it was reserved, and the old
// file is cut to its length.
#include "platform/vkos_replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/readfile.h"
#include "platform/vkos_filelocks.h"
#include "platform/vkos_files.h"
#include "platform/vkos_playerfolder.h"

namespace {

// Room that a hidden name takes beyond the part of the target's name: the
// dot in front, ".vk-", ten digits of process id, a dash, six letters.
constexpr size_t kHiddenExtra = 1 + 4 + 10 + 1 + 6;

// What the new file holds while it is written: the saving user's alone, who
// may still open it again for writing.
constexpr mode_t kPrivate = 0600;

// Reserves room for [size] bytes in the file [fd] without changing its
// length, so that a full disk, or a file size cap, ends a save that writes
// into an old file before it has changed a byte of it. A file system that
// cannot reserve room is written all the same.
bool Reserve(int fd, off_t size) {
  rlimit cap{};
  if (getrlimit(RLIMIT_FSIZE, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY && rlim_t(size) > cap.rlim_cur) {
    errno = EFBIG;
    return false;
  }
  if (size == 0) return true;
  int result;
  do result = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size);
  while (result != 0 && errno == EINTR);
  return result == 0 || errno == EOPNOTSUPP || errno == ENOSYS;
}

// Copies the first [size] bytes of the file [from] over those of [to].
bool CopyAll(int from, int to, off_t size) {
  std::vector<char> buffer(size_t(std::min<off_t>(size, off_t(1) << 16)));
  for (off_t at = 0; at < size;) {
    const ssize_t got = pread(from, buffer.data(), size_t(std::min<off_t>(off_t(buffer.size()), size - at)), at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;  // shorter than it was: cut by someone else
      return false;
    }
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = pwrite(to, buffer.data() + put, size_t(got - put), at + put);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      put += n;
    }
    at += got;
  }
  return true;
}

void (*gStepHook)(vkSaveStep) = nullptr;

void Step(vkSaveStep step) {
  if (gStepHook) gStepHook(step);
}

// Whether a writer can open an unnamed file by the path of its descriptor.
bool ProcThere() {
  static const bool there = access("/proc/self/fd", X_OK) == 0;
  return there;
}

// The process's umask, read once. /proc tells it without changing it; only
// where it does not (kernels before 4.7) is it set and set back, which
// another thread making a file at that moment could notice. The player
// never changes its umask.
mode_t Umask() {
  static const mode_t mask = [] {
    std::string status;
    if (ReadFileInto("/proc/self/status", status, 4096) == vkReadFileResult::kRead) {
      const size_t at = status.find("\nUmask:");
      if (at != std::string::npos) return mode_t(std::strtoul(status.c_str() + at + 7, nullptr, 8) & 0777);
    }
    const mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

// The absolute path of the folder [fd] as it stands now: what /proc tells,
// else found name by name from the root down; empty when it cannot be told.
std::string FolderPath(int fd) {
  char at[PATH_MAX];
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), at, sizeof at - 1);
  if (length > 0 && at[0] == '/') return std::string(at, size_t(length));
  std::string path;
  int here = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int depth = 0; here >= 0 && depth < 256; depth++) {
    struct stat self{}, up{};
    const int parent = openat(here, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0 || fstat(here, &self) != 0 || fstat(parent, &up) != 0) {
      if (parent >= 0) close(parent);
      break;
    }
    close(here);
    here = -1;
    if (self.st_dev == up.st_dev && self.st_ino == up.st_ino) {
      close(parent);
      return path.empty() ? "/" : path;
    }
    const int scan = dup(parent);
    DIR* dir = scan >= 0 ? fdopendir(scan) : nullptr;
    if (!dir) {
      if (scan >= 0) close(scan);
      close(parent);
      break;
    }
    std::string found;
    while (const dirent* e = readdir(dir)) {
      struct stat entry{};
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
          fstatat(parent, e->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_dev == self.st_dev &&
          entry.st_ino == self.st_ino) {
        found = e->d_name;
        break;
      }
    }
    closedir(dir);
    if (found.empty()) {
      close(parent);
      break;
    }
    path = "/" + found + path;
    here = parent;
  }
  if (here >= 0) close(here);
  return std::string();
}

}  // namespace

void vkosSetSaveStepHook(void (*hook)(vkSaveStep)) { gStepHook = hook; }

std::string vkosHiddenPrefix(const std::string& name) {
  size_t keep = std::min(name.size(), size_t(NAME_MAX) - kHiddenExtra);
  // Cut between characters, never inside one.
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) keep--;
  return "." + name.substr(0, keep) + ".vk-";
}

vkFileReplacement::vkFileReplacement(const char* target, NewFile newFile, std::optional<uint32_t> protection) {
  std::string fsTarget = vkosToFileSystemPath(target);
  if (fsTarget.empty()) return;
  struct stat st{};
  if (stat(fsTarget.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    path_ = target, inPlace_ = true;
    oldDevice_ = st.st_dev, oldInode_ = st.st_ino;
    return;
  }
  // A link the script named is followed: the file it names is replaced.
  struct stat link{};
  if (lstat(fsTarget.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(fsTarget.c_str(), resolved)) fsTarget = resolved;
  }
  const size_t slash = fsTarget.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fsTarget.substr(0, slash);
  folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) return;
  fsName_ = slash == std::string::npos ? fsTarget : fsTarget.substr(slash + 1);
  Begin(newFile, protection, true);
}

vkFileReplacement::vkFileReplacement(int folder, const std::string& fsName, NewFile newFile,
                                     std::optional<uint32_t> protection) {
  if (fsName.empty() || fsName.find('/') != std::string::npos || fsName == "." || fsName == "..") return;
  folder_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (folder_ < 0) return;
  fsName_ = fsName;
  Begin(newFile, protection, false);
}

std::string vkFileReplacement::InFolder(const std::string& name) const {
  if (ProcThere()) return "/proc/self/fd/" + std::to_string(folder_) + "/" + name;
  return RecordPath(name);
}

std::string vkFileReplacement::RecordPath(const std::string& name) const {
  if (fsFolder_.empty()) return std::string();
  return (fsFolder_ == "/" ? "" : fsFolder_) + "/" + name;
}

void vkFileReplacement::Begin(NewFile newFile, std::optional<uint32_t> protection, bool followLink) {
  fsFolder_ = FolderPath(folder_);
  // Without /proc the folder is reached by that path alone.
  if (fsFolder_.empty() && !ProcThere()) return;
  // The old file is looked at through a descriptor that only names it (it
  // opens nothing, so a fifo cannot hold it up), and whatever is asked of it
  // later (may it be written, its list and attributes) is asked of that
  // file, never of whatever its name holds by then.
  const int follow = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
  const int held = openat(folder_, fsName_.c_str(), O_PATH | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (held < 0 && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) return;  // as no new file could be made
  struct stat st{};
  bool exists = held >= 0 && fstat(held, &st) == 0;
  const bool byHeld = held >= 0 && ProcThere();
  const std::string old = byHeld ? "/proc/self/fd/" + std::to_string(held) : InFolder(fsName_);
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{held};
  if (exists && S_ISDIR(st.st_mode)) return;  // a folder is never saved over
  // A link not followed, or anything but a regular file where the save was
  // given its folder, is replaced as it is: nothing is written through it.
  if (exists && (S_ISLNK(st.st_mode) || (!followLink && !S_ISREG(st.st_mode)))) exists = false;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device such as /dev/null that the script named is written where it is.
    inPlace_ = true;
    oldDevice_ = st.st_dev, oldInode_ = st.st_ino;
    path_ = vkosUtf8ToLatin1(InFolder(fsName_).c_str()).value_or(std::string());
    return;
  }
  // An old file is saved over only by someone who may write it (its owner
  // while its owner-write bit is set, a user its bits or list let, root), as
  // a writer into the file itself would be.
  if (exists && faccessat(AT_FDCWD, old.c_str(), W_OK, AT_EACCESS | (byHeld ? 0 : follow)) != 0) return;
  fsBefore_ = vkosHiddenPrefix(fsName_) + std::to_string(getpid()) + "-";

  int fd = -1;
  if (newFile == NewFile::kUnnamedWherePossible && ProcThere()) {
    fd = openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kPrivate);
    // Any other error (no descriptor, a folder that may not be written) ends
    // the save here, as it would end the named file's.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
    if (fd >= 0) flock(fd, LOCK_SH | LOCK_NB);
  }
  if (fd < 0 && (fd = MakeNamed()) < 0) return;
  struct stat made{};
  fstat(fd, &made);
  // An unusual umask may have taken the owner's own bits away.
  if ((made.st_mode & 07777) != kPrivate) fchmod(fd, kPrivate);
  device_ = made.st_dev, inode_ = made.st_ino, fd_ = fd;
  mode_ = protection ? vkosProtectionToMode(*protection) : exists ? st.st_mode & 07777 : 0666 & ~Umask();
  copy_ = protection.has_value();
  // A new file ends as a plain create in its folder would make it: with the
  // folder's default list where it has one, which the umask does not narrow.
  kept_ = exists ? vkosAttributesOf(old.c_str()) : vkosAttributesOfNewFile(InFolder(".").c_str(), 0666);
  if (exists) oldDevice_ = st.st_dev, oldInode_ = st.st_ino;
  if (exists && (st.st_uid != made.st_uid || st.st_gid != made.st_gid)) {
    owner_ = st.st_uid, group_ = st.st_gid;
    keepOwner_ = true;
  }
  if (ProcThere()) {
    path_ = "/proc/self/fd/" + std::to_string(fd);
    return;
  }
  std::optional<std::string> text = vkosUtf8ToLatin1(InFolder(fsHidden_).c_str());
  if (!text) {
    Abandon();
    return;
  }
  path_ = *text;
}

int vkFileReplacement::MakeNamed() {
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    const std::string candidate = fsBefore_ + vkosUniqueLetters(attempt);
    // Recorded before it exists: a save killed between the two leaves an
    // empty file that the next start finds by this record.
    const std::string record = vkosRecordNewHiddenFile(RecordPath(candidate));
    const int fd = openat(folder_, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivate);
    const int error = errno;
    if (fd >= 0) {
      // A file system without locks leaves the file unlocked; a clean-up
      // cannot lock it either, and removes only what was recorded.
      flock(fd, LOCK_SH | LOCK_NB);
      fsHidden_ = candidate;
      Step(vkSaveStep::kHiddenFileMade);
      struct stat made{};
      if (fstat(fd, &made) == 0) recorded_ = vkosRecordHiddenFile(made.st_dev, made.st_ino, RecordPath(candidate));
    }
    vkosForgetNewHiddenFile(record);
    if (fd >= 0) return fd;
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

vkFileReplacement::~vkFileReplacement() {
  Abandon();
  if (folder_ >= 0) close(folder_);
}

int vkFileReplacement::WritingDescriptor() const {
  if (!inPlace_) return path_.empty() || fd_ < 0 ? -1 : fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  // The device the script named, opened again as it was looked at (a link
  // followed): without waiting for a fifo's reader, and only while the name
  // still holds what was looked at, so that a regular file swapped in
  // meanwhile is never written where it is.
  constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  if (folder_ >= 0) {
    fd = openat(folder_, fsName_.c_str(), kFlags);
  } else if (const std::string fsPath = vkosToFileSystemPath(path_.c_str()); !fsPath.empty()) {
    fd = open(fsPath.c_str(), kFlags);
  }
  struct stat now{};
  if (fd >= 0 && (fstat(fd, &now) != 0 || S_ISREG(now.st_mode) || now.st_dev != oldDevice_ || now.st_ino != oldInode_)) {
    close(fd);
    errno = ESTALE;
    return -1;
  }
  // Written as any file is: a full pipe waits for its reader.
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

bool vkFileReplacement::HiddenNameHoldsIt() const {
  struct stat named{};
  return !fsHidden_.empty() && fstatat(folder_, fsHidden_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == device_ && named.st_ino == inode_;
}

bool vkFileReplacement::NameUnnamed() {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  for (unsigned attempt = 0; attempt < 100; attempt++) {
    const std::string candidate = fsBefore_ + vkosUniqueLetters(attempt);
    // Recorded before it has the name: a save killed in between leaves a
    // record of a file that never was, which harms nothing.
    recorded_ = vkosRecordHiddenFile(device_, inode_, RecordPath(candidate));
    if (linkat(AT_FDCWD, self.c_str(), folder_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fsHidden_ = candidate;
      return true;
    }
    if (errno != EEXIST) break;
  }
  Forget();
  return false;
}

bool vkFileReplacement::TakeOwner() {
  if (!keepOwner_) return true;
  struct stat now{};
  return fchown(fd_, owner_, group_) == 0 && fstat(fd_, &now) == 0 && now.st_uid == owner_ && now.st_gid == group_;
}

void vkFileReplacement::TakeFinalState() {
  // The list or the bits, once the file has its owner and group; a copy's
  // bits are its source's, over the list the target keeps. Set-id bits
  // come last.
  const mode_t setId = S_ISUID | S_ISGID;
  // A copy shows no one what its source hid: its bits narrowed for the
  // owner and group it has now, and no list that names anyone else.
  struct stat now{};
  if (copy_ && reach_ && fstat(fd_, &now) == 0) {
    mode_ = reach_->Narrow(mode_, now.st_uid, now.st_gid, false);
    if (!reach_->EveryoneMayRead()) kept_.accessList.reset();
  }
  if (!vkosApplyAttributes(fd_, kept_, mode_ & ~setId) || copy_) fchmod(fd_, mode_ & ~setId);
  if (mode_ & setId) fchmod(fd_, mode_);
}

bool vkFileReplacement::WriteIntoOldFile() {
  struct stat written{}, now{};
  bool ok = fstat(fd_, &written) == 0;
  // Still the file that was checked when the save began, and still one this
  // user may write; O_NONBLOCK keeps a fifo put in its place from holding
  // the save up.
  const int old = ok ? openat(folder_, fsName_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
  ok = old >= 0 && fstat(old, &now) == 0;
  if (ok && (!S_ISREG(now.st_mode) || now.st_dev != oldDevice_ || now.st_ino != oldInode_)) {
    ok = false;
    errno = ESTALE;
  }
  const off_t size = written.st_size;
  ok = ok && Reserve(old, size) && CopyAll(fd_, old, size) && ftruncate(old, size) == 0;
  int error = errno;
  if (old >= 0 && close(old) != 0 && ok) {
    ok = false;
    error = errno;
  }
  Abandon();
  errno = error;
  return ok;
}

void vkFileReplacement::CopyOf(const vkReach& reach) {
  if (!copy_) mode_ = reach.file.mode;
  copy_ = true;
  reach_ = reach;
}

bool vkFileReplacement::MayReadSource(mode_t bits, bool others) const {
  return reach_->UserMayRead(owner_) && (!(bits & S_IRGRP) || reach_->GroupMayRead(group_)) &&
         (!others || !(bits & S_IROTH) || reach_->EveryoneMayRead());
}

void vkFileReplacement::StayOurs() {
  keepOwner_ = false;
  kept_ = vkosAttributesOfNewFile(InFolder(".").c_str(), 0666);
}

void vkFileReplacement::Forget() {
  if (recorded_) vkosForgetHiddenFile(device_, inode_);
  recorded_ = false;
}

bool vkFileReplacement::Commit() {
  if (done_ || path_.empty()) return false;
  if (inPlace_) return done_ = true;
  // The old file's owner and group first, while the new file is still
  // private: its final bits would otherwise open it to the saving user's
  // group for a moment. Where the system does not let this user give them
  // (a user whom a group or an access control list lets write another's
  // file), the old file takes the new content instead and keeps its owner,
  // group, list, attributes, links and inode.
  //
  // A copy gives the old file's owner and group the content only where they
  // may read its source; otherwise it stays this user's.
  if (keepOwner_ && reach_ && !MayReadSource(mode_, false)) StayOurs();
  if (!TakeOwner()) {
    // The old file keeps its own bits and list: its content may go to all
    // they let read only where they may all read the source.
    struct stat old{};
    const mode_t oldBits = fstatat(folder_, fsName_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 ? old.st_mode : 0777;
    if (!reach_ || (MayReadSource(oldBits, true) && (!kept_.accessList || reach_->EveryoneMayRead())))
      return WriteIntoOldFile();
    StayOurs();
  }
  // The hidden name is one only this user can open, so the file's final
  // bits follow it, just before it takes the target's place.
  if (fsHidden_.empty() && !NameUnnamed()) {
    Abandon();
    return false;
  }
  // Someone who may remove names in the folder removed or replaced the
  // hidden file: what the name holds now is not what was written.
  if (!HiddenNameHoldsIt()) {
    fsHidden_.clear();
    Abandon();
    errno = EIO;
    return false;
  }
  TakeFinalState();
  Step(vkSaveStep::kFinalStateTaken);
  if (renameat(folder_, fsHidden_.c_str(), folder_, fsName_.c_str()) != 0) {
    Abandon();
    return false;
  }
  Forget();
  close(fd_);
  fd_ = -1;
  return done_ = true;
}

void vkFileReplacement::Abandon() {
  if (!done_ && !inPlace_ && HiddenNameHoldsIt()) unlinkat(folder_, fsHidden_.c_str(), 0);
  Forget();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  done_ = true;
}
