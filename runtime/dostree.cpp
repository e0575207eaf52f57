// Recursive delete and copy with the scripts' progress callbacks. A walk
// holds each folder open by its descriptor while it lists it and acts on
// what it listed, and goes down only into a listed subfolder that is still
// the folder listed, never through a symbolic link: a link in a tree is
// deleted itself, a linked folder is not copied, and a name swapped for a
// link while the walk goes on leads nowhere outside the tree. A copy reads
// each file through the descriptor it opened and gives the copy that file's
// date and protection, makes and fills its new folders through their own
// descriptors, and never walks into the folder it is copying to. A folder
// the copy makes is its user's alone until its entries are done, and only
// then gets its source's bits, its sticky and set-gid bits with them; a
// folder that was there keeps its own. Bits are narrowed by who may reach
// the source (vkReach): worked out once for the top of the source, once more
// for each folder entered and each link followed. A copied file gets no
// set-id bit. A listed file gone, or holding no regular file, when the copy
// opens it is passed over, and a name gone when a delete removes it is gone
// as wanted.
// Callbacks decide per file: skip, go on, or abort the whole command.
#include "runtime/dostree.h"

#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/errorinfo.h"
#include "engine/errormessages.h"
#include "engine/vmapi.h"
#include "io/chunknames.h"
#include "platform/vkos_keptattributes.h"
#include "platform/vkos_tree.h"
#include "runtime/doscommands.h"
#include "runtime/dosfiles.h"
#include "io/filehandles.h"
#include "io/savestream.h"
#include "base/errorcodes.h"
#include "base/paths.h"

using namespace dos;

