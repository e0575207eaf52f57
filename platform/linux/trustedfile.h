// Opening a file whose code the player will run (its own modules), or a
// folder where it keeps files of its own (its temporary folder), only where
// no one but root and the running user can have put it, changed it or
// replaced it.
//
// The rule: the file and every folder on the way from / down to it, and
// every symbolic link met on the way, belong to root or to the running
// user (its effective id), and no folder and not the file may be written by
// its group or by others. A folder that others may write but that has the
// sticky bit (/tmp) may lie on the way, as no one can remove or rename what
// it holds except its owner, and what comes below it is checked the same
// way; the file's own folder may not be such a folder, where another user
// could put a file of that name while it is missing. The walk goes by
// descriptors, each folder opened below the one checked before it, so the
// file is the one checked even while someone moves things around it.
#pragma once

#include <string>

// Opens the file at [path] (absolute) for reading when it and the way to it
// keep the rule above: its descriptor (close-on-exec), or -1 with the
// reason, naming the place at fault, in [why].
int OpenTrustedFile(const std::string& path, std::string* why);
// Opens the folder at [path] (absolute) when the way to it keeps the rule
// above and the folder itself may be on such a way: it belongs to root or
// the running user and may be written by no one else, or only with the
// sticky bit, so that what its user makes in it no one else can rename or
// replace. Its descriptor (O_PATH, close-on-exec), or -1 with the reason,
// naming the place at fault, in [why].
int OpenTrustedFolder(const std::string& path, std::string* why);
