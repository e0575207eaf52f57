// The system library's commands, one theme to a file (systemtime,
// systemtimers, systemrequesters, systemclipboard, systeminfo,
// systemtables); runtime/systemlib.cpp registers them in one table.
#pragma once

struct vkState;

namespace systemlib {

// Waiting, dates and times (runtime/systemtime.cpp).
int cmdWait(vkState* L);
int cmdOpenCatalog(vkState* L);
int cmdCloseCatalog(vkState* L);
int cmdGetCatalogString(vkState* L);
int cmdGetDate(vkState* L);
int cmdGetTime(vkState* L);
int cmdGetWeekday(vkState* L);
int cmdGetDateNum(vkState* L);
int cmdCompareDates(vkState* L);

// Stopwatches (runtime/systemtimers.cpp).
int cmdStartTimer(vkState* L);
int cmdGetTimer(vkState* L);
int cmdPauseTimer(vkState* L);
int cmdResumeTimer(vkState* L);
int cmdResetTimer(vkState* L);
int cmdStopTimer(vkState* L);
int cmdWaitTimer(vkState* L);

// Requesters (runtime/systemrequesters.cpp).
int cmdSystemRequest(vkState* L);
int cmdFileRequest(vkState* L);
int cmdPathRequest(vkState* L);
int cmdStringRequest(vkState* L);

// Clipboard (runtime/systemclipboard.cpp).
int cmdSetClipboard(vkState* L);
int cmdGetClipboard(vkState* L);
int cmdPeekClipboard(vkState* L);
int cmdClearClipboard(vkState* L);
int cmdOpenURL(vkState* L);

// Program information and error control (runtime/systeminfo.cpp).
int cmdGetMemoryInfo(vkState* L);
int cmdEnd(vkState* L);
int cmdGetErrorName(vkState* L);
int cmdError(vkState* L);
int cmdExitOnError(vkState* L);
int cmdGetLastError(vkState* L);
int cmdDebugOutput(vkState* L);
int cmdDebugPrint(vkState* L);
int cmdGetVersion(vkState* L);
int cmdGetCommandLine(vkState* L);
int cmdGetProgramInfo(vkState* L);
int cmdGetConstant(vkState* L);

// Values and tables (runtime/systemtables.cpp).
int cmdGetType(vkState* L);
int cmdIIf(vkState* L);
int cmdListItems(vkState* L);
int cmdInsertItem(vkState* L);
int cmdRemoveItem(vkState* L);
int cmdSort(vkState* L);
int cmdUnpack(vkState* L);
int cmdSetMetaTable(vkState* L);
int cmdGetMetaTable(vkState* L);
int cmdRawEqual(vkState* L);
int cmdRawGet(vkState* L);
int cmdRawSet(vkState* L);
int cmdGCInfo(vkState* L);
int cmdCollectGarbage(vkState* L);
int cmdIPairs(vkState* L);
int cmdPairs(vkState* L);
int cmdNextItem(vkState* L);
int cmdCopyTable(vkState* L);

}  // namespace systemlib
