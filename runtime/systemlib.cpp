// The system library: its command table and constants, registered in one
// go. The commands themselves live by theme in the runtime/system* files
// (runtime/systemcommands.h lists them). Time and dates, requesters and the
// clipboard are the platform's; stopwatches live in the program context;
// Sort and CopyTable use the list sort and the table walk that the dos
// library shares.
#include "runtime/systemlib.h"

#include "engine/libraries.h"
#include "engine/runstate.h"
#include "engine/vmapi.h"
#include "runtime/systemcommands.h"

namespace {

using namespace systemlib;

// Name and function pairs ended by a null entry, which both vmRegisterFunctions and
// RegisterLibrary read. DebugStr, DebugVal and DebugPrint all map to cmdDebugPrint.
const vkCommandDef kSystemCommands[] = {
    {"Wait", cmdWait},
    {"OpenCatalog", cmdOpenCatalog},
    {"CloseCatalog", cmdCloseCatalog},
    {"GetCatalogString", cmdGetCatalogString},
    {"GetDate", cmdGetDate},
    {"GetTime", cmdGetTime},
    {"GetWeekday", cmdGetWeekday},
    {"GetDateNum", cmdGetDateNum},
    {"GetTimer", cmdGetTimer},
    {"PauseTimer", cmdPauseTimer},
    {"ResumeTimer", cmdResumeTimer},
    {"StartTimer", cmdStartTimer},
    {"StopTimer", cmdStopTimer},
    {"SystemRequest", cmdSystemRequest},
    {"GetMemoryInfo", cmdGetMemoryInfo},
    {"End", cmdEnd},
    {"GetErrorName", cmdGetErrorName},
    {"Sort", cmdSort},
    {"DebugStr", cmdDebugPrint},
    {"DebugVal", cmdDebugPrint},
    {"DebugPrint", cmdDebugPrint},
    {"ExitOnError", cmdExitOnError},
    {"GetLastError", cmdGetLastError},
    {"DebugOutput", cmdDebugOutput},
    {"GetType", cmdGetType},
    {"IIf", cmdIIf},
    {"InsertItem", cmdInsertItem},
    {"RemoveItem", cmdRemoveItem},
    {"ListItems", cmdListItems},
    {"StringRequest", cmdStringRequest},
    {"Unpack", cmdUnpack},
    {"SetMetaTable", cmdSetMetaTable},
    {"GetMetaTable", cmdGetMetaTable},
    {"RawEqual", cmdRawEqual},
    {"RawGet", cmdRawGet},
    {"RawSet", cmdRawSet},
    {"GCInfo", cmdGCInfo},
    {"CollectGarbage", cmdCollectGarbage},
    {"Error", cmdError},
    {"WaitTimer", cmdWaitTimer},
    {"FileRequest", cmdFileRequest},
    {"PathRequest", cmdPathRequest},
    {"IPairs", cmdIPairs},
    {"Pairs", cmdPairs},
    {"NextItem", cmdNextItem},
    {"GetVersion", cmdGetVersion},
    {"GetCommandLine", cmdGetCommandLine},
    {"GetProgramInfo", cmdGetProgramInfo},
    {"ResetTimer", cmdResetTimer},
    {"GetConstant", cmdGetConstant},
    {"SetClipboard", cmdSetClipboard},
    {"GetClipboard", cmdGetClipboard},
    {"PeekClipboard", cmdPeekClipboard},
    {"ClearClipboard", cmdClearClipboard},
    {"CompareDates", cmdCompareDates},
    {"OpenURL", cmdOpenURL},
    {"CopyTable", cmdCopyTable},
    {nullptr, nullptr},
};

// Entries give a name, a string value (null in every entry here) and a number, ended by a null
// name. Values may repeat: LONG, FLOAT and INTEGER are all 1, and SHORT and WORD are both 6. The
// NIL to THREAD codes match what cmdGetType pushes, and PRGTYPE_* match cmdGetProgramInfo.
const vkConstantDef kSystemConstants[] = {
    {"SECONDS", nullptr, 0},           {"MILLISECONDS", nullptr, 1},       {"TICKS", nullptr, 2},
    {"DATEYEAR", nullptr, 0},          {"DATEMONTH", nullptr, 1},          {"DATEDAY", nullptr, 2},
    {"DATETIME", nullptr, 3},          {"CHIPMEMORY", nullptr, 0},         {"FASTMEMORY", nullptr, 1},
    {"NIL", nullptr, 0},               {"STRING", nullptr, 3},             {"LONG", nullptr, 1},
    {"FLOAT", nullptr, 1},             {"INTEGER", nullptr, 1},            {"NUMBER", nullptr, 2},
    {"FUNCTION", nullptr, 5},          {"TABLE", nullptr, 4},              {"USERDATA", nullptr, 8},
    {"LIGHTUSERDATA", nullptr, 9},     {"THREAD", nullptr, 10},            {"BYTE", nullptr, 7},
    {"SHORT", nullptr, 6},             {"WORD", nullptr, 6},               {"REQ_NORMAL", nullptr, 0},
    {"REQ_MULTISELECT", nullptr, 1},   {"REQ_SAVEMODE", nullptr, 2},       {"PRGTYPE_SCRIPT", nullptr, 0},
    {"PRGTYPE_APPLET", nullptr, 1},    {"PRGTYPE_PROGRAM", nullptr, 2},    {"REQICON_NONE", nullptr, 0},
    {"REQICON_INFORMATION", nullptr, 1}, {"REQICON_ERROR", nullptr, 2},    {"REQICON_WARNING", nullptr, 3},
    {"REQICON_QUESTION", nullptr, 4},  {"CLIPBOARD_EMPTY", nullptr, 0},    {"CLIPBOARD_TEXT", nullptr, 1},
    {"CLIPBOARD_IMAGE", nullptr, 2},   {"CLIPBOARD_SOUND", nullptr, 3},    {"CLIPBOARD_UNKNOWN", nullptr, 4},
    {"HKEY_CLASSES_ROOT", nullptr, 0}, {"HKEY_CURRENT_CONFIG", nullptr, 1}, {"HKEY_LOCAL_MACHINE", nullptr, 2},
    {"HKEY_USERS", nullptr, 3},        {"HKEY_CURRENT_USER", nullptr, 4},  {nullptr, nullptr, 0},
};

}  // namespace

// Registers the commands, then the constants, and points the engine's lastErrorReader at
// cmdGetLastError. The result is RegisterLibrary's, under the name "system".
int OpenSystemLibrary(vkState* L) {
  vmRegisterFunctions(L, nullptr, kSystemCommands, 0);
  vmRegisterConstants(L, kSystemConstants);
  EngineRun(L).lastErrorReader = cmdGetLastError;
  return RegisterLibrary(L, kSystemCommands, "system");
}
