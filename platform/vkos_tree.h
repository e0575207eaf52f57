// Walking folders by their descriptors, for the recursive delete and copy.
// A walk holds each folder open while it lists it and acts on what it
// listed; a subfolder is opened relative to its parent, never through a
// symbolic link, and only while it is still the folder that was listed; and
// every removal, protection change, read, new folder, date and protection
// goes through the descriptor of the folder the name lies in or of the file
// itself. A name that someone swaps for a link while a walk goes on is then
// never followed out of the tree. Names here are the file system's (UTF-8);
// paths are program text, converted as every path of the file layer is.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/errorcodes.h"
#include "platform/vkos_files.h"

// A folder held open (a descriptor, closed with the object).
class vkOSFolder {
 public:
  vkOSFolder() = default;
  explicit vkOSFolder(int fd) : fd_(fd) {}
  ~vkOSFolder();
  vkOSFolder(vkOSFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  vkOSFolder& operator=(vkOSFolder&& other) noexcept;
  vkOSFolder(const vkOSFolder&) = delete;
  vkOSFolder& operator=(const vkOSFolder&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Which file a name or descriptor stands for.
struct vkOSFileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const vkOSFileId&) const = default;
};

// One name of a folder as it was listed.
struct vkOSEntry {
  std::string fsName;  // the name in the file system
  vkFileInfo info;     // as a directory scan gives it: a link is described by its
                       // target (isLink set), or by itself when that is missing;
                       // info.name is the name as program text
  vkOSFileId id;         // the name itself, a link not followed
  bool regular = false;  // a regular file, a link followed
};

// Opens the folder [path] names, following links on the way as any path
// does; invalid when it is not a folder that can be read.
vkOSFolder vkosOpenFolder(const char* path);
// Opens the folder that holds the last name of [path] (which does not end in
// a separator) and gives that name in [fsName]; invalid when the folder
// cannot be opened.
vkOSFolder vkosOpenFolderOf(const char* path, std::string* fsName);
// What [folder] is, as a folder: its date and protection in [info].
bool vkosExamineFolder(const vkOSFolder& folder, vkFileInfo* info, vkOSFileId* id);

// Lists [folder] ("." and ".." left out): false when it cannot be read.
bool vkosListFolder(const vkOSFolder& folder, std::vector<vkOSEntry>* entries);
// Describes the name [fsName] in [folder] as a listing would: false when
// there is no such name.
bool vkosExamineEntry(const vkOSFolder& folder, const std::string& fsName, vkOSEntry* entry);

// Opens the listed subfolder [entry] of [folder]: never through a link, and
// only while the name still holds the folder listed; invalid otherwise.
vkOSFolder vkosOpenSubfolder(const vkOSFolder& folder, const vkOSEntry& entry);
// Opens the folder [fsName] in [folder], making it when the name is free;
// never through a link. Invalid when the name holds anything but a folder,
// or holds a link, once it is opened. A folder it makes is this user's alone
// (0700) until someone gives it other bits; [made] tells whether the folder
// opened is the one it made, and still this user's alone.
vkOSFolder vkosMakeSubfolder(const vkOSFolder& folder, const std::string& fsName, bool* made);

// Removes the listed [entry] from [folder]: a link itself, a file, or an
// empty folder. 0, also when the name is gone already, or 1143.
vkErrorCode vkosRemoveEntry(const vkOSFolder& folder, const vkOSEntry& entry);
// Sets ([on]) or clears the owner's write bit of the listed file [entry] of
// [folder], its other bits as they are, never through a link and only while
// the name still holds the file listed. 0, or 1282.
vkErrorCode vkosSetOwnerWrite(const vkOSFolder& folder, const vkOSEntry& entry, bool on);

// Makes the new file [fsName] in [folder] for writing, the user's alone
// (0600), never over anything the name holds, a link included: its
// descriptor (close-on-exec; the caller closes it), or -1.
int vkosCreateFileIn(const vkOSFolder& folder, const std::string& fsName);
// Removes the name [fsName] of [folder] (a file this walk made there).
void vkosRemoveName(const vkOSFolder& folder, const std::string& fsName);

// Opens the file [fsName] of [folder] for reading, a link followed as a
// read follows it, and describes what was opened in [info] and [id]: the
// descriptor of a regular file (close-on-exec; the caller closes it), or -1
// with nothing left open.
int vkosOpenFileIn(const vkOSFolder& folder, const std::string& fsName, vkFileInfo* info, vkOSFileId* id);
// Opens the file [path] names for reading, as vkosOpenFileIn does.
int vkosOpenFile(const char* path, vkFileInfo* info, vkOSFileId* id);

// The date of the open file or folder [fd]: 0, or 1283.
vkErrorCode vkosSetDescriptorDate(int fd, int64_t accessTime, int64_t modifyTime);
