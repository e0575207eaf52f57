// Access control lists and user attributes kept across a save, read and set
// through the system's extended attributes: "system.posix_acl_access" holds
// a file's list, "system.posix_acl_default" a folder's list for new files,
// each a little-endian version word followed by entries of a tag, the
// permissions and an id. A file system without them has none to keep.
#include "platform/vkos_keptattributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultList[] = "system.posix_acl_default";
constexpr char kUserPrefix[] = "user.";

constexpr uint32_t kListVersion = 2;
constexpr size_t kHeaderBytes = 4, kEntryBytes = 8;
// Entry tags.
constexpr uint16_t kOwner = 0x01, kUser = 0x02, kGroupOwner = 0x04, kGroup = 0x08, kMask = 0x10, kOthers = 0x20;
constexpr uint16_t kRead = 4;

// Reads an attribute with a getxattr-like call [get] (size 0 asks for the
// size): its value, or none when there is none or it cannot be read. A value
// that grows between the two calls is asked for again.
template <typename Get>
std::optional<std::string> ReadAttribute(Get get) {
  for (int attempt = 0; attempt < 4; attempt++) {
    const ssize_t size = get(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(size_t(size), '\0');
    const ssize_t got = get(value.data(), value.size());
    if (got >= 0) {
      value.resize(size_t(got));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

uint16_t Get16(const std::string& s, size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

uint32_t Get32(const std::string& s, size_t at) {
  return uint32_t(Get16(s, at)) | uint32_t(Get16(s, at + 2)) << 16;
}

void Put16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v & 0xFF);
  s[at + 1] = char(v >> 8);
}

// The list [defaultList] (the system's form) as it applies to a file made
// with [mode]: the owner's, the group class's and the others' entries
// narrowed to the mode's; empty when the list cannot be read.
std::string ListForNewFile(const std::string& defaultList, mode_t mode) {
  if (defaultList.size() < kHeaderBytes || (defaultList.size() - kHeaderBytes) % kEntryBytes != 0 ||
      Get32(defaultList, 0) != kListVersion)
    return std::string();
  std::string list = defaultList;
  size_t groupAt = 0, maskAt = 0;
  for (size_t at = kHeaderBytes; at < list.size(); at += kEntryBytes) {
    const uint16_t tag = Get16(list, at), perm = Get16(list, at + 2);
    if (tag == kOwner) Put16(list, at + 2, uint16_t(perm & ((mode >> 6) & 7)));
    else if (tag == kOthers) Put16(list, at + 2, uint16_t(perm & (mode & 7)));
    else if (tag == kGroupOwner) groupAt = at;
    else if (tag == kMask) maskAt = at;
  }
  // The mode's group bits narrow the mask where there is one, else the
  // owning group's own entry.
  if (const size_t at = maskAt ? maskAt : groupAt) Put16(list, at + 2, uint16_t(Get16(list, at + 2) & ((mode >> 3) & 7)));
  return list;
}

}  // namespace

vkKeptAttributes vkosAttributesOf(const char* path) {
  vkKeptAttributes kept;
  // The names list the access control list too, when the file has one: a
  // file with plain bits and no attributes costs one call.
  const std::optional<std::string> names =
      ReadAttribute([&](void* v, size_t n) { return listxattr(path, static_cast<char*>(v), n); });
  if (!names) return kept;
  for (size_t at = 0; at < names->size();) {
    const std::string name = names->c_str() + at;
    at += name.size() + 1;
    const bool list = name == kAccessList;
    if (!list && name.compare(0, sizeof kUserPrefix - 1, kUserPrefix) != 0) continue;
    std::optional<std::string> value =
        ReadAttribute([&](void* v, size_t n) { return getxattr(path, name.c_str(), v, n); });
    if (!value) continue;
    if (list) kept.accessList = std::move(value);
    else kept.user.emplace_back(name, std::move(*value));
  }
  return kept;
}

vkKeptAttributes vkosAttributesOfNewFile(const char* folder, mode_t mode) {
  vkKeptAttributes kept;
  const std::optional<std::string> defaults =
      ReadAttribute([&](void* v, size_t n) { return getxattr(folder, kDefaultList, v, n); });
  if (defaults) {
    std::string list = ListForNewFile(*defaults, mode);
    if (!list.empty()) kept.accessList = std::move(list);
  }
  return kept;
}

bool vkosApplyAttributes(int fd, const vkKeptAttributes& kept, mode_t mode) {
  for (const auto& [name, value] : kept.user) fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
  if (kept.accessList) return fsetxattr(fd, kAccessList, kept.accessList->data(), kept.accessList->size(), 0) == 0;
  // A list the new file took from its folder goes: the file ends as the old
  // one was, with plain bits.
  if (fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) return false;
  return fchmod(fd, mode) == 0;
}

namespace {

// What the entries of a list that [match] picks (by tag and id) say of the
// permission [perm]; entries of the group class are narrowed by the mask. A
// list that cannot be read denies.
enum class ListSays { kNothing, kDenies, kAllows };

template <typename Match>
ListSays ListSaysOf(const std::string& list, unsigned perm, Match match) {
  if (list.size() < kHeaderBytes || (list.size() - kHeaderBytes) % kEntryBytes != 0 ||
      Get32(list, 0) != kListVersion)
    return ListSays::kDenies;
  uint16_t mask = 7;
  for (size_t at = kHeaderBytes; at < list.size(); at += kEntryBytes)
    if (Get16(list, at) == kMask) mask = Get16(list, at + 2);
  ListSays says = ListSays::kNothing;
  for (size_t at = kHeaderBytes; at < list.size(); at += kEntryBytes) {
    const uint16_t tag = Get16(list, at), given = Get16(list, at + 2);
    if (!match(tag, Get32(list, at + 4))) continue;
    const uint16_t effective = tag == kUser || tag == kGroupOwner || tag == kGroup ? uint16_t(given & mask) : given;
    if (!(effective & perm)) return ListSays::kDenies;
    says = ListSays::kAllows;
  }
  return says;
}

// A folder that only this user passes, for a way that cannot be told.
vkReaders OnlyThisUser(mode_t mode = 0700) { return vkReaders{geteuid(), gid_t(-1), mode, std::nullopt}; }

// Who may pass the folder or read the file at [path] (a real path), by its
// stat and list; a folder only this user passes when it cannot be examined.
vkReaders ReadersAt(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return OnlyThisUser();
  vkReaders readers{st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), std::nullopt};
  readers.accessList = ReadAttribute([&](void* v, size_t n) { return getxattr(path.c_str(), kAccessList, v, n); });
  return readers;
}

}  // namespace

bool vkReaders::EveryoneMay(unsigned perm) const {
  if (!(mode & perm) || !(mode & (perm << 3))) return false;
  // Every entry but the owner's (who may give itself the bit) lets.
  return !accessList || ListSaysOf(*accessList, perm, [](uint16_t tag, uint32_t) {
                          return tag != kOwner && tag != kMask;
                        }) != ListSays::kDenies;
}

bool vkReaders::UserMay(uid_t uid, unsigned perm) const {
  if (uid == 0 || uid == owner) return true;
  if (accessList) {
    const ListSays named =
        ListSaysOf(*accessList, perm, [&](uint16_t tag, uint32_t id) { return tag == kUser && id == uid; });
    if (named != ListSays::kNothing) return named == ListSays::kAllows;
  }
  return EveryoneMay(perm);
}

bool vkReaders::GroupMay(gid_t gid, unsigned perm) const {
  if (!accessList) return gid == group ? (mode & (perm << 3)) != 0 : EveryoneMay(perm);
  const ListSays named = ListSaysOf(*accessList, perm, [&](uint16_t tag, uint32_t id) {
    return (tag == kGroupOwner && gid == group) || (tag == kGroup && id == gid);
  });
  if (named == ListSays::kNothing) return EveryoneMay(perm);
  // A member whom the list names as a user is held to that entry.
  return named == ListSays::kAllows &&
         ListSaysOf(*accessList, perm, [](uint16_t tag, uint32_t) { return tag == kUser; }) != ListSays::kDenies;
}

std::optional<vkReaders> vkosReadersOf(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return std::nullopt;
  vkReaders readers{st.st_uid, st.st_gid, mode_t(st.st_mode & 07777), std::nullopt};
  readers.accessList = ReadAttribute([&](void* v, size_t n) { return fgetxattr(fd, kAccessList, v, n); });
  return readers;
}

bool vkReach::UserMayRead(uid_t uid) const {
  for (const vkReaders& folder : folders)
    if (!folder.UserMay(uid, 1)) return false;
  return file.UserMay(uid, 4);
}

bool vkReach::GroupMayRead(gid_t gid) const {
  for (const vkReaders& folder : folders)
    if (!folder.GroupMay(gid, 1)) return false;
  return file.GroupMay(gid, 4);
}

bool vkReach::EveryoneMayRead() const {
  for (const vkReaders& folder : folders)
    if (!folder.EveryoneMay(1)) return false;
  return file.EveryoneMay(4);
}

mode_t vkReach::Narrow(mode_t bits, uid_t owner, gid_t group, bool folder) const {
  mode_t kept = bits & (S_IRWXU | S_ISUID | S_ISGID | S_ISVTX);
  if (GroupMayRead(group)) kept |= bits & S_IRWXG;
  else kept &= ~S_ISGID;
  if (EveryoneMayRead()) kept |= bits & S_IRWXO;
  if (!folder && owner != file.owner) kept &= ~S_ISUID;
  if (!folder && group != file.group) kept &= ~S_ISGID;
  return kept;
}

vkReach vkReach::Into(const vkReaders& inside) const {
  vkReach reach{folders, inside};
  reach.folders.push_back(file);
  return reach;
}

std::vector<vkReaders> vkosFoldersOnTheWayTo(int fd, bool self) {
  char at[PATH_MAX];
  const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), at, sizeof at - 1);
  std::string path(at, size_t(length > 0 ? length : 0));
  // A file removed meanwhile, or one outside this process's root, has no way
  // that can be told.
  if (path.empty() || path[0] != '/' || path.ends_with(" (deleted)")) return {OnlyThisUser()};
  if (!self) path.resize(std::max<size_t>(path.rfind('/'), 1));
  std::vector<vkReaders> way{ReadersAt("/")};
  for (size_t slash = path.find('/', 1); path.size() > 1; slash = path.find('/', slash + 1)) {
    way.push_back(ReadersAt(path.substr(0, slash)));
    if (slash == std::string::npos) break;
  }
  return way;
}

vkReach vkosReachOf(int fd) {
  std::optional<vkReaders> file = vkosReadersOf(fd);
  if (!file) return vkReach{{OnlyThisUser()}, OnlyThisUser(0600)};
  return vkReach{vkosFoldersOnTheWayTo(fd, false), std::move(*file)};
}

bool vkosGiveCopyBits(int fd, const vkReach& reach, mode_t mode, bool folder) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  const mode_t bits = reach.Narrow(mode, st.st_uid, st.st_gid, folder);
  // A list the copy took from its folder's default list would give the
  // users it names what the narrowing did not judge.
  if (!reach.EveryoneMayRead() && fremovexattr(fd, kAccessList) != 0 && errno != ENODATA && errno != ENOTSUP &&
      errno != EOPNOTSUPP)
    return false;
  return fchmod(fd, bits) == 0;
}
