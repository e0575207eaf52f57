// The walk from / to a file whose code the player runs, or to a folder where
// it keeps its own files (see trustedfile.h): each name is opened below the
// folder before it without following links, checked on its descriptor, and a
// symbolic link is read and its target walked the same way in its place.
#include "platform/linux/trustedfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <vector>

namespace {

// As many links as the system itself follows in one path.
constexpr int kMaxLinks = 40;

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A folder on the way, as far as the walk has come.
struct Folder {
  Descriptor fd;
  std::string path;  // with its links resolved
  mode_t mode;
};

// The names of [path] in order, without empty ones and ".".
void PushNames(const std::string& path, std::deque<std::string>& names, bool atFront) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  if (atFront) names.insert(names.begin(), parts.begin(), parts.end());
  else names.insert(names.end(), parts.begin(), parts.end());
}

bool OwnedByUs(const struct stat& s) { return s.st_uid == 0 || s.st_uid == geteuid(); }

constexpr mode_t kWrittenByOthers = S_IWGRP | S_IWOTH;

bool Fail(std::string* why, const std::string& text) {
  *why = text;
  return false;
}

// Whether [s], the object at [path], may be on the way.
bool MayBeOnTheWay(const struct stat& s, const std::string& path, std::string* why) {
  if (!OwnedByUs(s)) return Fail(why, path + " belongs to another user");
  if (S_ISDIR(s.st_mode) && (s.st_mode & kWrittenByOthers) != 0 && (s.st_mode & S_ISVTX) == 0)
    return Fail(why, path + " may be written by others");
  return true;
}

std::string Below(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// Walks from / to [path] (see trustedfile.h): the descriptor of the regular
// file it names, opened for reading, or with [folder] of the folder it
// names (O_PATH); -1 with the reason in [why].
int OpenTrusted(const std::string& path, bool folder, std::string* why) {
  std::string ignored;
  if (why == nullptr) why = &ignored;
  if (path.empty() || path[0] != '/') {
    *why = path + " is not an absolute path";
    return -1;
  }
  std::vector<Folder> way;
  auto startAtRoot = [&]() {
    way.clear();
    Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat s {};
    if (root.get() < 0 || fstat(root.get(), &s) != 0) return Fail(why, std::string("/: ") + std::strerror(errno));
    if (!MayBeOnTheWay(s, "/", why)) return false;
    way.push_back(Folder{std::move(root), "/", s.st_mode});
    return true;
  };
  if (!startAtRoot()) return -1;
  std::deque<std::string> names;
  PushNames(path, names, false);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    if (name == "..") {
      if (way.size() > 1) way.pop_back();
      continue;
    }
    const Folder& parent = way.back();
    const std::string here = Below(parent.path, name);
    Descriptor at(openat(parent.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat s {};
    if (at.get() < 0 || fstat(at.get(), &s) != 0) {
      *why = here + ": " + std::strerror(errno);
      return -1;
    }
    if (!MayBeOnTheWay(s, here, why)) return -1;
    if (S_ISLNK(s.st_mode)) {
      if (++links > kMaxLinks) {
        *why = here + ": " + std::strerror(ELOOP);
        return -1;
      }
      std::vector<char> target(size_t(s.st_size > 0 ? s.st_size : PATH_MAX) + 1);
      const ssize_t n = readlinkat(parent.fd.get(), name.c_str(), target.data(), target.size());
      if (n <= 0 || size_t(n) >= target.size()) {
        *why = here + ": " + std::strerror(n < 0 ? errno : EINVAL);
        return -1;
      }
      const std::string text(target.data(), size_t(n));
      if (text[0] == '/' && !startAtRoot()) return -1;
      PushNames(text, names, true);
      continue;
    }
    if (S_ISDIR(s.st_mode)) {
      way.push_back(Folder{std::move(at), here, s.st_mode});
      continue;
    }
    if (!names.empty() || folder) {
      *why = here + ": " + std::strerror(ENOTDIR);
      return -1;
    }
    if (!S_ISREG(s.st_mode)) {
      *why = here + " is not a regular file";
      return -1;
    }
    if ((s.st_mode & kWrittenByOthers) != 0) {
      *why = here + " may be written by others";
      return -1;
    }
    if ((parent.mode & kWrittenByOthers) != 0) {
      *why = parent.path + " may be written by others";
      return -1;
    }
    // The file checked is the file opened: its folder is ours alone.
    Descriptor file(openat(parent.fd.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (file.get() < 0 || fstat(file.get(), &opened) != 0) {
      *why = here + ": " + std::strerror(errno);
      return -1;
    }
    if (opened.st_dev != s.st_dev || opened.st_ino != s.st_ino) {
      *why = here + " changed while it was checked";
      return -1;
    }
    return file.Release();
  }
  if (folder) return way.back().fd.Release();
  *why = way.back().path + " is a folder";
  return -1;
}

}  // namespace

int OpenTrustedFile(const std::string& path, std::string* why) { return OpenTrusted(path, false, why); }

int OpenTrustedFolder(const std::string& path, std::string* why) { return OpenTrusted(path, true, why); }