namespace {

void (*gStepHook)(vkTreeStep, const std::string&) = nullptr;

void StepAt(vkTreeStep step, const std::string& path) {
  if (gStepHook) gStepHook(step, path);
}

// How a walk goes on after one step.
enum class Step { Go, Skip, Abort };

// What a walk shares: the callback's stack index (0 = none), the userdata's
// (0 = none) and the file-name pattern of the source (0 = none).
struct Walk {
  vkState* L;
  int callback = 0;
  int userdata = 0;
  uintptr_t pattern = 0;
  vkErrorCode error = 0;
  bool skipped = false;  // something was left in place
  vkOSFileId avoid{};    // a copy's destination folder, which it never enters
  std::vector<uint8_t> buffer{};  // a copy's pieces, made for its first file
};

bool matches(const Walk& w, const std::string& name) {
  return !w.pattern || vkosMatchPattern(w.pattern, name.c_str());
}

bool protectedFile(const vkFileInfo& info) { return !info.isLink && !(info.protection & FILEATTR_WRITE_USR); }

// [path] with the listed [entry]'s name added, as the callbacks name it.
std::string pathOf(const std::string& path, const vkOSEntry& entry) {
  std::string child = path;
  AddPart(child, entry.info.name.c_str());
  return child;
}

// Opens the listed subfolder [entry] of [folder] (at [path]) after the step
// hook. Where it cannot be opened [changed] tells whether the name no
// longer holds the folder listed (a link or another folder took its place).
vkOSFolder enter(const vkOSFolder& folder, const vkOSEntry& entry, const std::string& path, bool* changed) {
  StepAt(vkTreeStep::kEnter, path);
  vkOSFolder sub = vkosOpenSubfolder(folder, entry);
  vkOSEntry now;
  *changed = !sub.valid() && !(vkosExamineEntry(folder, entry.fsName, &now) && now.id == entry.id &&
                               now.info.isDirectory && !now.info.isLink);
  return sub;
}

// Asks the callback with the table built by [fill]: its number, or an abort
// on an error (kept in the walk) or a quit request.
template <typename Fill>
bool ask(Walk& w, double* answer, Fill fill) {
  vkState* L = w.L;
  vmNewTable(L);
  fill(L);
  if (w.userdata) {
    vmPushString(L, "userdata");
    vmPushValue(L, w.userdata);
    vmSetTable(L, -3);
  }
  w.error = CallProgressCallback(L, w.callback, answer);
  return w.error == 0 && !ErrorInfo().stopFlag;
}

// Asks an overwrite or unprotect question: -1 aborts, 0 skips, any other
// answer goes on.
template <typename Fill>
Step question(Walk& w, Fill fill) {
  double answer = 0;
  if (!ask(w, &answer, fill)) return Step::Abort;
  return answer == -1 ? Step::Abort : answer == 0 ? Step::Skip : Step::Go;
}

// Delete.

// Deletes the listed [entry] of [folder], a file or a link, named [path].
Step deleteOne(Walk& w, const vkOSFolder& folder, const vkOSEntry& entry, const std::string& path) {
  double answer = 0;
  if (protectedFile(entry.info)) {
    if (!w.callback) {
      w.skipped = true;
      return Step::Skip;
    }
    Step step = question(w, [&](vkState* L) {
                         SetFieldInt(L, "action", 1);
                         SetFieldString(L, "file", path.c_str());
                       });
    if (step == Step::Skip) w.skipped = true;
    if (step != Step::Go) return step;
    // Removing a name needs no bits of the file: they stay as they are.
    StepAt(vkTreeStep::kUnprotect, path);
  }
  if (w.callback) {
    if (!ask(w, &answer, [&](vkState* L) {
          SetFieldInt(L, "action", 0);
          SetFieldString(L, "file", path.c_str());
        }) || answer == 1)
      return Step::Abort;
  }
  if (vkosRemoveEntry(folder, entry) != 0) {
    w.error = kErrDeleteFile;
    return Step::Abort;
  }
  return Step::Go;
}

Step deleteFolder(Walk& w, const vkOSFolder& parent, const vkOSEntry& entry, const std::string& path);

// Deletes the contents of [folder], named [path].
Step deleteContents(Walk& w, const vkOSFolder& folder, const std::string& path) {
  std::vector<vkOSEntry> entries;
  if (!vkosListFolder(folder, &entries)) return Step::Go;  // unreadable: nothing to do
  for (const vkOSEntry& e : entries) {
    Step step;
    if (e.info.isDirectory && !e.info.isLink) step = w.pattern ? Step::Go : deleteFolder(w, folder, e, pathOf(path, e));
    else if (!matches(w, e.info.name)) step = Step::Go;
    else step = deleteOne(w, folder, e, pathOf(path, e));
    if (step == Step::Abort) return step;
  }
  return Step::Go;
}

// Deletes the listed folder [entry] of [parent], named [path], with
// everything in it. A name that no longer holds the folder listed is left
// as it is.
Step deleteFolder(Walk& w, const vkOSFolder& parent, const vkOSEntry& entry, const std::string& path) {
  bool changed = false;
  if (vkOSFolder folder = enter(parent, entry, path, &changed); folder.valid()) {
    if (deleteContents(w, folder, path) == Step::Abort) return Step::Abort;
  } else if (changed) {
    w.skipped = true;
    return Step::Skip;
  }
  if (vkosRemoveEntry(parent, entry) != 0 && !w.skipped) {
    w.error = kErrDeleteFile;
    return Step::Abort;
  }
  return Step::Go;
}

// Copy.

// Where a copy writes one file. In a folder the copy made and keeps private,
// where no one else can reach a name, the file is made at its name itself
// and removed again unless it is complete; elsewhere a save goes over what
// the name holds.
class CopyOut {
 public:
  // A new file at [fsName] in [to] when [direct] and the name is free.
  CopyOut(const vkOSFolder& to, const std::string& fsName, bool direct) : to_(to), fsName_(fsName) {
    if (direct) file_ = WriteStreamOn(vkosCreateFileIn(to, fsName));
  }
  ~CopyOut() {
    if (file_) Finish(false, 0, vkReach{});
  }
  CopyOut(const CopyOut&) = delete;
  CopyOut& operator=(const CopyOut&) = delete;

  bool direct() const { return file_ != nullptr; }
  // A save over what the name holds, for the copy of what [reach]
  // describes with [protection].
  bool Save(uint32_t protection, const vkReach& reach) {
    save_.emplace(to_.fd(), fsName_, protection, &reach);
    return save_->valid();
  }
  vkFile* get() const { return file_ ? file_.get() : save_->get(); }
  // Ends the file: with [protection], narrowed for what [reach] describes,
  // in its place when [ok], else gone.
  bool Finish(bool ok, uint32_t protection, const vkReach& reach) {
    if (!file_) return save_->Finish(ok);
    ok = ok && vkosGiveCopyBits(fileno(file_->stream), reach, vkosProtectionToMode(protection), false);
    ok = CloseStream(file_.release()) && ok;
    if (!ok) vkosRemoveName(to_, fsName_);
    return ok;
  }

