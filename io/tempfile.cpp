// Owned temporary files: created atomically with a unique name and deleted by
// their owner, so an error or an exception never leaves one behind; the
// process id in the name and a shared lock held while the file lives let a
// later start clear up after a process that was killed.
#include "io/tempfile.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <utility>

#include "platform/vkos_files.h"

namespace {

constexpr char kPrefix[] = "vellumark-";

std::string TempFolder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// Whether [name] is a temporary file's ("vellumark-PID-...") or the hidden
// name of a save into one (".vellumark-PID-...").
bool IsTemporaryName(const char* name) {
  if (*name == '.') name++;
  if (std::strncmp(name, kPrefix, sizeof kPrefix - 1) != 0) return false;
  const char* p = name + sizeof kPrefix - 1;
  char* end = nullptr;
  const long pid = std::strtol(p, &end, 10);
  return end != p && *end == '-' && pid > 0;
}

// The temporary files of the process that exist, so that a run that ends
// through exit() (which unwinds nothing) still deletes them on its way out.
struct LiveFiles {
  std::mutex mutex;
  std::set<std::string> paths;
  pid_t owner = getpid();
};

LiveFiles& Live() {
  static LiveFiles* const live = [] {
    auto* made = new LiveFiles;  // never freed: in use until the very end
    std::atexit([] {
      LiveFiles& l = Live();
      std::lock_guard lock(l.mutex);
      if (l.owner != getpid()) return;  // a forked child leaves its parent's files
      for (const std::string& path : l.paths) unlink(path.c_str());
      l.paths.clear();
    });
    return made;
  }();
  return *live;
}

}  // namespace

vkTempFile::vkTempFile(vkTempFile&& other) noexcept
    : path_(std::move(other.path_)), fsPath_(std::move(other.fsPath_)), lock_(std::move(other.lock_)) {
  other.path_.clear();
  other.fsPath_.clear();
}

vkTempFile& vkTempFile::operator=(vkTempFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::move(other.path_);
    fsPath_ = std::move(other.fsPath_);
    lock_ = std::move(other.lock_);
    other.path_.clear();
    other.fsPath_.clear();
  }
  return *this;
}

vkTempFile vkTempFile::Create(const char* suffix) {
  vkTempFile temp;
  const std::string before = TempFolder() + "/" + kPrefix + std::to_string(getpid()) + "-";
  std::string fsPath;
  // The lock is held through a descriptor that only reads: a program
  // extracted into the file can still be run.
  const int fd = vkosCreateLockedFile(before, vkosLatin1ToUtf8(suffix), 0600, &fsPath);
  if (fd < 0) return temp;
  std::optional<std::string> text = vkosUtf8ToLatin1(fsPath.c_str());
  if (!text) {
    unlink(fsPath.c_str());
    close(fd);
    return temp;
  }
  try {
    LiveFiles& live = Live();
    std::lock_guard lock(live.mutex);
    live.paths.insert(fsPath);
  } catch (const std::bad_alloc&) {
    unlink(fsPath.c_str());
    close(fd);
    return temp;
  }
  temp.fsPath_ = fsPath;
  temp.path_ = *text;
  temp.lock_ = vkKeptLock(fd);
  return temp;
}

void vkTempFile::Remove() {
  // Unlocked only once gone, so that no clean-up finds it unlocked.
  if (!fsPath_.empty()) {
    unlink(fsPath_.c_str());
    LiveFiles& live = Live();
    std::lock_guard lock(live.mutex);
    live.paths.erase(fsPath_);
  }
  lock_.Release();
  fsPath_.clear();
  path_.clear();
}

void vkTempFile::RemoveStale() {
  const std::string folder = TempFolder();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  // The lock alone decides: a process id says nothing of a process in
  // another pid namespace, nor of one that reuses the id of a killed one.
  while (const dirent* e = readdir(dir)) {
    if (IsTemporaryName(e->d_name)) vkosRemoveUnlockedFile(folder + "/" + e->d_name);
  }
  closedir(dir);
}
