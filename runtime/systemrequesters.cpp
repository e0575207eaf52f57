// The system library's requesters: SystemRequest, FileRequest,
// PathRequest and StringRequest through the platform's dialogs. A requester
// marks the current display while it has the input and forgets its input
// state afterwards.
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
#include "platform/vkos_input.h"
#include "platform/vkos_requesters.h"
#include "runtime/context.h"
#include "runtime/eventstate.h"
#include "runtime/systemlib.h"

namespace systemlib {

namespace {

// StringRequest's input types.
constexpr int32_t kInputAll = 0, kInputNumerical = 3;
// The string requester keeps at most this many characters.
constexpr size_t kStringRequestMax = 1024;

}  // namespace

// Marks the current display while a requester has the input; [resetInput]
// forgets its keys and buttons afterwards.
class vkRequesterScope {
 public:
  // The display is captured once, here. The destructor clears that same display even if another
  // one becomes current meanwhile. With no event state or no current display the scope does
  // nothing.
  vkRequesterScope(vkState* L, bool resetInput) : resetInput_(resetInput) {
    vkEventState* events = EventStateOf(L);
    display_ = events != nullptr ? events->current : nullptr;
    if (display_) display_->requesterOpen = 1;
  }
  // Input is cleared only when the scope asked for it and the display has an input object.
  ~vkRequesterScope() {
    if (!display_) return;
    display_->requesterOpen = 0;
    if (resetInput_ && display_->input) vkosClearInput(display_->input);
  }

 private:
  vkEventDisplay* display_ = nullptr;
  bool resetInput_;
};

// Takes title, text, button string and an optional icon (default 0, REQICON_NONE). A negative
// choice from the platform is reported as out of memory.
int cmdSystemRequest(vkState* L) {
  CheckArgCount(L, 3, 4);
  const char* title = vmCheckString(L, 1, nullptr);
  const char* text = vmCheckString(L, 2, nullptr);
  const char* buttons = vmCheckString(L, 3, nullptr);
  const int32_t icon = OptIntArg(L, 4, 0);
  int chosen;
  {
    // The braces end the scope right after the dialog, so requesterOpen is cleared and the input
    // reset before any result is checked or pushed.
    vkRequesterScope scope(L, true);
    chosen = vkosSystemRequest(title, text, buttons, icon);
  }
  if (chosen < 0) return kErrOutOfMemory;
  vmPushNumber(L, chosen);
  return 1;
}

// Mode must lie between 0 and VKOS_FILE_SAVE, and folder and file default to empty strings.
int cmdFileRequest(vkState* L) {
  CheckArgCount(L, 2, 5);
  const char* title = vmCheckString(L, 1, nullptr);
  const char* pattern = vmCheckString(L, 2, nullptr);
  const int32_t mode = OptIntArg(L, 3, VKOS_FILE_OPEN);
  const char* folder = vmOptString(L, 4, "", nullptr);
  const char* file = vmOptString(L, 5, "", nullptr);
  if (mode < 0 || mode > VKOS_FILE_SAVE) return kErrWrongUsage;
  vkFileRequestResult result;
  int code;
  {
    vkRequesterScope scope(L, true);
    code = vkosFileRequest(title, pattern, mode, folder, file, &result);
  }
  if (code != 0) return code;
  // Joins folder and name, adding '/' unless the folder is empty or already ends in '/' or ':'.
  // For example "work:" plus "a.txt" gives "work:a.txt" and "/home" plus "a" gives "/home/a".
  // Longer results are cut to 1023 characters.
  auto join = [&](const std::string& name) {
    std::string path = result.folder;
    if (!path.empty() && path.back() != '/' && path.back() != ':') path += '/';
    path += name;
    return path.size() > 1023 ? path.substr(0, 1023) : path;
  };
  // Single-file modes push the first name, or "" when cancelled or when no name came back.
  if (mode != VKOS_FILE_OPEN_SEVERAL) {
    vmPushString(L, result.chosen && !result.names.empty() ? join(result.names[0]).c_str() : "");
    return 1;
  }
  // Multi-select returns a table indexed from 0 and ended by an "" entry. A cancel gives a table
  // holding only "" at index 0.
  vmNewTable(L);
  int i = 0;
  if (result.chosen)
    for (const std::string& name : result.names) {
      vmPushString(L, join(name).c_str());
      vmRawSetI(L, -2, i++);
    }
  vmPushString(L, "");
  vmRawSetI(L, -2, i);
  return 1;
}

// Only open and save modes are accepted, and save is passed to the platform as a flag. An unchosen
// path gives "".
int cmdPathRequest(vkState* L) {
  CheckArgCount(L, 1, 3);
  const char* title = vmCheckString(L, 1, nullptr);
  const int32_t mode = OptIntArg(L, 2, VKOS_FILE_OPEN);
  const char* folder = vmOptString(L, 3, "", nullptr);
  if (mode != VKOS_FILE_OPEN && mode != VKOS_FILE_SAVE) return kErrWrongUsage;
  std::string path;
  bool chosen = false;
  int code;
  {
    vkRequesterScope scope(L, true);
    code = vkosPathRequest(title, mode == VKOS_FILE_SAVE, folder, &path, &chosen);
  }
  if (code != 0) return code;
  vmPushString(L, chosen ? path.c_str() : "");
  return 1;
}

// Accepts only the all or numerical input types. Its scope leaves the display's input untouched
// afterwards. Returns the answer and 1, or "" and 0 when the user aborts.
int cmdStringRequest(vkState* L) {
  CheckArgCount(L, 2, 6);
  const char* title = vmCheckString(L, 1, nullptr);
  const char* text = vmCheckString(L, 2, nullptr);
  const char* def = vmOptString(L, 3, "", nullptr);
  const int32_t type = OptIntArg(L, 4, kInputAll);
  const int32_t maxLength = OptIntArg(L, 5, 0);
  const bool password = OptIntArg(L, 6, 0) != 0;
  if (type != kInputAll && type != kInputNumerical) return kErrWrongUsage;
  std::string answer;
  int code;
  {
    vkRequesterScope scope(L, false);
    code = vkosStringRequest(title, text, def, type == kInputNumerical, maxLength, password, &answer);
  }
  // A user abort is a normal result, not an error.
  if (code != 0 && code != kErrUserAbort) return code;
  // Caps the answer in bytes, so a 1500-byte answer keeps its first 1024.
  if (answer.size() > kStringRequestMax) answer.resize(kStringRequestMax);
  vmPushString(L, code == 0 ? answer.c_str() : "");
  vmPushNumber(L, code == 0 ? 1 : 0);
  return 2;
}

}  // namespace systemlib
