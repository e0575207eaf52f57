// Which folders the player keeps its own files in: only those that no one
// but root and the running user can rename or replace, nor any folder on
// the way to them. Each case lays out its folders in a place of its own in
// the scratch folder (which lies below /tmp: others may write there, but it
// is sticky and root's), and asks for one of them.
#include "platform/linux/trustedfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "../common/scratchdir.h"

namespace {

constexpr uid_t kAnotherUser = 4321;

struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, mode_t>> folders;     // made in order, modes set last
  std::vector<std::pair<std::string, std::string>> links;  // a link and its target
  std::string asked;                                       // the path asked for
  std::string fault;  // "" when it opens, else the reason, after the case's own folder
  std::vector<std::string> othersOwn = {};  // folders and links given to another user (as root only)
};

const FolderCase kFolderCases[] = {
    {"a folder of our own", {{"a", 0700}}, {}, "a", ""},
    {"a folder of our own others may read", {{"a", 0755}}, {}, "a", ""},
    {"our own sticky folder all may write", {{"t", 01777}}, {}, "t", ""},
    {"below a sticky folder all may write", {{"t", 01777}, {"t/a", 0700}}, {}, "t/a", ""},
    {"a link to a folder of our own", {{"a", 0700}}, {{"l", "a"}}, "l", ""},
    {"a folder all may write", {{"a", 0777}}, {}, "a", "/a may be written by others"},
    {"a folder its group may write", {{"a", 0770}}, {}, "a", "/a may be written by others"},
    {"below a folder all may write", {{"a", 0777}, {"a/b", 0700}}, {}, "a/b", "/a may be written by others"},
    {"below a folder its group may write", {{"a", 0775}, {"a/b", 0700}}, {}, "a/b", "/a may be written by others"},
    {"a link to a folder all may write", {{"u", 0777}}, {{"l", "u"}}, "l", "/u may be written by others"},
    {"a link in a folder all may write", {{"u", 0777}, {"a", 0700}}, {{"u/l", "../a"}}, "u/l",
     "/u may be written by others"},
    {"a file", {}, {}, "f", "/f: Not a directory"},
    {"nothing", {}, {}, "missing", "/missing: No such file or directory"},
    {"another user's folder", {{"a", 0700}}, {}, "a", "/a belongs to another user", {"a"}},
    {"another user's sticky folder", {{"t", 01777}}, {}, "t", "/t belongs to another user", {"t"}},
    {"below another user's folder", {{"a", 0755}, {"a/b", 0700}}, {}, "a/b", "/a belongs to another user", {"a"}},
    {"a link of another user's", {{"a", 0700}}, {{"l", "a"}}, "l", "/l belongs to another user", {"l"}},
};

TEST(TrustedFolders, AFolderOpensOnlyWhereNoOneElseCanReplaceIt) {
  ScratchDir dir;
  int number = 0;
  for (const FolderCase& c : kFolderCases) {
    SCOPED_TRACE(c.name);
    if (!c.othersOwn.empty() && geteuid() != 0) continue;  // only root gives a file away
    const std::string root = dir / std::to_string(number++);
    std::filesystem::create_directory(root);
    std::ofstream(root + "/f") << "a file";
    for (const auto& [folder, mode] : c.folders) std::filesystem::create_directory(root + "/" + folder);
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, root + "/" + link);
    for (const std::string& given : c.othersOwn)
      ASSERT_EQ(lchown((root + "/" + given).c_str(), kAnotherUser, kAnotherUser), 0);
    for (const auto& [folder, mode] : c.folders) ASSERT_EQ(chmod((root + "/" + folder).c_str(), mode), 0);

    std::string why;
    const int fd = OpenTrustedFolder(root + "/" + c.asked, &why);
    if (c.fault.empty()) {
      EXPECT_GE(fd, 0) << why;
      struct stat opened{}, named{};
      EXPECT_EQ(fstat(fd, &opened), 0);
      ASSERT_EQ(stat((root + "/" + c.asked).c_str(), &named), 0);
      EXPECT_EQ(opened.st_ino, named.st_ino);
    } else {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(why, root + c.fault);
    }
    if (fd >= 0) close(fd);
  }
}

}  // namespace
