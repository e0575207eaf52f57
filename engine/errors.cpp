// Raising numbered errors, handling the error codes of commands and naming
// the erring function and line for the message.
#include "engine/errors.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/call.h"
#include "engine/debug.h"
#include "base/errorinfo.h"
#include "engine/libraries.h"
#include "engine/state.h"
#include "engine/varnames.h"

// With a protected execution active (errorJump set), this unwinds by exception. Otherwise it runs
// the panic function, if there is one, and exits.
void vmThrow(vkState* L, int code) {
  if (L->errorJump) throw vkScriptError{code};
  if (L->G && L->G->panic) L->G->panic(L);
  std::exit(1);
}

void vmRaiseError(vkState* L, int code) {
  // The line is recorded before the name search, because that search fills errorLine only while it
  // is still -1.
  ErrorInfo().errorLine = vmCurrentLine(L, L->ci);
  FindCurrentFunctionName(L);
  vmThrow(L, code);
}

void vmRaiseNameError(vkState* L, const vkValue* v, int code, const char* suffix) {
  const char* kind = nullptr;
  const char* name = vmVariableName(L, v, &kind);
  std::string text = name ? name : "??";
  text += suffix;
  SetErrorText(text.c_str());
  vmRaiseError(L, code);
}

// Visits every level from 0 upward. The first level whose source starts with neither '=' nor '?'
// supplies the chunk name, cut to kErrorTextMax. A level whose namewhat starts with f, g, l or m
// names the function only while the name is still "----". Commands are spelled through
// FindCommandName, or "?" when it finds nothing. An unnamed script level gives "<<unnamed>>".
void FindCurrentFunctionName(vkState* L) {
  static constexpr const char* kNoName = "----";
  bool chunkFound = false;
  vkDebugInfo ar{};
  for (int level = 0; vmGetStack(L, level, &ar); level++) {
    vmGetInfo(L, "Sn", &ar);
    if (!chunkFound && ar.source[0] != '=' && ar.source[0] != '?') {
      ErrorInfo().currentChunkName = ar.source;
      if (ErrorInfo().currentChunkName.size() > kErrorTextMax) ErrorInfo().currentChunkName.resize(kErrorTextMax);
      chunkFound = true;
    }
    const bool unnamed = ErrorInfo().functionName == kNoName;
    const char kind = ar.namewhat ? ar.namewhat[0] : '\0';
    const bool script = std::strcmp(ar.what, "Vellumark") == 0;
    if (kind == 'f' || kind == 'g' || kind == 'l' || kind == 'm') {
      if (!unnamed) continue;
      if (script) {
        ErrorInfo().functionName = ar.name ? ar.name : "anonymous";
      } else if (std::strcmp(ar.what, "C") == 0) {
        const char* spelled = FindCommandName(L, ar.name);
        ErrorInfo().functionName = spelled ? spelled : "?";
      }
    } else if (kind == '\0' && script && unnamed) {
      ErrorInfo().functionName = "<<unnamed>>";
    }
  }
  // Level 1 is the script function that called the running command.
  if (ErrorInfo().errorLine == -1 && vmGetStack(L, 1, &ar)) {
    vmGetInfo(L, "l", &ar);
    ErrorInfo().errorLine = ar.currentline;
  }
}

int ReportCommandError(vkState* L, vkErrorCode code) {
  ErrorInfo().lastError = code;
  // With ExitOnError off, nothing is thrown and the caller continues with 0.
  if (!RuntimeAttrs(L).exitOnError) {
    if (RuntimeAttrs(L).pcallDepth == 0) {
      ErrorInfo().functionName = "----";
      ErrorInfo().errorLine = -1;
    }
    return 0;
  }
  FindCurrentFunctionName(L);
  // At depth 0 the stop flag is set before the throw.
  if (RuntimeAttrs(L).pcallDepth == 0) ErrorInfo().stopFlag = 1;
  vmThrow(L, static_cast<int>(code));
}
