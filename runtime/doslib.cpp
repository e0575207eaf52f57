// The dos library's file handle commands, its command and constant tables,
// and the helpers its command files share. Every transfer goes through the
// handle's checked reads and writes, so positions and lengths stay what
// scripts see and no read passes the length.
#include "runtime/doslib.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "base/numconv.h"
#include "engine/vmapi.h"
#include "base/catalog.h"
#include "io/chunknames.h"
#include "runtime/console.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"
#include "runtime/dosfiles.h"
#include "base/errorcodes.h"
#include "base/paths.h"
#include "base/requestsize.h"
#include "runtime/serialise.h"
#include "runtime/tablewalk.h"

namespace dos {

// vmCheckString also reports the length, so NUL bytes inside the argument are kept: exactly len
// bytes are copied, not up to the first NUL.
std::string TextArg(vkState* L, int i) {
  size_t len = 0;
  const char* s = vmCheckString(L, i, &len);
  return std::string(s, len);
}

// Each numeric field is zero-padded to at least two digits and the year is printed in full, so
// with a four-digit year the text is twenty characters long, laid out at the offsets parseDateText
// reads.
std::string DateText(int64_t seconds) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  // localtime_r fills a struct owned by this call, so no shared static result is touched.
  localtime_r(&t, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%.2d-%s-%d %.2d:%.2d:%.2d", local.tm_mday, kMonths[local.tm_mon],
                local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

// Once the name key and value are pushed, the new table sits at -3, so the first field goes in
// through vmSetTable; the remaining fields use the field helpers. The finished table is left on
// the stack for the caller.
void PushFileInfo(vkState* L, const vkFileInfo& info, const char* nameField, const std::string& name) {
  vmNewTable(L);
  vmPushString(L, nameField);
  vmPushLString(L, name.data(), name.size());
  vmSetTable(L, -3);
  SetFieldInt(L, "type", info.isDirectory ? 1 : 0);
  // Directories get no "size" field at all, not a zero.
  if (!info.isDirectory) SetFieldNumber(L, "size", static_cast<double>(info.size));
  SetFieldNumber(L, "flags", info.protection);
  SetFieldString(L, "time", DateText(info.modifyTime).c_str());
  SetFieldString(L, "lastaccesstime", DateText(info.accessTime).c_str());
}

vkErrorCode CallProgressCallback(vkState* L, int callback, double* result) {
  // A copy of the callback is inserted under the table, so the function sits below its single
  // argument, as vmPCall expects.
  vmPushValue(L, callback);
  vmInsert(L, -2);
  SetAttrs(L, nullptr, {{ATTR_PCALLDEPTH, 1}});
  // A tree walk holds no script object across its callback.
  const vkHoldsNothing holdsNothing(L);
  int status = vmPCall(L, 1, 1, 0);
  // The depth goes back to 0 whether or not the call failed.
  SetAttrs(L, nullptr, {{ATTR_PCALLDEPTH, 0}});
  // A failed call hands its status back as the error code.
  if (status != 0) return status;
  int code = 0;
  *result = vmToNumberOrError(L, -1, &code);
  // Pops the callback's result once it has been read.
  vmSetTop(L, -2);
  return code;
}

}  // namespace dos

using namespace dos;

namespace {

constexpr uint32_t kCatalogOpeningFile = 286;  // "Opening file %s"

// Argument i must be an object id; FindFileHandle reports a number or handle that names no open
// file.
vkErrorCode handleArg(vkState* L, int i, vkFileHandle** out) { return FindFileHandle(L, CheckObjectId(L, i), out); }

// Returns 1, so a command can return it directly as its count of results.
int pushNumber(vkState* L, double d) {
  vmPushNumber(L, d);
  return 1;
}

int cmdOpenFile(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkIdRequest request = OptObjectId(L, 1);
  std::string name = TextArg(L, 2);
  // The mode defaults to MODE_READ; an empty name or any other mode is refused before anything is
  // opened.
  int32_t mode = vkDoubleToInt32(vmOptNumber(L, 3, MODE_READ));
  if (name.empty() || (mode != MODE_READ && mode != MODE_WRITE && mode != MODE_READWRITE)) return kErrWrongUsage;
  // Files linked into the applet are read where the applet holds them.
  if (mode == MODE_READ) name = ResolveLinkedFile(L, name.c_str(), 0, nullptr);
  // The status line is printed before the open; PrintDone follows only when the open succeeded.
  PrintStatus(L, GetCatalogText(kCatalogOpeningFile), name.c_str(), true);
  vkFileHandle* h = nullptr;
  if (vkErrorCode code = OpenFileHandle(L, request, name.c_str(), mode, &h)) return static_cast<int>(code);
  PrintDone(L);
  // A script that named a number gets no result; an automatic request gets the new handle back as
  // light userdata.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, h->id.handle);
  return 1;
}

int cmdCloseFile(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  CloseFileHandle(L, h);
  return 0;
}

int cmdEof(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  // Reports 1 exactly when the position equals the length: Seek keeps the position within
  // 0..length, and reads stop at the length.
  return pushNumber(L, h->position == h->length ? 1 : 0);
}

int cmdFilePos(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  return pushNumber(L, static_cast<double>(h->position));
}

int cmdFileLength(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  return pushNumber(L, static_cast<double>(h->length));
}

int cmdFlushFile(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  FlushStream(h->stream.get());
  return 0;
}

// Seek takes -1, the EOF constant, to mean the length, so Seek(f, EOF) moves to the end; any other
// negative value, or any value beyond the length, is refused and nothing moves. For a length of
// 100, 100 is accepted and 101 is not.
int cmdSeek(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  int64_t position = vkDoubleToInt64(vmCheckNumber(L, 2));
  if (position == -1) position = static_cast<int64_t>(h->length);
  if (position < 0 || static_cast<uint64_t>(position) > h->length) return kErrSeekPosition;
  HandleSeek(h, static_cast<uint64_t>(position));
  return 0;
}

int cmdSetIOMode(vkState* L) {
  CheckArgCount(L, 1, 1);
  int32_t mode = IntArg(L, 1);
  if (mode != IO_BUFFERED && mode != IO_UNBUFFERED) return kErrWrongUsage;
  // Every handle of the program reads this field through its pointer, so the new mode also applies
  // to handles that are already open.
  DosObjects(L).ioMode = mode;
  return 0;
}

// Fixed-size big-endian reads and writes: one routine per direction serves
// bytes, shorts, ints and doubles.
enum class Scalar { Byte, Short, Int, Double };

// Bytes per value: Byte 1, Short 2, Int 4, Double 8.
constexpr int scalarSize(Scalar s) { return s == Scalar::Byte ? 1 : s == Scalar::Short ? 2 : s == Scalar::Int ? 4 : 8; }

template <Scalar S>
int cmdReadScalar(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  if (vkErrorCode code = CheckReadable(h)) return static_cast<int>(code);
  uint8_t b[8];
  // HandleRead refuses when fewer bytes than the value's size are left, so a value is never
  // half-read across the length.
  if (vkErrorCode code = HandleRead(h, b, scalarSize(S))) return static_cast<int>(code);
  uint64_t v = 0;
  // Bytes are taken most significant first: for a Short, bytes 0x01 0x02 give 1 * 256 + 2 = 258.
  for (int i = 0; i < scalarSize(S); i++) v = v << 8 | b[i];
  switch (S) {
    case Scalar::Byte:
    // Bytes and shorts come back unsigned, as 0..255 and 0..65535.
    case Scalar::Short: return pushNumber(L, static_cast<double>(v));
    // Ints are signed through the 32-bit cast: bytes FF FF FF FE give -2.
    case Scalar::Int: return pushNumber(L, static_cast<int32_t>(static_cast<uint32_t>(v)));
    case Scalar::Double: {
      double d;
      // The eight bytes, taken as a big-endian 64-bit pattern, are reinterpreted as an IEEE
      // double, which is the same pattern WriteFloat stores.
      std::memcpy(&d, &v, 8);
      return pushNumber(L, d);
    }
  }
  return 0;
}

template <Scalar S>
int cmdWriteScalar(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  // The number argument is checked before the handle's mode, so a bad argument is reported before
  // a read-only handle.
  double d = vmCheckNumber(L, 2);
  if (vkErrorCode code = CheckWritable(h)) return static_cast<int>(code);
  uint64_t v;
  // Doubles keep their exact bit pattern; the other sizes go through vkDoubleToWord.
  if (S == Scalar::Double) std::memcpy(&v, &d, 8);
  else v = vkDoubleToWord(d);
  uint8_t b[8];
  // Fills from the last byte backward, shifting eight bits per step, so the most significant byte
  // comes first and bits above the size are dropped: for a Short, 0x1234 is written as 12 34.
  for (int i = scalarSize(S) - 1; i >= 0; i--, v >>= 8) b[i] = static_cast<uint8_t>(v);
  return static_cast<int>(HandleWrite(h, b, scalarSize(S)));
}

// The bytes of the line from the position on, its line feed too when it
// has one, counted in pieces before any of it is kept; the position is
// left where it was. A count past what one request may ask for stops there.
vkErrorCode MeasureLine(vkFileHandle* h, uint64_t* length) {
  // The bound is checked only before each 64 KiB piece, so the count can pass it by less than a
  // piece; the size check in ReadLine then decides.
  const uint64_t start = h->position, most = kMaxRequestBytes / 2 + 1;
  std::vector<char> piece(64 * 1024);
  uint64_t count = 0;
  vkErrorCode code = 0;
  bool ended = false;
  // The scan stops at the first line feed, at the bound, or when nothing is left before the
  // length.
  while (!ended && count < most && BytesLeft(h) > 0) {
    const uint64_t n = std::min<uint64_t>(piece.size(), BytesLeft(h));
    if ((code = HandleRead(h, piece.data(), n)) != 0) break;
    // For example, a piece beginning "ab\n" has its line feed at offset 2, so 3 bytes are counted
    // and the scan ends.
    const char* end = static_cast<const char*>(std::memchr(piece.data(), '\n', size_t(n)));
    ended = end != nullptr;
    count += ended ? uint64_t(end - piece.data()) + 1 : n;
  }
  // The position goes back to the start of the line even when a read failed, so ReadLine reads the
  // line again from there.
  HandleSeek(h, start);
  *length = count;
  return code;
}

int cmdReadLine(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  if (vkErrorCode code = CheckReadable(h)) return static_cast<int>(code);
  // At the length there is no line left, so this is an error rather than an empty string.
  if (BytesLeft(h) == 0) return kErrPastEnd;
  uint64_t length = 0;
  if (vkErrorCode code = MeasureLine(h, &length)) return static_cast<int>(code);
  // A string read is weighed with the bytes read, the script's copy and its record.
  if (int32_t rc = CheckRequestSize(1, BuiltStringBytes(length))) return rc;
  std::string line(static_cast<size_t>(length), '\0');
  if (vkErrorCode code = HandleRead(h, line.data(), line.size())) return static_cast<int>(code);
  // The final line feed is dropped and every carriage return anywhere in the line is removed, so
  // "\r\n" and "\n" endings give the same text.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  vmPushLString(L, line.data(), line.size());
  return 1;
}

int cmdWriteLine(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  // Exactly one line feed is appended, whatever the text already ends with.
  std::string line = TextArg(L, 2) + '\n';
  if (vkErrorCode code = CheckWritable(h)) return static_cast<int>(code);
  return static_cast<int>(HandleWrite(h, line.data(), line.size()));
}

int cmdReadString(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  int32_t count = IntArg(L, 2);
  if (vkErrorCode code = CheckReadable(h)) return static_cast<int>(code);
  // A count of 0 passes every check and yields an empty string.
  if (count < 0) return kErrWrongUsage;
  // Asking for more than is left before the length is refused before any memory is weighed or
  // read.
  if (static_cast<uint64_t>(count) > BytesLeft(h)) return kErrPastEnd;
  if (int32_t rc = CheckRequestSize(1, BuiltStringBytes(uint64_t(count)))) return rc;
  std::string text(static_cast<size_t>(count), '\0');
  if (vkErrorCode code = HandleRead(h, text.data(), text.size())) return static_cast<int>(code);
  vmPushLString(L, text.data(), text.size());
  return 1;
}

int cmdWriteString(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  std::string text = TextArg(L, 2);
  // A count of 0, the default, writes the whole text; a count above the text's length is refused,
  // never padded.
  int32_t count = vkDoubleToInt32(vmOptNumber(L, 3, 0));
  if (vkErrorCode code = CheckWritable(h)) return static_cast<int>(code);
  if (count < 0) return kErrWrongUsage;
  if (static_cast<size_t>(count) > text.size()) return kErrLengthTooLong;
  size_t n = count == 0 ? text.size() : static_cast<size_t>(count);
  return static_cast<int>(HandleWrite(h, text.data(), n));
}

int cmdWriteTable(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  vmCheckTable(L, 2);
  // Any nonzero third argument asks for the text form of the record.
  bool text = vmOptNumber(L, 3, 0) != 0;
  return static_cast<int>(WriteTableRecord(L, 2, h, text));
}

int cmdReadTable(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  // On success the record's table is left on the stack as the single result.
  if (vkErrorCode code = ReadTableRecord(L, h)) return static_cast<int>(code);
  return 1;
}

int cmdWriteFunction(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  vmCheckFunction(L, 2);
  bool text = vmOptNumber(L, 3, 0) != 0;
  return static_cast<int>(WriteFunctionRecord(L, 2, h, text));
}

int cmdReadFunction(vkState* L) {
  CheckArgCount(L, 1, 1);
  vkFileHandle* h;
  if (vkErrorCode code = handleArg(L, 1, &h)) return static_cast<int>(code);
  if (vkErrorCode code = ReadFunctionRecord(L, h)) return static_cast<int>(code);
  return 1;
}

// Each entry maps a script constant to a number, and the all-null entry ends the table. FREESPACE
// and USEDSPACE are the selectors GetVolumeInfo takes; EOF is the -1 that Seek reads as the
// length.
const vkConstantDef kDosConstants[] = {
    {"FREESPACE", nullptr, 1},           {"USEDSPACE", nullptr, 0},
    {"EOF", nullptr, -1},                {"MODE_READWRITE", nullptr, MODE_READWRITE},
    {"MODE_WRITE", nullptr, MODE_WRITE}, {"MODE_READ", nullptr, MODE_READ},
    {"COPYFILE_STATUS", nullptr, 0},     {"COPYFILE_OVERWRITE", nullptr, 1},
    {"COPYFILE_UNPROTECT", nullptr, 2},  {"DELETEFILE_STATUS", nullptr, 0},
    {"DELETEFILE_UNPROTECT", nullptr, 1}, {"IO_BUFFERED", nullptr, IO_BUFFERED},
    {"IO_UNBUFFERED", nullptr, IO_UNBUFFERED}, {"FILEATTR_NORMAL", nullptr, FILEATTR_NORMAL},
    {"FILEATTR_READ_USR", nullptr, FILEATTR_READ_USR}, {"FILEATTR_WRITE_USR", nullptr, FILEATTR_WRITE_USR},
    {"FILEATTR_DELETE_USR", nullptr, 4}, {"FILEATTR_EXECUTE_USR", nullptr, FILEATTR_EXECUTE_USR},
    {"FILEATTR_READ_GRP", nullptr, FILEATTR_READ_GRP}, {"FILEATTR_WRITE_GRP", nullptr, FILEATTR_WRITE_GRP},
    {"FILEATTR_EXECUTE_GRP", nullptr, FILEATTR_EXECUTE_GRP}, {"FILEATTR_READ_OTH", nullptr, FILEATTR_READ_OTH},
    {"FILEATTR_WRITE_OTH", nullptr, FILEATTR_WRITE_OTH}, {"FILEATTR_EXECUTE_OTH", nullptr, FILEATTR_EXECUTE_OTH},
    {"FILEATTR_PURE", nullptr, 16},      {"FILEATTR_ARCHIVE", nullptr, 32},
    {"FILEATTR_SCRIPT", nullptr, 64},    {"FILEATTR_HIDDEN", nullptr, 128},
    {"FILEATTR_SYSTEM", nullptr, 256},   {"FILEATTR_READONLY", nullptr, 32768},
    {"DOSTYPE_FILE", nullptr, 0},        {"DOSTYPE_DIRECTORY", nullptr, 1},
    {nullptr, nullptr, 0},
};

}  // namespace

// Ended by a null entry; OpenDOSLibrary registers it both as global functions and as the "dos"
// library.
const vkCommandDef kDosCommands[] = {
    {"OpenFile", cmdOpenFile},
    {"Eof", cmdEof},
    {"ReadChr", cmdReadScalar<Scalar::Byte>},
    {"ReadLine", cmdReadLine},
    {"ReadString", cmdReadString},
    {"Seek", cmdSeek},
    {"WriteChr", cmdWriteScalar<Scalar::Byte>},
    {"WriteLine", cmdWriteLine},
    {"WriteString", cmdWriteString},
    {"Exists", cmdExists},
    {"FileSize", cmdFileSize},
    {"PathPart", cmdPathPart},
    {"FilePart", cmdFilePart},
    {"MakeDirectory", cmdMakeDirectory},
    {"GetVolumeInfo", cmdGetVolumeInfo},
    {"DeleteFile", cmdDeleteFile},
    {"Execute", cmdExecute},
    {"Run", cmdRun},
    {"ChangeDirectory", cmdChangeDirectory},
    {"GetVolumeName", cmdGetVolumeName},
    {"CloseFile", cmdCloseFile},
    {"ReadDirectory", cmdReadDirectory},
    {"FullPath", cmdFullPath},
    {"CopyFile", cmdCopyFile},
    {"Rename", cmdRename},
    {"IsDirectory", cmdIsDirectory},
    {"CRC32", cmdCRC32},
    {"WriteShort", cmdWriteScalar<Scalar::Short>},
    {"WriteInt", cmdWriteScalar<Scalar::Int>},
    {"WriteFloat", cmdWriteScalar<Scalar::Double>},
    {"ReadShort", cmdReadScalar<Scalar::Short>},
    {"ReadInt", cmdReadScalar<Scalar::Int>},
    {"ReadFloat", cmdReadScalar<Scalar::Double>},
    {"FilePos", cmdFilePos},
    {"MatchPattern", cmdMatchPattern},
    {"FlushFile", cmdFlushFile},
    {"SetIOMode", cmdSetIOMode},
    {"GetFileAttributes", cmdGetFileAttributes},
    {"SetFileAttributes", cmdSetFileAttributes},
    {"GetTempFileName", cmdGetTempFileName},
    {"FileLength", cmdFileLength},
    {"CompressFile", cmdCompressFile},
    {"DecompressFile", cmdDecompressFile},
    {"OpenDirectory", cmdOpenDirectory},
    {"CloseDirectory", cmdCloseDirectory},
    {"NextDirectoryEntry", cmdNextDirectoryEntry},
    {"WriteFunction", cmdWriteFunction},
    {"ReadFunction", cmdReadFunction},
    {"DefineVirtualFile", cmdDefineVirtualFile},
    {"ReadTable", cmdReadTable},
    {"WriteTable", cmdWriteTable},
    {"GetCurrentDirectory", cmdGetCurrentDirectory},
    {nullptr, nullptr},
};

namespace {

int32_t CountFilesOf(vkState* L) { return CountFileHandles(L); }
int32_t CountDirectoriesOf(vkState* L) { return CountDirectoryHandles(L); }

int QueryFile(vkState* L, int32_t attribute) {
  vkFileHandle* file = nullptr;
  // Stack index 2 holds the object id. Only the mode attribute is answered, with the script mode
  // given at opening.
  if (vkErrorCode code = FindFileHandle(L, CheckObjectId(L, 2), &file)) return int(code);
  if (attribute != ATTRMODE) return kErrUnknownAttribute;
  vmPushNumber(L, file->scriptMode);
  return 1;
}

}  // namespace

int OpenDOSLibrary(vkState* L) {
  RegisterAttributeProvider(L, vkObjectType::FILE, {CountFilesOf, QueryFile});
  // Directory handles can be counted but answer no attribute queries.
  RegisterAttributeProvider(L, vkObjectType::DIRECTORY, {CountDirectoriesOf, nullptr});
  vmRegisterFunctions(L, nullptr, kDosCommands, 0);
  vmRegisterConstants(L, kDosConstants);
  return RegisterLibrary(L, kDosCommands, "dos");
}

int CountDirectoryHandles(vkState* L) { return CountOpenDirectoryHandles(L); }

void CloseAllDosObjects(vkState* L) {
  CloseAllFileHandles(L);
  // Clearing tempFiles destroys each vkTempFile the list owns, including the program copies
  // extracted for Execute and Run.
  DosObjects(L).tempFiles.clear();
  CloseAllDirectoryHandles(L);
}
