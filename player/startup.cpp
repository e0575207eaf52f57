// Start-up and shutdown. The library table and the shutdown's free-all list
// are tables walked in order; a library not built yet has no opener. Every
// failure of the start-up jumps to the shutdown with its code, and the
// shutdown runs whatever was reached: each free-all step tolerates empty lists.
#include "player/startup.h"

#include <signal.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "base/releasepool.h"
#include "base/errorcodes.h"
#include "engine/attributes.h"
#include "engine/bytecode.h"
#include "engine/call.h"
#include "base/errorinfo.h"
#include "engine/errormessages.h"
#include "engine/errors.h"
#include "io/tempfile.h"
#include "runtime/errorreport.h"
#include "engine/libraries.h"
#include "engine/runstate.h"
#include "engine/state.h"
#include "engine/vmapi.h"
#include "graphics/bgpics.h"
#include "graphics/brushes.h"
#include "graphics/displays.h"
#include "graphics/drawlib.h"
#include "graphics/graphicslib.h"
#include "layers/textlayers.h"
#include "graphics/graphicsstate.h"
#include "graphics/sprites.h"
#include "effects/transitionfx.h"
#include "layers/anims.h"
#include "layers/layers.h"
#include "layers/moveobject.h"
#include "platform/vkos_display.h"
#include "platform/vkos_pictures.h"
#include "platform/vkos_events.h"
#include "platform/vkos_files.h"
#include "platform/vkos_memory.h"
#include "runtime/appletreader.h"
#include "base/catalog.h"
#include "runtime/console.h"
#include "runtime/doslib.h"
#include "runtime/eventlib.h"
#include "platform/eventqueue.h"
#include "runtime/mathlib.h"
#include "runtime/memblocklib.h"
#include "runtime/options.h"
#include "runtime/preloads.h"
#include "runtime/stringlib.h"
#include "runtime/systemlib.h"
#include "sound/soundattributes.h"
#include "sound/soundlib.h"
#include "text/fonts.h"
#include "text/textlib.h"
#include "text/textobjects.h"


