// The "anim" script library: loading, creating, copying, changing and
// showing anims, frames to and from brushes, frame delays, the attribute
// queries of anims, the hooks through which the pictures, the layers and
// the output targets reach anim frames, the opener and the shutdown step.
#include "layers/anims.h"

#include <algorithm>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "base/requestsize.h"
#include "engine/commandargs.h"
#include "engine/libraries.h"
#include "engine/objecthandles.h"
#include "engine/vmapi.h"
#include "graphics/asyncdraw.h"
#include "graphics/attributes.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/outputtargets.h"
#include "graphics/services.h"
#include "layers/animlib.h"
#include "pixel/bitmapops.h"
#include "pixel/copykernels.h"
#include "runtime/context.h"
#include "runtime/doscommands.h"

namespace {

vkGraphicsState& Gs(vkState* L) { return GraphicsState(L); }

// The anim of argument [i], as the script sees it (no orphans).
int32_t AnimArg(vkState* L, int i, vkAnim** out) { return FindAnim(Gs(L), CheckObjectId(L, i), out, 0); }

// Finds the anim for a command that changes it: 1340 for the active output
// target, 1000 when [newFrames] more frames of its size and the copy that
// layers showing it keep are more than one request may ask for together,
// then the lock and copy-before-modify.
int32_t AnimForChange(vkState* L, vkObjectId id, int64_t newFrames, vkAnim** out) {
  vkGraphicsState& gs = Gs(L);
  vkAnim* a = nullptr;
  if (int32_t rc = FindAnim(gs, id, &a, 0)) return rc;
  // An anim that is the active output target is refused before anything is weighed or locked.
  if (IsActiveAnim(gs, *a)) return kErrActiveAnim;
  if (int32_t rc = CheckFramesAfterCopy(*a, DetachAnimBytes(gs, *a), newFrames)) return rc;
  // The lookup in change mode runs only after both checks pass, so a refused request never reaches
  // the lock and copy-before-modify step; the first lookup only reads.
  return FindAnim(gs, id, out, kAnimFindChange);
}

// A brush made of [planes] under [request] with a colour key; its handle
// pushed for an automatic id.
int MakeBrush(vkState* L, vkIdRequest request, vkPlanes planes, int32_t key) {
  vkGraphicsState& gs = Gs(L);
  // For an explicit number, any brush already under that number is freed first so that the new
  // record can take its place; if freeing fails, no brush is added.
  if (!request.automatic)
    if (int32_t rc = FreeBrushById(gs, vkObjectId{request.number, nullptr}, false)) return rc;
  vkBrush& b = AddBrushRecord(gs, request, std::move(planes), key);
  // Returns the number of results left for the script: 0 for an explicit number, 1 after pushing
  // the handle.
  if (!request.automatic) return 0;
  vmPushLightUserdata(L, b.id.handle);
  return 1;
}

// ---- Loading and creating ----

int cmdLoadAnim(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkAnim* a = nullptr;
  return LoadAnimFile(L, false, &a);
}

int cmdCreateAnim(vkState* L) {
  CheckArgCount(L, 6, 8);
  // The request is filled only from arguments 1 to 8; cutting frames from the source brush is left
  // to CreateFramesFromSource.
  vkFrameSource rq;
  rq.target = OptObjectId(L, 1);
  rq.sourceKind = kObjectBrush;
  rq.source = CheckObjectId(L, 2);
  rq.hasSource = true;
  rq.frameWidth = IntArg(L, 3), rq.frameHeight = IntArg(L, 4);
  rq.frames = IntArg(L, 5), rq.framesPerRow = IntArg(L, 6);
  rq.x = OptIntArg(L, 7, 0), rq.y = OptIntArg(L, 8, 0);
  rq.argCount = 7;
  vkAnim* a = nullptr;
  if (int32_t rc = CreateFramesFromSource(L, rq, &a)) return rc;
  return PushAnimId(L, rq.target, *a);
}

int cmdCopyAnim(vkState* L) {
  CheckArgCount(L, 2, 2);
  vkGraphicsState& gs = Gs(L);
  const vkObjectId sourceId = CheckObjectId(L, 1);
  const vkIdRequest request = OptObjectId(L, 2);
  vkAnim* source = nullptr;
  if (int32_t rc = FindAnim(gs, sourceId, &source, 0)) return rc;
  // Every frame copied is weighed before an anim of that number is freed.
  if (int32_t rc = CheckRequestSize(1, CloneAnimBytes(*source))) return rc;
  if (!request.automatic) {
    // Copying an anim onto its own number is refused, because freeing that number first would free
    // the source before CloneAnim reads it.
    if (sourceId == vkObjectId{request.number, nullptr}) return kErrWrongUsage;
    if (int32_t rc = FreeAnimById(gs, vkObjectId{request.number, nullptr}, false)) return rc;
  }
  vkAnim* copy = nullptr;
  if (int32_t rc = CloneAnim(gs, *source, NewObjectId(request), &copy)) return rc;
  return PushAnimId(L, request, *copy);
}

int cmdFreeAnim(vkState* L) {
  CheckArgCount(L, 1, 1);
  return FreeAnimById(Gs(L), CheckObjectId(L, 1), true);
}

int cmdIsAnim(vkState* L) {
  CheckArgCount(L, 1, 1);
  const std::string file = ResolveLinkedFile(L, dos::TextArg(L, 1).c_str(), 0, nullptr);
  vmPushNumber(L, IsAnimFile(file.c_str()));
  // Cleared after the probe so that the command's answer is the pushed number alone, not any error
  // number the file check left set.
  ErrorInfo().errorNumber = 0;
  return 1;
}

// ---- Frames and brushes ----

int cmdGetAnimFrame(vkState* L) {
  CheckArgCount(L, 3, 3);
  const vkIdRequest request = OptObjectId(L, 1);
  const int32_t frame = IntArg(L, 2);
  vkAnim* a = nullptr;
  if (int32_t rc = AnimArg(L, 3, &a)) return rc;
  // The script counts frames from 1, and GetAnimFrameBitmap below takes frame - 1: frame 1 of a
  // 10-frame anim is index 0, and frame 10 is index 9.
  if (frame < 1 || frame > a->frameCount) return kErrAnimFrameRange;
  vkPlanes planes;
  vkBitmapSource src;
  if (int32_t rc = GetAnimFrameBitmap(Gs(L), *a, frame - 1, true, false, &planes, &src)) return rc;
  // The brush takes the anim's transparent colour as its colour key.
  return MakeBrush(L, request, std::move(planes), a->transparentColor);
}

int cmdLoadAnimFrame(vkState* L) {
  CheckArgCount(L, 3, 4);
  const vkIdRequest request = OptObjectId(L, 1);
  int32_t frame = IntArg(L, 2);
  const std::string file = ResolveLinkedFile(L, dos::TextArg(L, 3).c_str(), 0, nullptr);
  // A key given as a colour keeps its low 24 bits, so 0xFF00FF00 becomes 0x00FF00; nil or a
  // missing argument gives -1.
  const int32_t key = vmGetTop(L) >= 4 && vmType(L, 4) != VK_TNIL ? int32_t(vmCheckUnsigned(L, 4) & 0xFFFFFF) : -1;
  vkAnimReader* opened = nullptr;
  int32_t width = 0, height = 0, count = 0;
  if (int32_t rc = OpenAnimFile(file.c_str(), &opened, &width, &height, &count)) return rc;
  // Owning the reader from here closes it on every return below.
  vkAnimReaderPtr reader(opened);
  // Frame -1 asks for the last frame: with 12 frames in the file it reads frame 12.
  if (frame == -1) frame = count;
  if (frame < 1 || frame > count) return kErrAnimFrameRange;
  // The frame read is owned by [words] and released on return; a null result is reported as a
  // frame error.
  vkBufferPtr<uint32_t> words(ReadAnimFrame(reader.get(), frame - 1));
  if (!words) return kErrAnimFrame;
  vkBitMap* b = nullptr;
  vkPlane* m = nullptr;
  // Rows are width pixels apart; the bitmap and mask made here pass to the brush, which gets no
  // alpha plane.
  if (CreateBitMapFromARGB(words.get(), key, width, height, width, &b, &m)) return kErrOutOfMemory;
  return MakeBrush(L, request, vkPlanes{vkBitMapPtr(b), vkPlanePtr(m), nullptr}, key);
}

int cmdDisplayAnimFrame(vkState* L) {
  CheckArgCount(L, 4, 5);
  vkDisplayRequest rq;
  rq.type = kObjectAnim;
  rq.id = CheckObjectId(L, 1);
  rq.x = IntArg(L, 2), rq.y = IntArg(L, 3);
  // The 1-based frame becomes 0-based in 64 bits and is clamped back, so a frame of -2147483648
  // stays at the int32 minimum instead of wrapping.
  rq.frame = vkClampToInt32(int64_t(IntArg(L, 4)) - 1);
  // Index 5 points the display code at the options argument, or 0 when there is none.
  rq.optionsIndex = vmGetTop(L) >= 5 ? 5 : 0;
  return DisplayBitmapObject(L, rq);
}

int cmdSetAnimFrameDelay(vkState* L) {
  CheckArgCount(L, 3, 3);
  vkAnim* a = nullptr;
  if (int32_t rc = AnimArg(L, 1, &a)) return rc;
  const int32_t frame = IntArg(L, 2), delay = IntArg(L, 3);
  // A delay of 0 is accepted; only a negative delay is refused, and that check comes before the
  // frame check.
  if (delay < 0) return kErrWrongUsage;
  if (frame < 1 || frame > a->frameCount) return kErrAnimFrameRange;
  // The delay list may be shorter than the frame count; padding it with kNoFrameDelay first keeps
  // the index below in range.
  a->delays.resize(size_t(a->frameCount), kNoFrameDelay);
  a->delays[size_t(frame - 1)] = uint32_t(delay);
  return 0;
}

// ---- Changing anims ----

int cmdScaleAnim(vkState* L) {
  CheckArgCount(L, 3, 4);
  vkGraphicsState& gs = Gs(L);
  const vkObjectId id = CheckObjectId(L, 1);
  vkAnim* a = nullptr;
  if (int32_t rc = FindAnim(gs, id, &a, 0)) return rc;
  if (IsActiveAnim(gs, *a)) return kErrActiveAnim;
  // A locked anim is refused before any size is read or weighed.
  if (a->lockCount != 0) return kErrObjectLocked;
  // Width and height may be numbers or percents of the current size; ResolveKeepAspect then
  // settles them against the current width and height.
  int32_t width = vkDoubleToInt32(CheckNumberOrPercent(L, 2, a->width, true, nullptr));
  int32_t height = vkDoubleToInt32(CheckNumberOrPercent(L, 3, a->height, true, nullptr));
  const bool smooth = OptIntArg(L, 4, 0) != 0;
  if (int32_t rc = ResolveKeepAspect(a->width, a->height, &width, &height)) return rc;
  // An unchanged size returns at once, with nothing weighed, locked or copied.
  if (width == a->width && height == a->height) return 0;
  // Every frame is made anew at the new size: all are weighed first, with
  // the copy layers showing the anim keep. A disk anim keeps the size for
  // each frame decoded later, which is weighed here as well.
  vkRequestTally tally;
  tally.Add(DetachAnimBytes(gs, *a));
  if (a->fromDisk) tally.Add(DiskFrameBytes(a->decodedWidth, a->decodedHeight, width, height));
  else tally.AddFrames(int64_t(a->frames.size()), width, height);
  if (int32_t rc = CheckRequestSize(1, tally.total())) return rc;
  // Only now is the anim found in change mode; every check above fails without touching it.
  if (int32_t rc = FindAnim(gs, id, &a, kAnimFindChange)) return rc;
  if (a->fromDisk) {
    a->width = width, a->height = height, a->smooth = smooth;
    // The lent frame has the old size. Dropping it and setting lentIndex to -1, which no frame
    // index matches, makes AnimSource decode the next frame asked for at the new size.
    a->lentFrame = vkPlanes{};
    a->lentIndex = -1;
    return 0;
  }
  // Scaled frames go into a separate vector, so if one fails the anim keeps its old frames and
  // size.
  std::vector<vkPlanes> scaled;
  scaled.reserve(a->frames.size());
  for (const vkPlanes& f : a->frames) {
    vkPlanes p;
    // Each frame is read at the old size, which is why width and height are changed only after the
    // loop.
    const vkBitmapSource src{f.bitmap.get(), f.mask.get(), f.alpha.get(), a->width, a->height};
    if (int32_t rc = ScalePlanes(gs, src, width, height, smooth, &p)) return rc;
    scaled.push_back(std::move(p));
  }
  a->frames = std::move(scaled);
  // For an anim in memory the decoded size follows the new size, since its frames are now stored
  // at it.
  a->width = a->decodedWidth = width;
  a->height = a->decodedHeight = height;
  a->smooth = smooth;
  return 0;
}

// A blank frame like the first one: colour 0, a mask all set and an alpha
// plane all 255 where frame 1 has them.
int32_t BlankFrame(const vkAnim& a, vkPlanes* out) {
  out->bitmap.reset(AllocArgbBitMap(a.width, a.height));
  if (!out->bitmap) return kErrOutOfMemory;
  // Rows are bytesPerRow / 4 pixels apart, at four bytes to an ARGB pixel.
  FillPixelRect32(out->bitmap->pixels, out->bitmap->bytesPerRow / 4, 0, 0, a.width, a.height, 0);
  // Only whether frame 1 has a mask or an alpha plane is looked at, so the new frames carry the
  // same planes as the first.
  const vkPlanes& first = a.frames.front();
  if (first.mask) {
    out->mask.reset(AllocMaskPlane(a.width, a.height, false));
    if (!out->mask) return kErrOutOfMemory;
    FillMaskRect(out->mask.get(), 0, 0, a.width, a.height, 0);
  }
  if (first.alpha) {
    out->alpha.reset(AllocAlphaPlane(a.width, a.height, false));
    if (!out->alpha) return kErrOutOfMemory;
    FillAlphaRect(out->alpha.get(), 0, 0, a.width, a.height, 255);
  }
  return 0;
}

int cmdModifyAnimFrames(vkState* L) {
  CheckArgCount(L, 2, 3);
  const vkObjectId id = CheckObjectId(L, 1);
  const int32_t count = IntArg(L, 2), position = OptIntArg(L, 3, 0);
  vkAnim* a = nullptr;
  // A negative count is passed as 0, so a removal weighs no new frames, only the copy that layers
  // keep.
  if (int32_t rc = AnimForChange(L, id, std::max(count, 0), &a)) return rc;
  return ChangeAnimFrames(*a, count, position);
}

}  // namespace