 private:
  const vkOSFolder& to_;
  std::string fsName_;
  vkFilePtr file_;
  std::optional<vkSaveStream> save_;
};

// Copies what [in] reads ([info] and [id] describe it, [reach] tells who
// may reach and read it) to [fsName] in the folder [to], which the copy made
// and keeps private when [made]; [source] and [target] are the paths the
// callbacks hear.
Step copyOne(Walk& w, vkFilePtr in, const vkFileInfo& info, const vkOSFileId& id, const vkReach& reach,
             const vkOSFolder& to, bool made, const std::string& fsName, const std::string& source,
             const std::string& target) {
  double answer = 0;
  SetErrorText(target.c_str());
  CopyOut out(to, fsName, made);
  // An old file given its owner's write bit for the copy, which gets its
  // bits back unless the copy takes its place.
  struct Unprotected {
    const vkOSFolder& folder;
    vkOSEntry entry;
    bool on = false;
    ~Unprotected() {
      if (on) vkosSetOwnerWrite(folder, entry, false);
    }
  } unprotected{to, {}};
  if (!out.direct()) {
    // A link at the target's name is replaced itself, never what it names.
    vkOSEntry& old = unprotected.entry;
    if (vkosExamineEntry(to, fsName, &old) && (old.regular || old.info.isDirectory || old.info.isLink)) {
      if (old.id == id) return Step::Skip;  // a file copied onto itself is already there
      if (w.callback) {
        Step step = question(w, [&](vkState* L) {
                             SetFieldInt(L, "action", 1);
                             SetFieldString(L, "source", source.c_str());
                             SetFieldString(L, "destination", target.c_str());
                           });
        if (step != Step::Go) return step;
      }
      if (protectedFile(old.info)) {
        if (!w.callback) return Step::Skip;
        Step step = question(w, [&](vkState* L) {
                             SetFieldInt(L, "action", 2);
                             SetFieldString(L, "destination", target.c_str());
                           });
        if (step != Step::Go) return step;
        // The owner's write bit, which a save over the file asks of its
        // owner, and no bit for anyone else.
        StepAt(vkTreeStep::kUnprotect, target);
        unprotected.on = vkosSetOwnerWrite(to, old, true) == 0;
      }
    }
    // The copy takes the source's bits before anyone else can open it: a
    // private file's copy is never readable by others for a moment.
    SetErrorText(target.c_str());
    if (!out.Save(info.protection, reach)) {
      w.error = kErrCannotWrite;
      return Step::Abort;
    }
  }
  // Callbacks hear of every 16 KB piece; without one, larger pieces serve.
  std::vector<uint8_t>& buffer = w.buffer;
  if (buffer.empty()) buffer.resize(w.callback ? 16 * 1024 : 1024 * 1024);
  double copied = 0;
  Step step = Step::Go;
  const int32_t ioMode = DosObjects(w.L).ioMode;
  while (uint32_t got = ModeRead(ioMode, in.get(), buffer.data(), static_cast<uint32_t>(buffer.size()))) {
    if (ModeWrite(ioMode, out.get(), buffer.data(), got) != got) {
      w.error = kErrShortWrite;
      step = Step::Abort;
      break;
    }
    copied += got;
    if (w.callback && (!ask(w, &answer, [&](vkState* L) {
          SetFieldInt(L, "action", 0);
          SetFieldString(L, "source", source.c_str());
          SetFieldString(L, "destination", target.c_str());
          SetFieldNumber(L, "copied", copied);
          SetFieldNumber(L, "filesize", static_cast<double>(info.size));
        }) || answer == 1)) {
      step = Step::Abort;
      break;
    }
  }
  // The copy's date, set once all is written, on the file written.
  if (step == Step::Go && FlushStream(out.get()))
    vkosSetDescriptorDate(fileno(out.get()->stream), info.accessTime, info.modifyTime);
  // An aborted or failed copy leaves nothing of itself; an old file stays.
  const bool finished = out.Finish(step == Step::Go, info.protection, reach);
  if (step == Step::Go && !finished) {
    w.error = kErrShortWrite;
    step = Step::Abort;
  }
  // An old file the copy took the place of has gone with its bits.
  if (finished) unprotected.on = false;
  return step;
}

// Copies the contents of the folder [from], named [source], into the folder
// [to], named [target], then gives [to] the date of [from], and its bits
// with its sticky and set-gid bits when the copy made [to] ([made]), which
// until then is its user's alone.
// A copy that stops leaves the folders it made as private as they were.
// [here] tells who may reach and read [from]; what lies in it is reached
// through it. Into a folder that was there and belongs to another user (not
// root, not this one) goes only what that user may reach and read here.
Step copyTree(Walk& w, const vkOSFolder& from, const vkReach& here, const std::string& source, const vkOSFolder& to,
              bool made, const std::string& target) {
  uid_t foreign = 0;
  if (!made) {
    const std::optional<vkReaders> there = vkosReadersOf(to.fd());
    if (!there || (there->owner != 0 && there->owner != geteuid())) foreign = there ? there->owner : uid_t(-1);
  }
  std::vector<vkOSEntry> entries;
  if (!vkosListFolder(from, &entries)) {
    SetErrorText(source.c_str());
    w.error = kErrExamine;
    return Step::Abort;
  }
  for (const vkOSEntry& e : entries) {
    const std::string fromPath = pathOf(source, e), toPath = pathOf(target, e);
    Step step = Step::Go;
    if (e.info.isDirectory) {
      if (e.info.isLink || e.id == w.avoid) continue;
      bool changed = false;
      vkOSFolder sub = enter(from, e, fromPath, &changed);
      if (!sub.valid()) {
        if (changed) continue;  // no longer the folder listed: not copied
        SetErrorText(fromPath.c_str());
        w.error = kErrExamine;
        return Step::Abort;
      }
      const std::optional<vkReaders> inside = vkosReadersOf(sub.fd());
      const vkReach reach = inside ? here.Into(*inside) : vkosReachOf(-1);
      if (foreign && !reach.UserMayRead(foreign)) continue;
      bool subMade = false;
      vkOSFolder into = vkosMakeSubfolder(to, e.fsName, &subMade);
      if (!into.valid()) {
        SetErrorText(toPath.c_str());
        w.error = kErrMakeDir;
        return Step::Abort;
      }
      StepAt(vkTreeStep::kFill, toPath);
      step = copyTree(w, sub, reach, fromPath, into, subMade, toPath);
    } else if (e.regular && matches(w, e.info.name)) {
      // Anything but a regular file (a fifo, a socket, a device, a link to
      // nothing) is not copied.
      StepAt(vkTreeStep::kRead, fromPath);
      vkFileInfo info;
      vkOSFileId id;
      vkFilePtr in = ReadStreamOn(vkosOpenFileIn(from, e.fsName, &info, &id));
      // A link that leads to nothing readable has nothing to copy; a name
      // gone meanwhile, or holding no regular file now, is passed over as a
      // fifo listed is.
      vkOSEntry now;
      if (!in && (e.info.isLink || !vkosExamineEntry(from, e.fsName, &now) || !now.regular)) continue;
      if (!in) {
        SetErrorText(fromPath.c_str());
        w.error = kErrCannotRead;
        return Step::Abort;
      }
      // A link followed is reached by its own real path; anything else
      // through this folder.
      const int fd = fileno(in->stream);
      const std::optional<vkReaders> file = e.info.isLink ? std::nullopt : vkosReadersOf(fd);
      const vkReach reach = file ? here.Into(*file) : vkosReachOf(fd);
      if (foreign && !reach.UserMayRead(foreign)) continue;
      step = copyOne(w, std::move(in), info, id, reach, to, made, e.fsName, fromPath, toPath);
    }
    if (step == Step::Abort) return step;
  }
  vkFileInfo info;
  vkOSFileId id;
  if (vkosExamineFolder(from, &info, &id)) {
    vkosSetDescriptorDate(to.fd(), info.accessTime, info.modifyTime);
    if (made)
      vkosGiveCopyBits(to.fd(), here, vkosProtectionToMode(info.protection) | (info.special & (VKOS_STICKY | VKOS_SET_GID)),
                       true);
  }
  return Step::Go;
}

// A pattern in the file part of [name]: the pattern handle (the caller frees
// it) and [name] cut to its directory; 0 when there is none.
uintptr_t takePattern(std::string* name) {
  uintptr_t pattern = vkosAllocPattern();
  if (pattern && vkosParsePattern(pattern, FilePart(name->c_str()))) {
    *name = PathPartOf(*name);
    return pattern;
  }
  vkosFreePattern(pattern);
  return 0;
}

struct PatternOwner {
  uintptr_t pattern;
  ~PatternOwner() {
    if (pattern) vkosFreePattern(pattern);
  }
};

// Reads the optional callback at [index] and the userdata after it, given
// only when it is the last of [last] arguments.
void takeCallback(vkState* L, Walk& w, int index, int last) {
  int n = vmGetTop(L);
  if (n >= index) {
    vmCheckFunction(L, index);
    w.callback = index;
  }
  if (n == last) w.userdata = last;
}

bool endsInSeparator(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

}  // namespace

void vkSetTreeStepHook(void (*hook)(vkTreeStep, const std::string&)) { gStepHook = hook; }

int cmdDeleteFile(vkState* L) {
  CheckArgCount(L, 1, 3);
  std::string name = TextArg(L, 1);
  if (name.empty() || IsChunkName(name.c_str())) return kErrWrongUsage;
  Walk w{L};
  takeCallback(L, w, 2, 3);
  w.pattern = takePattern(&name);
  PatternOwner owner{w.pattern};
  if (w.pattern != 0 || endsInSeparator(name)) {
    // The folder stays; what is in it goes.
    if (vkOSFolder folder = vkosOpenFolder(name.c_str()); folder.valid()) deleteContents(w, folder, name);
    return static_cast<int>(w.error);
  }
  // The name itself goes: a link or a file as it is, a folder with
  // everything in it. Anything else, or nothing, is left alone.
  std::string fsName;
  vkOSFolder parent = vkosOpenFolderOf(name.c_str(), &fsName);
  vkOSEntry entry;
  if (!parent.valid() || !vkosExamineEntry(parent, fsName, &entry)) return 0;
  if (entry.info.isLink || entry.regular) deleteOne(w, parent, entry, name);
  else if (entry.info.isDirectory) deleteFolder(w, parent, entry, name);
  return static_cast<int>(w.error);
}

int cmdCopyFile(vkState* L) {
  CheckArgCount(L, 2, 5);
  std::string source = TextArg(L, 1), destination = TextArg(L, 2);
  std::string newName = vmGetTop(L) >= 3 ? TextArg(L, 3) : std::string();
  if (source.empty() && destination.empty()) return kErrWrongUsage;
  Walk w{L};
  takeCallback(L, w, 4, 5);
  w.pattern = takePattern(&source);
  PatternOwner owner{w.pattern};
  // The source as named: a link the script names is followed.
  vkFilePtr in;
  vkFileInfo info;
  vkOSFileId id;
  vkOSFolder folder;
  const bool chunk = IsChunkName(source.c_str());
  if (!chunk) folder = vkosOpenFolder(source.c_str());
  // A destination folder that a folder's copy makes is made as its other
  // folders are; any other is made along its path as MakeDirectory does.
  bool made = false;
  vkOSFolder to;
  if (folder.valid() && !vkosOpenFolder(destination.c_str()).valid()) {
    std::string fsName, last = destination;
    while (endsInSeparator(last)) last.pop_back();
    if (vkErrorCode code = MakeDirectoryPath(PathPartOf(last))) return static_cast<int>(code);
    vkOSFolder parent = vkosOpenFolderOf(last.c_str(), &fsName);
    if (parent.valid()) to = vkosMakeSubfolder(parent, fsName, &made);
  }
  if (!made) {
    if (vkErrorCode code = MakeDirectoryPath(destination)) return static_cast<int>(code);
    if (folder.valid()) to = vkosOpenFolder(destination.c_str());
  }
  SetErrorText(source.c_str());
  if (chunk) {
    vkChunkLockPtr lock = ChunkLock(source.c_str(), VKOS_LOCK_READ);
    if (!lock || ChunkExamine(lock.get(), &info) != 0) return kErrCannotRead;
    in = OpenStream(source.c_str(), VKFILE_READ);
  } else if (!folder.valid()) {
    in = ReadStreamOn(vkosOpenFile(source.c_str(), &info, &id));
  }
  if (folder.valid()) {
    if (!newName.empty()) return kErrWrongUsage;
    vkFileInfo toInfo;
    if (!to.valid() || !vkosExamineFolder(to, &toInfo, &w.avoid)) {
      SetErrorText(destination.c_str());
      return kErrMakeDir;
    }
    copyTree(w, folder, vkosReachOf(folder.fd()), source, to, made, destination);
    return static_cast<int>(w.error);
  }
  if (!in) return kErrCannotRead;
  std::string target = destination, fsName;
  AddPart(target, newName.empty() ? ShortName(source).c_str() : newName.c_str());
  to = vkosOpenFolderOf(target.c_str(), &fsName);
  if (!to.valid()) {
    SetErrorText(target.c_str());
    return kErrCannotWrite;
  }
  const vkReach reach = vkosReachOf(in->stream ? fileno(in->stream) : -1);
  copyOne(w, std::move(in), info, id, reach, to, false, fsName, source, target);
  return static_cast<int>(w.error);
}
