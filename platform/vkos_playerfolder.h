// The folder of a running player's own temporary files: made on first need
// in $TMPDIR, or in the system's temporary folder where $TMPDIR cannot have
// it (missing, not a folder, not writable, a path a script cannot hold as
// text, or a place that anyone but root and the running user could rename or
// replace, it or a folder on the way to it, by the rule the player's own
// modules are loaded by), as "vellumark-" and six letters, held with a
// shared lock for the whole run and marked as a player's by a file made
// inside it once the lock is held. The player's exit removes it with
// everything in it, whatever a script made of the names it was given, but
// for what lies on another mount (a folder a script mounted on one inside
// it): the removal stops there, and the folder stays, marked, for a later
// start. A start removes the folders of players that are gone, whatever step
// they were killed at: only folders of this user, of a player's name shapes,
// marked (or empty under the name a folder has while it is made and
// removed), and whose lock it wins, in the same places. Saves record in it
// the hidden files they name beside their targets while those live, so that
// the start that removes the folder of a player killed in the middle of a
// save removes that file too.
#pragma once

#include <sys/types.h>

#include <string>

// The folder's path (file-system name), made on first need and made again
// when a script removed it; empty when none can be made, with [tried], when
// given, naming the last place tried (a file-system path).
std::string vkosPlayerFolder(std::string* tried = nullptr);

// Records that this player named the file [device]/[inode] [fsPath] (a
// file-system path) beside a save's target: true when it was recorded.
bool vkosRecordHiddenFile(dev_t device, ino_t inode, const std::string& fsPath);
// Drops the record of the file [device]/[inode].
void vkosForgetHiddenFile(dev_t device, ino_t inode);
// Records, before it exists, the file this player is about to make under
// [fsPath] (an absolute file-system path): the record's name, for
// vkosForgetNewHiddenFile once the file is recorded by its number or was
// never made; empty when nothing could be recorded. A start removes such a
// file only while it is still empty, as a save killed between making it
// and recording it leaves it.
std::string vkosRecordNewHiddenFile(const std::string& fsPath);
void vkosForgetNewHiddenFile(const std::string& record);

// Removes the folders that players which are gone left in $TMPDIR and in
// the system's temporary folder, each after the hidden files it records that
// are still there, unchanged and unlocked (root's whoever owns them by now:
// its saves give them the old file's owner).
void vkosRemoveStalePlayerFolders();

// The steps of a folder's life after which a player may be killed, for the
// tests that end a player there.
enum class vkPlayerFolderStep { kMade, kLocked, kMarked, kNamed, kRenamedForRemoval, kEmptied, kMarkerRemoved };
void vkosSetPlayerFolderStepHook(void (*hook)(vkPlayerFolderStep));