namespace {

constexpr uint32_t kCatalogCompiling = 106;

// The command libraries in the order they are opened.
const vkLibraryOpener kLibraryTable[] = {
    {"string", OpenStringLibrary},
    {"math", OpenMathLibrary},
    {"graphics", OpenGraphicsLibrary},
    {"draw", OpenDrawLibrary},
    {"moveobject", OpenMoveObjectLibrary},
    {"dos", OpenDOSLibrary},
    {"event", OpenEventLibrary},
    {"system", OpenSystemLibrary},
    {"layers", OpenLayersLibrary},
    {"text", OpenTextLibrary},
    {"anim", OpenAnimLibrary},
    {"display", OpenDisplayLibrary},
    {"sound", OpenSoundLibrary},
    {"brush", OpenBrushLibrary},
    {"bgpic", OpenBGPicLibrary},
    {"transitionfx", OpenTransitionFXLibrary},
    {"sprite", OpenSpriteLibrary},
    {"memblock", OpenMemBlockLibrary},
};

// The free-all steps of the shutdown, in their order: platform, drawing
// buffers, audio, displays and graphics objects, timers, text, anims and
// layers, files, memory blocks, event objects, and last samples and music.
const vkShutdownStep kShutdownSteps[] = {
    {"vkosRunStateHook", [](vkState*) { vkosRunStateHook(); }},
    {"FreeDrawBuffers", FreeDrawBuffers},
    {"StopAllAudio", [](vkState* L) { if (L) StopAllAudio(L); }},
    {"CloseAllDisplays", [](vkState* L) { CloseAllDisplays(L); }},
    {"FreeGraphicsObjects", [](vkState* L) { FreeGraphicsObjects(L); }},
    {"FreeDrawTables", [](vkState* L) { FreeDrawTables(L); }},
    {"FreeAllBrushes", [](vkState* L) { FreeAllBrushes(L); }},
    {"FreeAllBGPics", [](vkState* L) { FreeAllBGPics(L); }},
    {"FreeAllSprites", [](vkState* L) { FreeAllSprites(L); }},
    {"FreeAllStopwatches", [](vkState* L) { if (L) FreeAllStopwatches(L); }},
    {"FreeAllTextObjectsAndFonts", [](vkState* L) { FreeAllTextObjectsAndFonts(L); }},
    {"FreeAllAnims", [](vkState* L) { FreeAllAnims(L); }},
    {"CloseLayersLibrary", [](vkState* L) { CloseLayersLibrary(L); }},
    {"CloseAllFileHandles", [](vkState* L) { if (L) CloseAllDosObjects(L); }},
    {"FreeAllMemBlocks", [](vkState* L) { if (L) FreeAllMemBlocks(L); }},
    {"FreeAllEventObjects", [](vkState* L) { if (L) FreeAllEventObjects(L); }},
    {"FreeAllSounds", [](vkState* L) { if (L) FreeAllSounds(L); }},
};

// The libraries whose commands never need a display on screen: a run that
// calls only these leaves the first display's window unopened.
constexpr const char* kLibrariesWithoutDisplay[] = {"string", "math", "dos", "memblock"};

bool NeedsDisplay(const char* library) {
  for (const char* name : kLibrariesWithoutDisplay)
    if (std::strcmp(library, name) == 0) return false;
  return true;
}

// A run that computes for longer than this shows its windows anyway.
constexpr int32_t kShowDisplaysAfterMs = 250;

// What the first command that needs a display asks of the player first.
constexpr vkEngineFirstUseServices kShowDisplaysFirst = {
    .beforeFirstUse = ShowPendingDisplays,
};

void ShowDisplaysFromPump(vkState* L) {
  if (int code = ShowPendingDisplays(L)) vmRaiseError(L, code);
}

// Opens the displays' windows before the first command of any other library
// (their commands were marked as the libraries opened), or from the event
// pump once the run has gone on for a while.
void GateDisplayCommands(vkState* L) {
  EngineRun(L).firstUseServices = &kShowDisplaysFirst;
  vkosCallAfter(kShowDisplaysAfterMs, ShowDisplaysFromPump);
}

// About how many strings the engine holds once the libraries registered:
// their command names, their tables' names and the engine's own.
constexpr uint32_t kRegisteredStrings = 1024;

// Opens the libraries, marking the commands of those that need a display for
// a first use as they register them; the marks do nothing until the display
// gate waits for that use. The collector waits meanwhile.
vkErrorCode OpenLibraries(vkState* L) {
  vmHoldCollection(L, true, kRegisteredStrings);
  struct Release {
    vkState* L;
    ~Release() { vmHoldCollection(L, false); }
  } release{L};
  for (const vkLibraryOpener& library : kLibraryTable) {
    if (!library.open) continue;
    vmPushValue(L, VK_GLOBALSINDEX);
    vmMarkFirstUseRegistrations(L, NeedsDisplay(library.name));
    const int code = library.open(L);
    vmMarkFirstUseRegistrations(L, false);
    vmSetTop(L, 0);
    if (code != 0) return code;
  }
  return 0;
}

void SetRegistryPointer(vkState* L, const char* key, void* pointer) {
  vmPushString(L, key);
  vmPushLightUserdata(L, pointer);
  vmRawSet(L, VK_REGISTRYINDEX);
}

// The registry entries and globals the libraries find the run by.
void RegisterRun(vkState* L, vkProgramContext& context, vkApplet& applet) {
  SetRegistryPointer(L, "applet", &applet);
  AttachProgramContext(L, &context);
  vmPushString(L, "inclevels");
  vmNewTable(L);
  vmPushString(L, "count");
  vmPushNumber(L, 0);
  vmRawSet(L, -3);
  vmRawSet(L, VK_REGISTRYINDEX);
  vmPushString(L, "_g");
  vmPushValue(L, VK_GLOBALSINDEX);
  vmRawSet(L, VK_GLOBALSINDEX);
}

// The graphics library's settings and queries first, then the sound library's.
vkErrorCode AddAttrHandlers(vkState* L) {
  if (int code = AddSetAttrHandler(L, SetGraphicsAttr)) return code;
  if (int code = AddSetAttrHandler(L, SoundSettingsHandler)) return code;
  if (int code = AddGetAttrHandler(L, GetGraphicsAttr)) return code;
  return AddGetAttrHandler(L, SoundAttributeHandler);
}

void PumpHook(vkState* L, vkDebugInfo* ar) { vkosPumpEvents(L, ar); }

// Start-up steps after the engine exists; the first error ends them. [after]
// tells whether the run is the process's own.
vkErrorCode StartUp(vkState* L, int argc, const char* const* argv, vkProgramContext& context, vkApplet& applet,
                    vkAfterRun after) {
  const uint32_t attachedOffset = AttachedAppletOffset();
  char path[4096];
  if (vkosGetExecutablePath(path, sizeof path) == 0) context.executablePath = path;

  vkOptionSlots slots;
  if (vkErrorCode code = ParseArgumentLine(JoinArguments(argc, argv), slots, context)) return code;
  if (slots.Has(OPT_SCRIPT)) {
    context.scriptPath = slots.Text(OPT_SCRIPT);
    if (slots.Has(OPT_COMPILE)) context.outputPath = slots.Text(OPT_COMPILE);
  } else if (const char* document = vkosGetLaunchDocument()) {
    context.scriptPath = document;
  } else if (attachedOffset == 0) {
    return kErrUserAbort;  // nothing to run: end without a word
  }
  if (attachedOffset != 0) context.scriptPath = context.executablePath;

  if (vkErrorCode code = ReadIniFile(IniPathFor(context.scriptPath), slots, context)) return code;
  if (vkErrorCode code = ApplyOptions(slots, context, applet)) return code;
  if (vkErrorCode code = CheckCompileRequest(context)) return code;
  if (attachedOffset != 0) context.quiet = 1;
  SetAttrs(L, nullptr, {{ATTR_QUIET, context.quiet}});

  RegisterRun(L, context, applet);
  if (vkErrorCode code = OpenLibraries(L)) return code;
  if (vkErrorCode code = AddAttrHandlers(L)) return code;
  RegisterSoundAttributes(L);
  RegisterTextLayers(L);
  SetAttrs(L, nullptr, {{ATTR_NOSOUND, context.noSound}, {ATTR_MASTERVOLUME, context.masterVolume}});

  if (!context.private1Path.empty() || !context.private2Path.empty()) {
    if (!context.private1Path.empty()) DumpCommands(L, context.private1Path.c_str());
    if (!context.private2Path.empty()) DumpConstants(L, context.private2Path.c_str());
    return 0;
  }

  if (vkErrorCode code = ReadApplet(L, context, applet, attachedOffset)) return code;
  if (vkErrorCode code = LoadMainChunk(L, context, applet)) return code;
  if (vkErrorCode code = RunPreloads(L, context, applet)) return code;
  // The preloads' displays and pictures are large blocks, mapped apart and
  // untouched until drawn; from the heap they would be cleared page by page.
  // What the script makes from here on comes from the kept heap.
  if (after == vkAfterRun::kProcessEnds) vkosKeepFreedMemory();
  FreeImageCache(L);  // what the preloads shared is theirs now
  if (int code = OpenFirstDisplay(L, &applet, &context)) return code;
  if (DisplaysPending(L)) GateDisplayCommands(L);
  if (vkErrorCode code = CreatePendingFontBitMaps(L)) return code;
  SetAttrs(L, nullptr, {{ATTR_LINEINFO, 1}});
  return vkosRunMainChunk(L, [](vkState* s) { return vmPCall(s, 0, 0, 0); });
}

}  // namespace

