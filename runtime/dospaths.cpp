// The dos library's commands on names rather than handles: existence, sizes
// and path parts, directories (made along a path, listed sorted, scanned
// entry by entry), file information and attributes, checksums, packs,
// temporary files, virtual files and running other programs. Every name is
// locked through the linked-file layer, so ":::chunk" and "PROGDIR:" names
// work wherever a file does.
#include <zlib.h>

#include <cstring>
#include <ctime>
#include <list>
#include <memory>
#include <vector>

#include "base/errorinfo.h"
#include "engine/objecthandles.h"
#include "engine/errormessages.h"
#include "base/numconv.h"
#include "engine/vmapi.h"
#include "runtime/context.h"
#include "io/chunknames.h"
#include "runtime/doscommands.h"
#include "runtime/dosfiles.h"
#include "io/filehandles.h"
#include "base/errorcodes.h"
#include "io/packfiles.h"
#include "base/paths.h"
#include "platform/vkos_time.h"
#include "runtime/sort.h"

using namespace dos;

namespace {

// Bounds FullPath's buffer: snprintf cuts a directory longer than 1023 characters before the file
// part is added.
constexpr size_t kPathMax = 1024;

int pushNumber(vkState* L, double d) {
  vmPushNumber(L, d);
  return 1;
}

int pushText(vkState* L, const std::string& s) {
  // The string's length is passed, so embedded NUL bytes are kept.
  vmPushLString(L, s.data(), s.size());
  return 1;
}

// The full path of a lock ("" when it cannot be told).
std::string lockPath(vkChunkLock* lock) {
  // ChunkLockPath writes into a 4096-byte buffer; when it fails, the result is "".
  std::vector<char> buffer(4096);
  return ChunkLockPath(lock, buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

vkErrorCode findDirectoryHandle(vkState* L, const vkObjectId& id, vkDirectoryHandle** out) {
  return DosObjects(L).directories.Find(id, out);
}

}  // namespace

namespace dos {

vkErrorCode MakeDirectoryPath(const std::string& path) {
  // Each prefix ending just before a separator is tried, then the whole path: "a/b/c" tries "a",
  // "a/b" and "a/b/c". Starting at 1 keeps a leading separator from being tried on its own, and an
  // empty path makes nothing and returns 0.
  for (size_t i = 1; i <= path.size(); i++) {
    if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string prefix = path.substr(0, i);
    // A part that can be locked must examine as a directory; a part that cannot be locked is
    // created.
    if (vkChunkLockPtr lock = ChunkLock(prefix.c_str(), VKOS_LOCK_READ)) {
      vkFileInfo info;
      if (ChunkExamine(lock.get(), &info) == 0 && info.isDirectory) continue;
    } else if (vkosMakeDir(prefix.c_str()) == 0) {
      continue;
    }
    // Whichever part failed, the error text names the whole path.
    SetErrorText(path.c_str());
    return kErrMakeDir;
  }
  return 0;
}

std::string PathPartOf(const std::string& path) {
  const char* end = GetPathEnd(path.c_str());
  size_t n = static_cast<size_t>(end - path.c_str());
  // When a separator stands where GetPathEnd stops, it is kept, so the result can be joined
  // directly with a file name.
  if (n < path.size() && (path[n] == '/' || path[n] == '\\')) n++;
  return path.substr(0, n);
}

}  // namespace dos

int CountOpenDirectoryHandles(vkState* L) { return DosObjects(L).directories.Count(); }

void CloseAllDirectoryHandles(vkState* L) { DosObjects(L).directories.Clear(); }

int cmdExists(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string name = TextArg(L, 1);
  if (name.empty()) return kErrWrongUsage;
  // The lock is a temporary and is released at once; the result is 1 for any name that can be
  // locked, file or directory alike.
  return pushNumber(L, ChunkLock(name.c_str(), VKOS_LOCK_READ) ? 1 : 0);
}

int cmdFileSize(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string name = TextArg(L, 1);
  if (name.empty()) return kErrWrongUsage;
  vkChunkLockPtr lock = ChunkLock(name.c_str(), VKOS_LOCK_READ);
  vkFileInfo info;
  // Returns -1 rather than an error when the name cannot be locked or examined.
  if (!lock || ChunkExamine(lock.get(), &info) != 0) return pushNumber(L, -1);
  return pushNumber(L, static_cast<double>(info.size));
}

int cmdPathPart(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string path = TextArg(L, 1);
  // Chunk names are refused rather than split.
  if (IsChunkName(path.c_str())) return kErrWrongUsage;
  return pushText(L, PathPartOf(path));
}

int cmdFilePart(vkState* L) {
  CheckArgCount(L, 1, 1);
  return pushText(L, ShortName(TextArg(L, 1)));
}

int cmdMakeDirectory(vkState* L) {
  CheckArgCount(L, 1, 1);
  return static_cast<int>(MakeDirectoryPath(TextArg(L, 1)));
}

int cmdGetVolumeInfo(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string path = TextArg(L, 1);
  int32_t what = IntArg(L, 2);
  if (path.empty()) return kErrWrongUsage;
  int64_t freeSpace = 0, usedSpace = 0;
  if (int code = vkosGetVolumeInfo(path.c_str(), &freeSpace, &usedSpace)) return code;
  // A nonzero selector (FREESPACE) gives the free space, and 0 (USEDSPACE) the used space.
  return pushNumber(L, static_cast<double>(what ? freeSpace : usedSpace));
}

int cmdGetVolumeName(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string path = TextArg(L, 1);
  if (path.empty()) return kErrWrongUsage;
  char name[257];
  if (int code = vkosGetVolumeName(path.c_str(), name, sizeof name)) return code;
  return pushText(L, name);
}

int cmdChangeDirectory(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string path = TextArg(L, 1);
  // A change that did not happen is reported rather than passed over.
  if (!vkosChangeDir(path.c_str())) return kErrNotDirectory;
  return 0;
}

int cmdGetCurrentDirectory(vkState* L) {
  CheckArgCount(L, 0, 0);
  // Locking the empty name gives the current directory; when that lock fails, the result is "".
  vkChunkLockPtr here = ChunkLock("", VKOS_LOCK_READ);
  return pushText(L, here ? lockPath(here.get()) : std::string());
}

int cmdFullPath(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string dir = TextArg(L, 1), file = TextArg(L, 2);
  char path[kPathMax];
  std::snprintf(path, sizeof path, "%s", dir.c_str());
  // AddPart joins the file name onto the directory inside the same buffer.
  AddPart(path, sizeof path, file.c_str());
  return pushText(L, path);
}

int cmdRename(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string from = TextArg(L, 1), to = TextArg(L, 2);
  if (from.empty() || to.empty() || IsChunkName(from.c_str()) || IsChunkName(to.c_str())) return kErrWrongUsage;
  // Only the file part of the new name is used, joined to the old name's directory, so a rename
  // stays in its directory: "a/x" renamed to "b/y" becomes "a/y".
  std::string target = PathPartOf(from) + FilePart(to.c_str());
  if (int code = vkosRename(from.c_str(), target.c_str())) return code;
  return 0;
}

// Locks the file or directory the first argument names (the name kept for
// the error text) and examines it: 0, 1043 when it cannot be locked, or the
// examination's error.
int LockAndExamine(vkState* L, vkChunkLockPtr& lock, vkFileInfo* info) {
  // The lock goes back through the reference, so the caller can keep using it, as
  // GetFileAttributes does to get the full path.
  const std::string name = TextArg(L, 1);
  SetErrorText(name.c_str());
  lock = ChunkLock(name.c_str(), VKOS_LOCK_READ);
  if (!lock) return kErrLock;
  return ChunkExamine(lock.get(), info);
}

int cmdIsDirectory(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkChunkLockPtr lock;
  vkFileInfo info;
  // A name that cannot be locked keeps its lock error; a failed examination is reported as wrong
  // usage.
  if (int code = LockAndExamine(L, lock, &info)) return code == kErrLock ? code : kErrWrongUsage;
  return pushNumber(L, info.isDirectory ? 1 : 0);
}

int cmdCRC32(vkState* L) {
  CheckArgCount(L, 1, 1);
  std::string name = TextArg(L, 1);
  if (name.empty()) return kErrWrongUsage;
  SetErrorText(name.c_str());
  vkFilePtr file = OpenStream(name.c_str(), VKFILE_READ);
  if (!file) return kErrCannotRead;
  std::vector<uint8_t> buffer(64 * 1024);
  // crc32 called with a null buffer returns zlib's starting value.
  uLong crc = crc32(0L, Z_NULL, 0);
  // Reads through the program's I/O mode in 64 KiB pieces until a read yields nothing; the
  // checksum is pushed as a non-negative number.
  while (uint32_t got = ModeRead(DosObjects(L).ioMode, file.get(), buffer.data(), static_cast<uint32_t>(buffer.size())))
    crc = crc32(crc, buffer.data(), got);
  return pushNumber(L, static_cast<double>(crc));
}

int cmdMatchPattern(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string name = TextArg(L, 1), pattern = TextArg(L, 2);
  uintptr_t compiled = vkosAllocPattern();
  if (!compiled) return kErrOutOfMemory;
  vkosParsePattern(compiled, pattern.c_str());
  int match = vkosMatchPattern(compiled, name.c_str());
  // The compiled pattern is freed before the result is pushed.
  vkosFreePattern(compiled);
  return pushNumber(L, match ? 1 : 0);
}

int cmdReadDirectory(vkState* L) {
  CheckArgCount(L, 3, 4);
  std::string path = TextArg(L, 1);
  vmCheckTable(L, 2);
  vmCheckTable(L, 3);
  // Table 2 collects file names and table 3 directory names, each from index 0; sorting is on
  // unless the fourth argument is 0.
  bool sort = vmOptNumber(L, 4, 1) != 0;
  SetErrorText(path.c_str());
  vkChunkLockPtr lock = ChunkLock(path.c_str(), VKOS_LOCK_READ);
  if (!lock) return kErrLock;
  int isDirectory = 0;
  // ChunkExamineDir starts the scan that ChunkExamineNext continues.
  if (int code = ChunkExamineDir(lock.get(), &isDirectory)) return code;
  int counts[2] = {0, 0};  // files, directories
  const char* name;
  while (ChunkExamineNext(lock.get(), &name, &isDirectory, nullptr)) {
    int list = isDirectory ? 1 : 0;
    vmPushString(L, name);
    // counts[list] is the next free index of that table, so entries stay dense.
    vmRawSetI(L, 2 + list, counts[list]++);
  }
  for (int list = 0; list < 2; list++) {
    // Each table gets an empty string just past its last name: with three files, indices 0..2 hold
    // names and index 3 holds "".
    vmPushString(L, "");
    vmRawSetI(L, 2 + list, counts[list]);
    if (sort) {
      // Only indices 0..count-1 are sorted, so the end marker stays in place.
      if (vkErrorCode code = SortArrayTable(L, 2 + list, 0, 0, counts[list] - 1)) return static_cast<int>(code);
    }
  }
  // Two results, the file count first and then the directory count.
  vmPushNumber(L, counts[0]);
  vmPushNumber(L, counts[1]);
  return 2;
}

int cmdGetFileAttributes(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkChunkLockPtr lock;
  vkFileInfo info;
  if (int code = LockAndExamine(L, lock, &info)) return code;
  // The "path" field holds the lock's full path, not the name the script gave.
  PushFileInfo(L, info, "path", lockPath(lock.get()));
  return 1;
}

namespace {

// Reads a date text of the form DateText writes: 0 and *[seconds] (local
// time), or 1285. The whole text is there before any character is read.
vkErrorCode parseDateText(const std::string& text, int64_t* seconds) {
  static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  // Fields sit at fixed offsets: day 0-1, month name 3-5 in any case, year 7-10, hour 12-13,
  // minute 15-16, second 18-19. The character at 11 is not looked at, and anything after the
  // twentieth character is ignored.
  if (text.size() < 20) return kErrDateFormat;
  if (text[2] != '-' || text[6] != '-' || text[14] != ':' || text[17] != ':') return kErrDateFormat;
  auto number = [&](size_t at, size_t n, int* out) {
    // Only the digits 0-9 are accepted, so a sign or a blank inside a field is refused.
    int v = 0;
    for (size_t i = at; i < at + n; i++) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + (text[i] - '0');
    }
    *out = v;
    return true;
  };
  int day, year, hour, minute, second, month = -1;
  // month stays -1 when no name matches, which is refused below.
  for (int m = 0; m < 12; m++) {
    if (std::tolower(static_cast<unsigned char>(text[3])) == kMonths[m][0] &&
        std::tolower(static_cast<unsigned char>(text[4])) == kMonths[m][1] &&
        std::tolower(static_cast<unsigned char>(text[5])) == kMonths[m][2])
      month = m;
  }
  if (month < 0 || !number(0, 2, &day) || !number(7, 4, &year) || !number(12, 2, &hour) ||
      !number(15, 2, &minute) || !number(18, 2, &second))
    return kErrDateFormat;
  // Every field is checked before the time is made: 30 February is refused,
  // not carried into March.
  vkLocalTime fields;
  fields.day = day;
  fields.month = month;
  fields.year = year;
  fields.hours = hour;
  fields.minutes = minute;
  fields.seconds = second;
  // An impossible date becomes an error only through vkosMakeTime refusing it.
  if (!vkosMakeTime(fields, seconds)) return kErrDateFormat;
  return 0;
}

}  // namespace

int cmdSetFileAttributes(vkState* L) {
  CheckArgCount(L, 2, 2);
  std::string name = TextArg(L, 1);
  vmCheckTable(L, 2);
  if (IsChunkName(name.c_str())) return kErrWrongUsage;
  SetErrorText(name.c_str());
  vkChunkLockPtr lock = ChunkLock(name.c_str(), VKOS_LOCK_READ);
  if (!lock) return kErrLock;
  vkFileInfo info;
  if (int code = ChunkExamine(lock.get(), &info)) return code;
  // The lock is needed only to check the name and read the current times; it is released before
  // the platform calls change the file.
  lock.reset();
  uint32_t flags = 0;
  int haveFlags = 0;
  OptFieldUnsigned(L, 2, "flags", &flags, &haveFlags);
  // Both times start as the file's own, so a table that gives only one of "time" and
  // "lastaccesstime" leaves the other unchanged.
  int64_t times[2] = {info.modifyTime, info.accessTime};
  bool haveTime = false;
  const char* fields[2] = {"time", "lastaccesstime"};
  for (int i = 0; i < 2; i++) {
    std::string text;
    int present = 0;
    OptFieldString(L, 2, fields[i], &text, &present);
    if (!present) continue;
    // Every date text is parsed before anything is changed, so a bad date leaves the file as it
    // was.
    if (vkErrorCode code = parseDateText(text, &times[i])) return static_cast<int>(code);
    haveTime = true;
  }
  // Protection is set before the dates, so if setting the dates fails afterwards, the new flags
  // stay.
  if (haveFlags) {
    if (int code = vkosSetProtection(name.c_str(), flags)) return code;
  }
  if (haveTime) {
    // The access time is passed first, then the modification time.
    if (int code = vkosSetFileDate(name.c_str(), times[1], times[0])) return code;
  }
  return 0;
}

int cmdGetTempFileName(vkState* L) {
  CheckArgCount(L, 0, 0);
  vkTempFile file;
  // The file gets no extension. It stays in tempFiles with an empty chunk name, so extractProgram
  // never picks it for reuse.
  if (vkErrorCode code = vkTempFile::Make("", &file)) return static_cast<int>(code);
  vkDosTempFile& entry = DosObjects(L).tempFiles.emplace_back();
  entry.file = std::move(file);
  return pushText(L, entry.file.path());
}

namespace {

int packCommand(vkState* L, bool compress) {
  CheckArgCount(L, 2, 2);
  vmCheckString(L, 1, nullptr);  // exactly two strings
  vmCheckString(L, 2, nullptr);
  std::string source = TextArg(L, 1), destination = TextArg(L, 2);
  int64_t size = 0;
  vkErrorCode code = compress ? CompressToPack(kPackMagic, source.c_str(), destination.c_str(), &size)
                              : DecompressPack(kPackMagic, source.c_str(), destination.c_str(), 0, &size, {}, true);
  if (code != 0) return static_cast<int>(code);
  // The result is the size the pack layer reports.
  return pushNumber(L, static_cast<double>(size));
}

}  // namespace

int cmdCompressFile(vkState* L) { return packCommand(L, true); }
int cmdDecompressFile(vkState* L) { return packCommand(L, false); }

int cmdOpenDirectory(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkIdRequest request = OptObjectId(L, 1);
  std::string path = TextArg(L, 2);
  SetErrorText(path.c_str());
  // The name is locked and checked as a directory before any handle of the requested number is
  // removed, so a failed open leaves an existing handle as it was.
  vkChunkLockPtr lock = ChunkLock(path.c_str(), VKOS_LOCK_READ);
  if (!lock) return kErrLock;
  int isDirectory = 0;
  if (int code = ChunkExamineDir(lock.get(), &isDirectory)) return code;
  vkObjectList<vkDirectoryHandle>& directories = DosObjects(L).directories;
  if (!request.automatic) {
    if (vkDirectoryHandle* old = directories.Lookup(vkObjectId{request.number, nullptr})) directories.Remove(old);
  }
  vkDirectoryHandle& d = directories.Add(request, vkDirectoryHandle{});
  // The handle owns the lock, which stays held until the handle is removed.
  d.lock = std::move(lock);
  // As with OpenFile, a numbered request returns nothing, and an automatic one returns the new
  // handle.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, d.id.handle);
  return 1;
}

int cmdCloseDirectory(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkDirectoryHandle* d;
  if (vkErrorCode code = findDirectoryHandle(L, CheckObjectId(L, 1), &d)) return static_cast<int>(code);
  DosObjects(L).directories.Remove(d);
  return 0;
}

int cmdNextDirectoryEntry(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkDirectoryHandle* d;
  if (vkErrorCode code = findDirectoryHandle(L, CheckObjectId(L, 1), &d)) return static_cast<int>(code);
  // Once the scan has ended, each further call returns no result and leaves the lock alone.
  if (d->done) return 0;
  const char* name;
  int isDirectory = 0;
  vkFileInfo info;
  if (!ChunkExamineNext(d->lock.get(), &name, &isDirectory, &info)) {
    // An empty result is how the script learns the scan is over.
    d->done = true;
    return 0;
  }
  PushFileInfo(L, info, "name", name);
  return 1;
}

int cmdDefineVirtualFile(vkState* L) {
  CheckArgCount(L, 4, 4);
  std::string container = TextArg(L, 1);
  int64_t offset = vkDoubleToInt64(vmCheckNumber(L, 2));
  int64_t length = vkDoubleToInt64(vmCheckNumber(L, 3));
  std::string name = TextArg(L, 4);
  // Only builds the chunk name from container, offset and length; nothing is opened or checked
  // here, so a range that does not fit shows up only when the name is used.
  if (length <= 0 || offset < 0 || container.empty()) return kErrWrongUsage;
  return pushText(L, MakeChunkName(name.c_str(), offset, length, 0, container.c_str()));
}

// Programs.

namespace {

// The program named by a ":::chunk" name, copied out of its container into a
// temporary file once and reused while its name still stands for the copy
// made; the file keeps the linked file's extension. Where something else
// took the copy's place (a script removed the file or its folder, or put
// another there), that is never run: the program is copied out again, as
// its container still holds it, so the script gets the program it named.
vkErrorCode extractProgram(vkState* L, const std::string& chunk, std::string* path) {
  for (vkDosTempFile& t : DosObjects(L).tempFiles) {
    if (t.chunkName != chunk) continue;
    // A copy is reused only while StillMade says it is still the file that was made.
    if (t.file.StillMade()) {
      *path = t.file.path();
      return 0;
    }
    t.chunkName.clear();  // no longer the copy: its name is only removed at the end
  }
  // The extension comes from the last dot of the short name, dot included; a name without a dot
  // gives a copy with no extension.
  std::string file = ShortName(chunk);
  size_t dot = file.rfind('.');
  vkTempFile temp;
  if (vkErrorCode code = vkTempFile::Make(dot == std::string::npos ? "" : file.c_str() + dot, &temp)) return code;
  SetErrorText(chunk.c_str());
  vkFilePtr in = OpenStream(chunk.c_str(), VKFILE_READ);
  if (!in) return kErrCannotRead;
  SetErrorText(temp.path().c_str());
  vkFilePtr out = OpenStream(temp.path().c_str(), VKFILE_WRITE);
  if (!out) return kErrCannotWrite;
  std::vector<uint8_t> buffer(16 * 1024);
  const int32_t ioMode = DosObjects(L).ioMode;
  // The copy moves in 16 KiB pieces through the program's I/O mode until a read yields nothing.
  while (uint32_t got = ModeRead(ioMode, in.get(), buffer.data(), static_cast<uint32_t>(buffer.size()))) {
    if (ModeWrite(ioMode, out.get(), buffer.data(), got) != got) return kErrShortWrite;
  }
  // The output is closed before its protection is set and before it can be run.
  out.reset();
  // The copy is made readable, writable and executable for its owner.
  vkosSetProtection(temp.path().c_str(), FILEATTR_READ_USR | FILEATTR_WRITE_USR | FILEATTR_EXECUTE_USR);
  vkDosTempFile& entry = DosObjects(L).tempFiles.emplace_back();
  entry.file = std::move(temp);
  // Recording the chunk name is what lets a later run of the same name reuse this copy.
  entry.chunkName = chunk;
  *path = entry.file.path();
  return 0;
}

int runProgram(vkState* L, bool wait) {
  CheckArgCount(L, 1, 1);
  std::string line = TextArg(L, 1);
  std::string program;
  size_t i = 0;
  // A leading quote makes everything up to the next quote the program; otherwise the program ends
  // at the first space. For example, "\"my tool\" -v" gives the program "my tool" and the
  // arguments "-v".
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    // An opening quote with no closing quote is refused.
    if (close == std::string::npos) return kErrWrongUsage;
    program = line.substr(1, close - 1);
    i = close + 1;
  } else {
    i = line.find(' ');
    if (i == std::string::npos) i = line.size();
    program = line.substr(0, i);
  }
  if (program.empty()) return kErrWrongUsage;
  while (i < line.size() && line[i] == ' ') i++;
  // Spaces between the program and its arguments are skipped; an empty remainder passes no
  // arguments at all.
  std::string arguments = line.substr(i);
  if (IsChunkName(program.c_str())) {
    // A chunk name is swapped for the path of its extracted copy, which is what actually runs.
    if (vkErrorCode code = extractProgram(L, program, &program)) return static_cast<int>(code);
  }
  // The last argument is 0 when the command waits (Execute) and 1 for Run.
  int code = vkosExecute(program.c_str(), arguments.empty() ? nullptr : arguments.c_str(), wait ? 0 : 1);
  // When a graphics service offers it, display input is reset after the program call.
  if (const vkGraphicsProgramServices* graphics = ProgramContext(L).graphicsServices;
      graphics && graphics->resetDisplayInput)
    graphics->resetDisplayInput(L);
  // The platform's code is returned as the command's result.
  return code;
}

}  // namespace

int cmdExecute(vkState* L) { return runProgram(L, true); }
int cmdRun(vkState* L) { return runProgram(L, false); }