int32_t ChangeAnimFrames(vkAnim& anim, int32_t count, int32_t position) {
  vkAnim* a = &anim;
  // A disk anim holds no frames to insert into or remove from.
  if (a->fromDisk) return kErrDiskAnim;
  const int64_t frames = a->frameCount;
  // With 5 frames, an insert accepts positions 0 to 6. Removing 2 from position 4 (frames 4 and 5)
  // passes, since 4 + 2 = 6, but from position 5 it fails with 7. Removing 5 or more fails, so at
  // least one frame stays.
  if (count == 0 || count <= -frames || position < 0 || (count > 0 && position > frames + 1) ||
      (count < 0 && int64_t(position) - count > frames + 1))
    return kErrWrongUsage;
  if (count > 0)
    if (int32_t rc = CheckNewFrames(frames, count, a->width, a->height)) return rc;
  // Position 0 means the end: inserting 3 into 5 frames starts at index 5, and removing 2 starts
  // at index 3, dropping frames 4 and 5. Any other position is 1-based.
  const int64_t at = position > 0 ? position - 1 : count > 0 ? frames : frames + count;
  std::vector<vkPlanes> next;
  std::vector<uint32_t> delays;
  // Delays are padded to the frame count so that both lists can be rebuilt index for index.
  a->delays.resize(size_t(frames), kNoFrameDelay);
  if (count > 0) {
    // All blank frames are built before any frame is moved, so a failed allocation returns with
    // the anim unchanged.
    std::vector<vkPlanes> blank(static_cast<size_t>(count));
    for (vkPlanes& p : blank)
      if (int32_t rc = BlankFrame(*a, &p)) return rc;
    next.reserve(size_t(frames + count));
    for (int64_t i = 0; i < at; i++) next.push_back(std::move(a->frames[size_t(i)]));
    for (vkPlanes& p : blank) next.push_back(std::move(p));
    for (int64_t i = at; i < frames; i++) next.push_back(std::move(a->frames[size_t(i)]));
    delays = a->delays;
    // The inserted frames get kNoFrameDelay at the same index as the blanks.
    delays.insert(delays.begin() + at, size_t(count), kNoFrameDelay);
  } else {
    for (int64_t i = 0; i < frames; i++)
      if (i < at || i >= at - count) {
        next.push_back(std::move(a->frames[size_t(i)]));
        delays.push_back(a->delays[size_t(i)]);
      }
  }
  a->frames = std::move(next);
  a->delays = std::move(delays);
  // The frame count follows the rebuilt list.
  a->frameCount = int32_t(a->frames.size());
  return 0;
}

