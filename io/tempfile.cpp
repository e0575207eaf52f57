// Owned temporary files: created atomically with a unique name in the
// player's own folder and deleted by their owner, so an error or an
// exception never leaves one behind; the folder goes with the player.
#include "io/tempfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "base/errorinfo.h"
#include "platform/vkos_filelocks.h"
#include "platform/vkos_files.h"
#include "platform/vkos_playerfolder.h"

vkTempFile::vkTempFile(vkTempFile&& other) noexcept
    : path_(std::move(other.path_)), fsPath_(std::move(other.fsPath_)), device_(other.device_), inode_(other.inode_) {
  other.path_.clear();
  other.fsPath_.clear();
}

vkTempFile& vkTempFile::operator=(vkTempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    fsPath_ = std::move(other.fsPath_);
    device_ = other.device_;
    inode_ = other.inode_;
    other.path_.clear();
    other.fsPath_.clear();
  }
  return *this;
}

vkTempFile vkTempFile::Create(const char* suffix) {
  vkTempFile temp;
  Make(suffix, &temp);
  return temp;
}

vkErrorCode vkTempFile::Make(const char* suffix, vkTempFile* out) {
  out->Remove();
  std::string tried;
  const std::string folder = vkosPlayerFolder(&tried);
  if (folder.empty()) {
    SetErrorText(vkosUtf8ToLatin1(tried.c_str()).value_or(tried).c_str());
    return kErrMakeDir;
  }
  std::string fsPath;
  const int fd = vkosCreateLockedFile(folder + "/vellumark-", vkosLatin1ToUtf8(suffix), 0600, &fsPath);
  if (fd < 0) {
    // The folder's path is text a script can hold; the suffix came from it.
    SetErrorText((vkosUtf8ToLatin1(folder.c_str()).value_or(folder) + "/vellumark-XXXXXX" + suffix).c_str());
    return kErrCannotWrite;
  }
  struct stat made{};  // what StillMade looks for (nothing where this fails)
  if (fstat(fd, &made) != 0) made.st_ino = 0;
  close(fd);  // the folder's lock keeps the file
  std::optional<std::string> text = vkosUtf8ToLatin1(fsPath.c_str());
  if (!text) {
    unlink(fsPath.c_str());
    SetErrorText(suffix);
    return kErrCannotWrite;
  }
  out->fsPath_ = fsPath;
  out->path_ = *text;
  out->device_ = made.st_dev;
  out->inode_ = made.st_ino;
  return 0;
}

void vkTempFile::Remove() {
  if (!fsPath_.empty()) unlink(fsPath_.c_str());
  fsPath_.clear();
  path_.clear();
}

bool vkTempFile::StillMade() const {
  struct stat named{};
  return !fsPath_.empty() && lstat(fsPath_.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
         named.st_dev == device_ && named.st_ino == inode_;
}

void vkTempFile::RemoveStale() { vkosRemoveStalePlayerFolders(); }
