// The one rule for what a file made from another keeps of its source's
// bits: judged through the folders on the source's way and its access
// control list, for the owner and group the new file ends with.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vkos_keptattributes.h"

namespace {

constexpr uid_t kRoot = 0, kUser = 4320;
constexpr gid_t kTeam = 4330, kOther = 4331;

// An access control list in the system's extended attribute form: the
// version word, then a tag, the permissions and an id per entry.
struct Entry {
  uint16_t tag, perm;
  uint32_t id;
};
std::string List(const std::vector<Entry>& entries) {
  std::string list;
  const auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) list += char((v >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const Entry& e : entries) put(e.tag, 2), put(e.perm, 2), put(e.id, 4);
  return list;
}
constexpr uint16_t kOwnerTag = 0x01, kUserTag = 0x02, kGroupTag = 0x04, kMaskTag = 0x10, kOthersTag = 0x20;

vkReaders Folder(uid_t owner, gid_t group, mode_t mode) { return vkReaders{owner, group, mode, std::nullopt}; }

}  // namespace

TEST(Reach, NarrowsACopysBitsToWhatItsSourceShows) {
  const vkReaders open = Folder(kRoot, kRoot, 0755);
  struct Case {
    const char* what;
    std::vector<vkReaders> folders;
    vkReaders source;
    mode_t bits;
    gid_t group;  // the copy's; its owner is root
    bool folder;
    mode_t kept;
  };
  const Case cases[] = {
      {"an open way keeps every bit", {open, open}, Folder(kRoot, kRoot, 0644), 0644, kRoot, false, 0644},
      {"a folder only its owner enters hides the file", {open, Folder(kUser, kUser, 0700)}, Folder(kRoot, kRoot, 0644),
       0644, kRoot, false, 0600},
      {"a folder for its group lets that group through", {open, Folder(kRoot, kTeam, 0750)},
       Folder(kRoot, kTeam, 0644), 0644, kTeam, false, 0640},
      {"but no other group", {open, Folder(kRoot, kTeam, 0750)}, Folder(kRoot, kTeam, 0644), 0644, kOther, false,
       0600},
      {"a group that may not read the file", {open}, Folder(kRoot, kTeam, 0604), 0664, kTeam, false, 0600},
      {"a list whose mask shows group bits its group entry refuses", {open},
       vkReaders{kUser, kTeam, 0660,
                 List({{kOwnerTag, 6, 0}, {kUserTag, 6, 4321}, {kGroupTag, 0, 0}, {kMaskTag, 6, 0}, {kOthersTag, 0, 0}})},
       0660, kTeam, false, 0600},
      {"a list that refuses one user what everyone else reads", {open},
       vkReaders{kRoot, kRoot, 0644,
                 List({{kOwnerTag, 6, 0}, {kUserTag, 0, 4321}, {kGroupTag, 4, 0}, {kMaskTag, 4, 0}, {kOthersTag, 4, 0}})},
       0644, kRoot, false, 0600},
      {"a hidden folder keeps its sticky bit and loses set-gid with its group bits",
       {open, Folder(kRoot, kRoot, 0700)}, Folder(kRoot, kRoot, 03777), 03777, kRoot, true, 01700},
      {"an open folder keeps both", {open}, Folder(kRoot, kTeam, 03775), 03775, kTeam, true, 03775},
      {"a file's set-uid bit stays only with its source's owner", {open}, Folder(kUser, kRoot, 04755), 04755, kRoot,
       false, 0755},
      {"a file's set-gid bit stays only with its source's group", {open}, Folder(kRoot, kTeam, 02755), 02755, kOther,
       false, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const vkReach reach{c.folders, c.source};
    EXPECT_EQ(reach.Narrow(c.bits, kRoot, c.group, c.folder), c.kept);
  }
}