vkErrorCode LoadMainChunk(vkState* L, vkProgramContext& context, vkApplet& applet) {
  (void)context;
  PrintStatus(L, GetCatalogText(kCatalogCompiling), nullptr, true);
  SetAttrs(L, nullptr, {{ATTR_LINEINFO, 1}});
  const int code = vmLoadBuffer(L, applet.bytecode.data(), applet.bytecode.size(), context.scriptPath.c_str());
  SetAttrs(L, nullptr, {{ATTR_LINEINFO, 0}});
  if (code != 0) return code;
  vmSetHook(L, PumpHook, VK_MASKLINE, 0, vkosPumpGate());
  PrintDone(L);
  return 0;
}

namespace {

void NoteFileSizeLimit(int) {}

// A write past the file size limit (ulimit -f) fails with its error, which
// the writer reports as any failed write, instead of the signal ending the
// player. The signal is caught rather than ignored, so that the programs a
// script starts get its default back; one ignored already stays ignored.
void CatchFileSizeSignal() {
  struct sigaction current {};
  if (sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction ours {};
  ours.sa_handler = NoteFileSizeLimit;
  sigemptyset(&ours.sa_mask);
  ours.sa_flags = SA_RESTART;
  sigaction(SIGXFSZ, &ours, nullptr);
}

// Test and demo tooling: with VK_WINDOW_DUMP naming a file, what the current
// display's window shows when the run ends is written there: as PNG when the
// name ends in ".png", otherwise as a binary PPM. A relative name counts from
// the folder the player was started in (the start-up makes the applet's
// folder current), so the name is made whole before the start-up.
std::string WindowDumpPath() {
  const char* path = std::getenv("VK_WINDOW_DUMP");
  if (path == nullptr || *path == 0) return {};
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(path, error);
  return error ? std::string(path) : whole.string();
}

void DumpCurrentWindow(vkState* L, const std::string& dumpPath) {
  if (dumpPath.empty() || L == nullptr) return;
  const char* path = dumpPath.c_str();
  if (ShowPendingDisplays(L) != 0) return;
  const vkDisplay* d = GraphicsState(L).CurrentDisplay;
  std::vector<uint32_t> pixels;
  if (d == nullptr || d->os == nullptr || !vkosReadWindow(d->os, &pixels)) return;
  const int32_t width = d->os->width, height = d->os->height;
  std::vector<uint8_t> bytes;
  const size_t length = std::strlen(path);
  if (length >= 4 && strcasecmp(path + length - 4, ".png") == 0) {
    if (vkosSavePicture(nullptr, pixels.data(), width, height, width * 4, VKOS_PICTURE_PNG, false, 0, &bytes) != 0)
      return;
  } else {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    bytes.assign(header.begin(), header.end());
    bytes.reserve(header.size() + pixels.size() * 3);
    for (uint32_t p : pixels) bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  }
  // The name is the host's own, written as given.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "wb"), std::fclose);
  if (file) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
}

}  // namespace

int Shutdown(vkErrorCode error, vkState* L, vkProgramContext& context, vkApplet& applet, vkAfterRun after) {
  context.iconPaths = {};
  SetAttrs(L, nullptr, {{ATTR_SCRIPTPHASE, 0}, {ATTR_QUIET, context.quiet}});
  // What commands kept of objects freed under them goes first, while all
  // that its records need is there; from here on everything is freed at once.
  vkReleasePool::ReleaseAll();
  for (const vkShutdownStep& step : kShutdownSteps) {
    if (context.shutdownObserver) context.shutdownObserver(step.name);
    if (step.run) step.run(L);
  }
  context.userArgs.clear();
  context.private1Path.clear();
  context.private2Path.clear();

  const bool reported = error != 0 && error != kErrUserAbort;
  if (reported) {
    if (context.debugDevice && StatusLineOpen(L)) PrintFailed(L);
    ReportFinalError(L, error, context.debugDevice != 0, &context.errorMessage);
  }

  FreeAttrHandlers(L);
  if (L) FreeLibraryRegistry(L);
  RemoveEvents(-1, true);
  applet = vkApplet{};
  if (L && after == vkAfterRun::kProcessEnds)
    vmCloseStateAtExit(L);
  else if (L)
    vmCloseState(L);
  context.temporaryFiles.clear();  // deletes the unpacked applet
  vkosExit();
  return reported ? 1 : 0;
}

int RunPlayer(int argc, const char* const* argv, vkShutdownObserver observer, vkAfterRun after) {
  std::unique_ptr<vkProgramContext> context;
  std::unique_ptr<vkApplet> applet;
  try {
    context = std::make_unique<vkProgramContext>();
    applet = std::make_unique<vkApplet>();
  } catch (const std::bad_alloc&) {
    std::printf("Not enough memory.\n");
    return 1;
  }
  context->shutdownObserver = observer;
  CatchFileSizeSignal();
  vkState* L = vmNewState();
  if (!L) {
    std::printf("Not enough memory.\n");
    return 1;
  }
  const std::string dumpPath = WindowDumpPath();
  vkTempFile::RemoveStale();  // what players killed outright left behind
  vkErrorCode code = vkosInit();
  if (code == 0) {
    try {
      code = StartUp(L, argc, argv, *context, *applet, after);
    } catch (const std::bad_alloc&) {
      code = kErrOutOfMemory;
    }
  }
  DumpCurrentWindow(L, dumpPath);
  return Shutdown(code, L, *context, *applet, after);
}