namespace {

int cmdSelectAnim(vkState* L) {
  CheckArgCount(L, 2, 3);
  vkAnim* a = nullptr;
  if (int32_t rc = AnimArg(L, 1, &a)) return rc;
  const int32_t frame = IntArg(L, 2);
  const int32_t mode = OptIntArg(L, 3, SELMODE_NORMAL);
  // Modes outside SELMODE_NORMAL to SELMODE_LAYERS are refused; the frame is passed on without a
  // range check.
  if (mode < SELMODE_NORMAL || mode > SELMODE_LAYERS) return kErrWrongUsage;
  return SelectOutputTarget(L, vkObjectType::ANIM, a->id, kTargetBrush, frame, mode);
}

const vkCommandDef kAnimCommands[] = {
    {"PlayAnim", cmdPlayAnim},
    {"FreeAnim", cmdFreeAnim},
    {"ScaleAnim", cmdScaleAnim},
    {"PlayAnimDisk", cmdPlayAnimDisk},
    {"LoadAnimFrame", cmdLoadAnimFrame},
    {"LoadAnim", cmdLoadAnim},
    {"IsAnim", cmdIsAnim},
    {"CreateAnim", cmdCreateAnim},
    {"CopyAnim", cmdCopyAnim},
    {"GetAnimFrame", cmdGetAnimFrame},
    {"DisplayAnimFrame", cmdDisplayAnimFrame},
    {"ModifyAnimFrames", cmdModifyAnimFrames},
    {"SelectAnim", cmdSelectAnim},
    {"SaveAnim", cmdSaveAnim},
    {"BeginAnimStream", cmdBeginAnimStream},
    {"WriteAnimFrame", cmdWriteAnimFrame},
    {"FinishAnimStream", cmdFinishAnimStream},
    {"SetAnimFrameDelay", cmdSetAnimFrameDelay},
    {nullptr, nullptr},
};

const vkConstantDef kAnimConstants[] = {
    {"ANMFMT_GIF", nullptr, kAnimFormatGif},
    {"ANMFMT_MJPEG", nullptr, kAnimFormatMjpeg},
    {nullptr, nullptr, 0},
};

// ---- What others reach anims through ----

// The planes of frame [frame] (0-based) for drawing or copying. Disk anims
// lend the frame decoded last, so that a repeated frame is not decoded again.
int32_t AnimSource(vkState* L, int32_t, vkObjectId id, int32_t frame, vkBitmapSource* out) {
  vkGraphicsState& gs = Gs(L);
  vkAnim* a = nullptr;
  // An orphan is reached only by the layers that show it.
  if (int32_t rc = FindAnim(gs, id, &a, kAnimFindOrphaned)) return rc;
  // [frame] here is 0-based, unlike in the script commands.
  if (frame < 0 || frame >= a->frameCount) return kErrAnimFrameRange;
  // An anim in memory keeps nothing here; GetAnimFrameBitmap fills [out] by itself.
  if (!a->fromDisk) return GetAnimFrameBitmap(gs, *a, frame, false, false, nullptr, out);
  // A disk frame is decoded only when a different frame is asked for, so drawing frame 3 twice
  // decodes it once.
  if (a->lentIndex != frame) {
    vkPlanes decoded;
    if (int32_t rc = GetAnimFrameBitmap(gs, *a, frame, false, false, &decoded, out)) return rc;
    // Replacing the lent frame releases the one lent before, so [out] from an earlier call holds
    // only until another frame is lent or ScaleAnim drops the lent frame.
    a->lentFrame = std::move(decoded);
    a->lentIndex = frame;
  }
  *out = vkBitmapSource{a->lentFrame.bitmap.get(), a->lentFrame.mask.get(), a->lentFrame.alpha.get(), a->width,
                        a->height};
  return 0;
}

int32_t AnimFrames(vkState* L, vkObjectId id, int32_t* count, int32_t* width, int32_t* height) {
  vkAnim* a = nullptr;
  // Orphans are found too, as in AnimSource, for the layers that still show them.
  if (int32_t rc = FindAnim(Gs(L), id, &a, kAnimFindOrphaned)) return rc;
  *count = a->frameCount, *width = a->width, *height = a->height;
  return 0;
}

// The output targets' lookup of an anim frame (1-based) to draw into.
int32_t FindAnimTarget(vkState* L, vkDisplay*, vkObjectId id, int32_t index, bool forDrawing, vkTargetObject* out) {
  vkGraphicsState& gs = Gs(L);
  vkAnim* a = nullptr;
  // Drawing goes through change mode for the lock and copy-before-modify; a lookup that only reads
  // does not.
  if (int32_t rc = FindAnim(gs, id, &a, forDrawing ? kAnimFindChange : 0)) return rc;
  // A disk anim holds no stored frame to draw into.
  if (a->fromDisk) return kErrDiskAnim;
  if (index < 1 || index > a->frameCount) return kErrAnimFrameRange;
  vkPlanes& f = a->frames[size_t(index - 1)];
  *out = vkTargetObject{a, f.bitmap.get(), f.mask.get(), f.alpha.get(), a->width, a->height};
  return 0;
}

void ReplaceAnimPlanes(vkGraphicsState&, void* record, int32_t index, vkPlane* mask, vkPlane* alpha) {
  // The planes are owned from the first line, so a refused record or index still frees them.
  vkPlanePtr m(mask), al(alpha);
  vkAnim* a = static_cast<vkAnim*>(record);
  if (!a || index < 1 || index > int32_t(a->frames.size())) return;
  a->frames[size_t(index - 1)].mask = std::move(m);
  a->frames[size_t(index - 1)].alpha = std::move(al);
}

int32_t CountAnimsOf(vkState* L) {
  int32_t n = 0;
  // Orphans are left out, matching the anims the script can name through AnimArg.
  for (const vkAnim& a : Anims(Gs(L)).anims)
    if (!a.orphaned) n++;
  return n;
}

int QueryAnim(vkState* L, int32_t attribute) {
  vkAnim* a = nullptr;
  // The anim is argument 2 of the attribute query.
  if (int32_t rc = AnimArg(L, 2, &a)) return rc;
  // A disk anim has no first frame held, so it reports no mask and no alpha.
  const vkPlanes* first = a->fromDisk || a->frames.empty() ? nullptr : &a->frames.front();
  double value = 0;
  switch (attribute) {
    case ATTRWIDTH: value = a->width; break;
    case ATTRHEIGHT: value = a->height; break;
    case ATTRTRANSPARENTCOLOR: value = a->transparentColor; break;
    case ATTRNUMFRAMES: value = a->frameCount; break;
    case ATTRHASMASK: value = first && first->mask ? 1 : 0; break;
    case ATTRHASALPHA: value = first && first->alpha ? 1 : 0; break;
    case ATTRFRAMEDELAY: {
      // The frame is argument 4, 1 when absent, and 1-based as in the other commands.
      const int32_t frame = OptIntArg(L, 4, 1);
      if (frame < 1 || frame > a->frameCount) return kErrAnimFrameRange;
      value = QueryAnimFrameDelay(*a, frame - 1);
      break;
    }
    default: return kErrUnknownAttribute;
  }
  vmPushNumber(L, value);
  return 1;
}

}  // namespace

