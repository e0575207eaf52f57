// Files a running player names for a while (the hidden file of a save in
// progress) carry a shared lock (flock) for as long as they live; temporary
// files are made the same way, inside the player's locked folder. A player
// that clears up after players killed outright removes only a file that it
// recorded itself, that is still the very file it recorded and that nobody
// holds locked, so it never takes a file of a player it cannot see, such as
// one in another pid namespace.
#pragma once

#include <sys/types.h>

#include <string>

// Six letters and digits that differ from call to call and process to
// process, for unique names; [attempt] counts the tries of one name.
std::string vkosUniqueLetters(unsigned attempt);

// Makes a new file named [before] + six letters + [after] (file-system
// names; O_EXCL, permission bits [mode] under the umask) and locks it. The
// descriptor, opened with [access] (read-only unless told) and holding the
// lock, or -1 with errno set; [fsPath] gets the name. A name taken meanwhile
// is tried again under another name.
int vkosCreateLockedFile(const std::string& before, const std::string& after, mode_t mode, std::string* fsPath,
                         int access = 0);

// Removes [fsPath] when it is still the file [device]/[inode], a regular
// file of this user (of anyone, with [anyOwner]) that no process holds
// locked: true when it was removed.
bool vkosRemoveUnlockedFile(const std::string& fsPath, dev_t device, ino_t inode, bool anyOwner = false);
