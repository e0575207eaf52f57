// The system library's clipboard commands and OpenURL: the desktop's
// clipboard through the platform; pictures come and go as brushes through
// the event library's hooks, and a change reaches the displays that
// handle it.
#include "runtime/systemcommands.h"

#include <string>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "base/numconv.h"
#include "engine/argcheck.h"
#include "engine/attributes.h"
#include "engine/commandargs.h"
#include "engine/errormessages.h"
#include "engine/errors.h"
#include "engine/libraries.h"
#include "engine/runstate.h"
#include "engine/vmapi.h"
#include "platform/eventqueue.h"
#include "platform/vkos_clipboard.h"
#include "platform/vkos_events.h"
#include "runtime/context.h"
#include "runtime/eventstate.h"
#include "runtime/systemlib.h"

namespace systemlib {

namespace {

// Handler slot of clipboard changes.
constexpr size_t kSlotClipboardChange = 18;

}  // namespace

// Clipboard changes reach the displays that handle them.
void PostClipboardChange(vkState* L) {
  vkEventState* events = EventStateOf(L);
  if (events == nullptr) return;
  for (vkEventDisplay* d : events->displays)
    if (d->handlers[kSlotClipboardChange].function != kNoReference)
      PostEvent(d->display, EVENT_CLIPBOARDCHANGE, 0, 0, 0);
}

// The brush of SetClipboard's second argument as a picture.
int BrushPicture(vkState* L, vkBrushPicture* out) {
  const vkEventState* events = EventStateOf(L);
  const vkBrushEventServices* brushes = events != nullptr ? events->brushServices : nullptr;
  if (brushes != nullptr && brushes->brushPicture != nullptr) return brushes->brushPicture(L, 2, out);
  // Without the brush library no brush exists.
  const vkObjectId id = CheckObjectId(L, 2);
  if (id.handle != nullptr) return kErrObjectNotFound;
  SetErrorNumber(id.number);
  return kErrNoBrush;
}

int cmdSetClipboard(vkState* L) {
  CheckArgCount(L, 2, 2);
  const int32_t type = IntArg(L, 1);
  if (type == VKOS_CLIPBOARD_TEXT) {
    size_t length = 0;
    const char* text = vmCheckString(L, 2, &length);
    if (int code = vkosWriteClipboardText(std::string(text, length))) return code;
  } else if (type == VKOS_CLIPBOARD_IMAGE) {
    vkBrushPicture picture;
    if (int code = BrushPicture(L, &picture)) return code;
    if (picture.argb.size() != size_t(picture.width) * size_t(picture.height)) return kErrWriteClipboard;
    const vkOSPixels pixels{picture.argb.data(), picture.width, picture.height, picture.width};
    if (int code = vkosWriteClipboardImage(pixels, picture.hasAlpha)) return code;
  } else {
    return kErrWrongUsage;
  }
  PostClipboardChange(L);
  return 0;
}

int cmdGetClipboard(vkState* L) {
  CheckArgCount(L, 0, 0);
  int32_t type = VKOS_CLIPBOARD_EMPTY;
  std::string text;
  vkOSClipboardImage image;
  const vkEventState* events = EventStateOf(L);
  const bool brushes = events != nullptr && events->brushServices != nullptr &&
                       events->brushServices->brushFromImage != nullptr;
  if (int code = vkosReadClipboard(&type, &text, brushes ? &image : nullptr)) return code;
  vmPushNumber(L, type);
  if (type == VKOS_CLIPBOARD_TEXT) {
    vmPushLString(L, text.data(), text.size());
    return 2;
  }
  // A picture becomes a new brush; without the brush library the type alone.
  if (type != VKOS_CLIPBOARD_IMAGE || !brushes) return 1;
  if (int code = events->brushServices->brushFromImage(L, std::move(image))) return code;
  return 2;
}

int cmdPeekClipboard(vkState* L) {
  CheckArgCount(L, 0, 0);
  int32_t type = VKOS_CLIPBOARD_EMPTY;
  if (int code = vkosPeekClipboard(&type)) return code;
  vmPushNumber(L, type);
  return 1;
}

int cmdClearClipboard(vkState* L) {
  CheckArgCount(L, 0, 0);
  if (int code = vkosClearClipboard()) return code;
  PostClipboardChange(L);
  return 0;
}

int cmdOpenURL(vkState* L) {
  CheckArgCount(L, 1, 1);
  return vkosOpenURL(vmCheckString(L, 1, nullptr));
}

}  // namespace systemlib
