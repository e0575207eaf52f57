// Owned temporary files: created atomically with a unique name in the
// player's own folder and deleted by their owner, so an error or an
// exception never leaves one behind; the folder goes with the player.
#include "io/tempfile.h"

#include <unistd.h>

#include <utility>

#include "platform/vkos_filelocks.h"
#include "platform/vkos_files.h"
#include "platform/vkos_playerfolder.h"

vkTempFile::vkTempFile(vkTempFile&& other) noexcept
    : path_(std::move(other.path_)), fsPath_(std::move(other.fsPath_)) {
  other.path_.clear();
  other.fsPath_.clear();
}

vkTempFile& vkTempFile::operator=(vkTempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    fsPath_ = std::move(other.fsPath_);
    other.path_.clear();
    other.fsPath_.clear();
  }
  return *this;
}

vkTempFile vkTempFile::Create(const char* suffix) {
  vkTempFile temp;
  const std::string folder = vkosPlayerFolder();
  if (folder.empty()) return temp;
  std::string fsPath;
  const int fd = vkosCreateLockedFile(folder + "/vellumark-", vkosLatin1ToUtf8(suffix), 0600, &fsPath);
  if (fd < 0) return temp;
  close(fd);  // the folder's lock keeps the file
  std::optional<std::string> text = vkosUtf8ToLatin1(fsPath.c_str());
  if (!text) {
    unlink(fsPath.c_str());
    return temp;
  }
  temp.fsPath_ = fsPath;
  temp.path_ = *text;
  return temp;
}

void vkTempFile::Remove() {
  if (!fsPath_.empty()) unlink(fsPath_.c_str());
  fsPath_.clear();
  path_.clear();
}

void vkTempFile::RemoveStale() { vkosRemoveStalePlayerFolders(); }
