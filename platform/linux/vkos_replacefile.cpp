// Saves through a new file beside the target: made with O_EXCL under a
// hidden name in the target's folder (so that the final rename stays on one
// file system), given the old file's permission bits, and renamed over the
// target only when the writer is done.
#include "platform/vkos_replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "platform/vkos_files.h"

namespace {

// Six letters that differ from call to call and process to process.
std::string UniqueSuffix(unsigned attempt) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t v = uint64_t(now.tv_nsec) * 2654435761u ^ uint64_t(getpid()) << 20 ^ uint64_t(attempt) * 40503u;
  std::string s;
  for (int i = 0; i < 6; i++, v /= 62) s += kLetters[v % 62];
  return s;
}

}  // namespace

vkFileReplacement::vkFileReplacement(const char* target) {
  std::string fsTarget = vkosToFileSystemPath(target);
  if (fsTarget.empty()) return;
  struct stat st{};
  const bool exists = stat(fsTarget.c_str(), &st) == 0;
  // In place: a device, or the fallback when nothing can be made beside it.
  auto inPlace = [&] {
    path_ = target, fsPath_ = fsTarget;
    regular_ = !exists || S_ISREG(st.st_mode);
  };
  if (exists && !S_ISREG(st.st_mode)) {
    inPlace();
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
  for (unsigned attempt = 0; attempt < 64; attempt++) {
    const std::string candidate = folder + "." + name + "." + UniqueSuffix(attempt);
    const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    if (exists) fchmod(fd, st.st_mode & 07777);
    close(fd);
    std::optional<std::string> text = vkosUtf8ToLatin1(candidate.c_str());
    if (!text) {
      unlink(candidate.c_str());
      break;
    }
    path_ = *text, fsPath_ = candidate, fsTarget_ = fsTarget;
    return;
  }
  inPlace();
}

vkFileReplacement::~vkFileReplacement() { Abandon(); }

bool vkFileReplacement::Commit() {
  if (done_ || fsPath_.empty()) return false;
  if (fsTarget_.empty()) return done_ = true;
  if (rename(fsPath_.c_str(), fsTarget_.c_str()) == 0) return done_ = true;
  Abandon();
  return false;
}

void vkFileReplacement::Abandon() {
  if (!done_ && regular_ && !fsPath_.empty()) unlink(fsPath_.c_str());
  done_ = true;
}