// What graphics asks of the anim library.
constexpr vkAnimServices kAnimServices = {
    .source = AnimSource,
    .frames = AnimFrames,
    .target = {.find = FindAnimTarget, .replacePlanes = ReplaceAnimPlanes},
};

int OpenAnimLibrary(vkState* L) {
  vkGraphicsState& gs = Gs(L);
  // The result of Anims is dropped; it is called only for its effect on the state.
  Anims(gs);
  // The services are set before any command is registered.
  gs.animServices = &kAnimServices;
  RegisterAttributeProvider(L, vkObjectType::ANIM, {CountAnimsOf, QueryAnim});
  vmRegisterFunctions(L, nullptr, kAnimCommands, 0);
  vmRegisterConstants(L, kAnimConstants);
  return RegisterLibrary(L, kAnimCommands, "anim");
}

int FreeAllAnims(vkState* L) {
  if (!L) return 0;
  vkGraphicsState& gs = Gs(L);
  // With no anim store there is nothing to free.
  if (!gs.anims) return 0;
  // Playbacks still stepped by the script release their anims first.
  gs.asyncDraws.objects.RemoveIf([](const vkAsyncDraw& d) {
    // Draws of other kinds stay in the list.
    if (d.kind != ADF_ANIM) return false;
    // Where set, the free callback gets the draw's user data before the draw is removed.
    if (d.free) d.free(d.userData, 0);
    return true;
  });
  // The anims are cleared only after the playbacks that used them were removed above.
  gs.anims->anims.Clear();
  gs.anims->streams.Clear();  // each writer completes its file as it goes
  return 0;
}
