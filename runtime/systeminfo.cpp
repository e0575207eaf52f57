// The system library's program information and error control: memory and
// version information, the command line, End, Error, ExitOnError,
// GetLastError, the error names and the debug output.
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
#include "platform/vkos_events.h"
#include "platform/vkos_time.h"
#include "runtime/context.h"
#include "runtime/eventstate.h"
#include "runtime/systemlib.h"

namespace systemlib {

// Types 0 and 1 (CHIPMEMORY and FASTMEMORY in the system constants) both push the same physical
// memory figure; any other type is wrong usage.
int cmdGetMemoryInfo(vkState* L) {
  CheckArgCount(L, 1, 1);
  const int32_t type = IntArg(L, 1);
  if (type != 0 && type != 1) return kErrWrongUsage;
  vmPushNumber(L, vkosGetPhysicalMemory());
  return 1;
}

// Raises the stop flag in the error info and returns normally; End does nothing else itself.
int cmdEnd(vkState* L) {
  CheckArgCount(L, 0, 0);
  ErrorInfo().stopFlag = 1;
  return 0;
}

int cmdGetErrorName(vkState* L) {
  CheckArgCount(L, 1, 1);
  vmPushString(L, FormatErrorMessage(IntArg(L, 1)).c_str());
  return 1;
}

// Stores the script's message as the error text and returns kErrScriptError, so the command fails
// with that text attached.
int cmdError(vkState* L) {
  CheckArgCount(L, 1, 1);
  SetErrorText(vmCheckString(L, 1, nullptr));
  return kErrScriptError;
}

// Any nonzero argument becomes 1 before it is stored, so 5 and -1 both switch exit-on-error on.
int cmdExitOnError(vkState* L) {
  CheckArgCount(L, 1, 1);
  SetAttrs(L, nullptr, {{ATTR_EXITONERROR, IntArg(L, 1) != 0 ? 1 : 0}});
  return 0;
}

// OpenSystemLibrary also installs this command as the engine's lastErrorReader.
int cmdGetLastError(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmPushNumber(L, ErrorInfo().lastError);
  return 1;
}

int cmdDebugOutput(vkState* L) {
  CheckArgCount(L, 1, 1);
  EngineRun(L).debugOutput = IntArg(L, 1) != 0;
  return 0;
}

// Registered as DebugStr, DebugVal and DebugPrint. Each argument goes through the global tostring,
// and the results are joined by single spaces, ended by a newline, written to stdout and flushed.
int cmdDebugPrint(vkState* L) {
  CheckArgCount(L, 1, -1);
  const int n = vmGetTop(L);
  std::string line;
  for (int i = 1; i <= n; i++) {
    vmPushString(L, "tostring");
    vmGetTable(L, VK_GLOBALSINDEX);
    vmPushValue(L, i);
    // The call replaces the pushed function and argument with one result. On failure the code is
    // returned and nothing is printed.
    if (vkErrorCode code = vmCall(L, 1, 1)) return int(code);
    size_t length = 0;
    // A tostring result that is neither a string nor a number prints as nil. A string's length
    // comes from vmStrLen so embedded zero bytes survive, while a number's length comes from its C
    // string.
    const char* text = vmType(L, -1) == VK_TSTRING || vmType(L, -1) == VK_TNUMBER ? vmToString(L, -1) : "nil";
    length = vmType(L, -1) == VK_TSTRING ? vmStrLen(L, -1) : std::string(text).size();
    if (i > 1) line += ' ';
    line.append(text, length);
    // Pops the tostring result, so only the arguments remain before the next pass.
    vmSetTop(L, -2);
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

// Builds a table of fixed strings, with beta always 0.
int cmdGetVersion(vkState* L) {
  CheckArgCount(L, 0, 0);
  vmNewTable(L);
  SetFieldString(L, "application", "VellumarkPlayer");
  SetFieldString(L, "version", "4.7");
  SetFieldString(L, "version_date", "21.04.10");
  SetFieldString(L, "kernel", "4.7");
  SetFieldString(L, "kernel_date", "21.04.10");
  SetFieldInt(L, "beta", 0);
  SetFieldString(L, "platform", "Linux");
  return 1;
}

// Returns three results: a table of {arg, param} tables indexed from 0, their count, and 0. An
// argument without a value gets an empty param.
int cmdGetCommandLine(vkState* L) {
  CheckArgCount(L, 0, 0);
  const vkProgramContext& context = ProgramContext(L);
  vmNewTable(L);
  int i = 0;
  for (const vkUserArg& arg : context.userArgs) {
    vmNewTable(L);
    SetFieldString(L, "arg", arg.name.c_str());
    SetFieldString(L, "param", arg.value ? arg.value->c_str() : "");
    vmRawSetI(L, -2, i++);
  }
  vmPushNumber(L, i);
  vmPushNumber(L, 0);  // no desktop launches on this platform
  return 3;
}

// When AttachedAppletOffset is non-zero, returns two results: type 2 and the executable path.
// Otherwise it returns three: applet or script type, the script path and the executable path.
int cmdGetProgramInfo(vkState* L) {
  CheckArgCount(L, 0, 0);
  const vkProgramContext& context = ProgramContext(L);
  // These values match PRGTYPE_SCRIPT, PRGTYPE_APPLET and PRGTYPE_PROGRAM in the system constants.
  constexpr int32_t kScript = 0, kApplet = 1, kProgram = 2;
  if (AttachedAppletOffset() != 0) {
    vmPushNumber(L, kProgram);
    vmPushString(L, context.executablePath.c_str());
    return 2;
  }
  vmPushNumber(L, context.isApplet ? kApplet : kScript);
  vmPushString(L, context.scriptPath.c_str());
  vmPushString(L, context.executablePath.c_str());
  return 3;
}

// ParseConstantName yields either a string or a number. A non-null string wins, otherwise the
// number is pushed.
int cmdGetConstant(vkState* L) {
  CheckArgCount(L, 1, 1);
  const char* name = vmCheckString(L, 1, nullptr);
  size_t consumed = 0;
  const char* str = nullptr;
  double number = 0;
  if (int code = ParseConstantName(L, name, &consumed, &str, &number)) return code;
  if (str)
    vmPushString(L, str);
  else
    vmPushNumber(L, number);
  return 1;
}

}  // namespace systemlib
