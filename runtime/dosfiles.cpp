// The dos library's file handle list and the checked transfers every file
// command and the table and function records go through. The I/O mode picks
// the buffered or the direct entry points of the file layer.
#include "runtime/dosfiles.h"

#include <algorithm>

#include "base/errorinfo.h"
#include "runtime/context.h"
#include "base/errorcodes.h"

// Each program's context holds its own dos objects, so handles, temporary files and the I/O mode
// are kept per program.
vkDosObjects& DosObjects(vkState* L) { return ProgramContext(L).dos; }

vkErrorCode FindFileHandle(vkState* L, const vkObjectId& id, vkFileHandle** out) {
  // Find reports its own error for a number or handle that is not open.
  return DosObjects(L).files.Find(id, out);
}

// Takes [handle] out of [files]. What was written goes to the file now,
// even when a command that holds the handle keeps its stream open until it
// returns.
static void DropFileHandle(vkObjectList<vkFileHandle>& files, vkFileHandle* handle) {
  if (handle->stream) FlushStream(handle->stream.get());
  files.Remove(handle);
}

vkErrorCode OpenFileHandle(vkState* L, const vkIdRequest& request, const char* name, int32_t scriptMode,
                           vkFileHandle** out) {
  *out = nullptr;
  vkObjectList<vkFileHandle>& files = DosObjects(L).files;
  // A numbered request replaces whatever handle holds that number, and the old handle is closed
  // before the new file is tried, so a failed open still leaves the number free. Automatic
  // requests skip this.
  if (!request.automatic) {
    if (vkFileHandle* old = files.Lookup(vkObjectId{request.number, nullptr})) DropFileHandle(files, old);
  }
  // Any script mode other than MODE_WRITE and MODE_READWRITE opens for reading.
  int streamMode = scriptMode == MODE_WRITE ? VKFILE_WRITE : scriptMode == MODE_READWRITE ? VKFILE_UPDATE : VKFILE_READ;
  // The error text is set first, so a failed open reports the name.
  SetErrorText(name);
  vkFilePtr stream = OpenStream(name, streamMode);
  if (!stream) return kErrCannotRead;
  SeekStream(stream.get(), 0, VKSEEK_END);
  // The value returned by this seek back to the start is taken as the file's length; a negative
  // value gives a length of 0.
  int64_t end = SeekStream(stream.get(), 0, VKSEEK_START);
  vkFileHandle& h = files.Add(request, vkFileHandle{});
  // The handle points at the program-wide mode instead of copying it, so a later SetIOMode changes
  // how handles that are already open transfer.
  h.ioMode = &DosObjects(L).ioMode;
  h.scriptMode = scriptMode;
  h.streamMode = streamMode;
  h.length = end > 0 ? static_cast<uint64_t>(end) : 0;
  h.stream = std::move(stream);
  *out = &h;
  return 0;
}

void CloseFileHandle(vkState* L, vkFileHandle* handle) {
  DropFileHandle(DosObjects(L).files, handle);
}

void CloseAllFileHandles(vkState* L) { DosObjects(L).files.Clear(); }

int CountFileHandles(vkState* L) { return DosObjects(L).files.Count(); }

// A MODE_READWRITE handle passes both checks.
vkErrorCode CheckReadable(const vkFileHandle* handle) { return handle->streamMode == VKFILE_WRITE ? kErrWriteOnly : 0; }

vkErrorCode CheckWritable(const vkFileHandle* handle) { return handle->streamMode == VKFILE_READ ? kErrReadOnly : 0; }

uint32_t ModeRead(int32_t ioMode, vkFile* file, void* buffer, uint32_t count) {
  return ioMode == IO_UNBUFFERED ? ReadStreamBytes(file, buffer, count) : ReadStream(file, buffer, count);
}

uint32_t ModeWrite(int32_t ioMode, vkFile* file, const void* buffer, uint32_t count) {
  return ioMode == IO_UNBUFFERED ? WriteStreamBytes(file, buffer, count) : WriteStream(file, buffer, count);
}

uint64_t BytesLeft(const vkFileHandle* handle) {
  // Never wraps below zero: a position at or past the length gives 0.
  return handle->position < handle->length ? handle->length - handle->position : 0;
}

// The file layer moves at most 2^32 - 1 bytes a call.
static constexpr uint64_t kMaxPiece = 1u << 30;

vkErrorCode HandleRead(vkFileHandle* handle, void* buffer, uint64_t count) {
  // Checked before any byte moves, so a refused request leaves the position and the stream
  // untouched.
  if (count > BytesLeft(handle)) return kErrPastEnd;
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    // Large transfers are split into pieces of 2^30 bytes, so a 3 GiB read takes three calls.
    uint32_t piece = static_cast<uint32_t>(std::min(count, kMaxPiece));
    uint32_t got = ModeRead(*handle->ioMode, handle->stream.get(), p, piece);
    // The position counts what actually arrived, so it still matches the stream after a short
    // read.
    handle->position += got;
    if (got != piece) return kErrShortRead;
    p += piece;
    count -= piece;
  }
  return 0;
}

vkErrorCode HandleWrite(vkFileHandle* handle, const void* buffer, uint64_t count) {
  const char* p = static_cast<const char*>(buffer);
  vkErrorCode code = 0;
  while (count > 0) {
    uint32_t piece = static_cast<uint32_t>(std::min(count, kMaxPiece));
    uint32_t put = ModeWrite(*handle->ioMode, handle->stream.get(), p, piece);
    handle->position += put;
    if (put != piece) {
      code = kErrShortWrite;
      break;
    }
    p += piece;
    count -= piece;
  }
  // The length follows the position even after a short write, covering the bytes that did land.
  handle->length = std::max(handle->length, handle->position);
  return code;
}

void HandleSeek(vkFileHandle* handle, uint64_t position) {
  // The script-visible position is set to the requested offset, measured from the start of the
  // file.
  SeekStream(handle->stream.get(), static_cast<int64_t>(position), VKSEEK_START);
  handle->position = position;
}
