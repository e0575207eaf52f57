// What one engine holds for its run beyond the script's values: the error
// record (message fillers, last error, stop flag), the GOSUB stack, the
// command registry and the services records through which the engine asks
// the floors above: the argument checks the layers library, the first call
// of a marked command the player. Each engine state owns one
// (vkGlobalState::run), so that two engines in one process keep their stop
// flags, libraries and errors apart.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/errorinfo.h"
#include "engine/attributes.h"
#include "engine/libraries.h"

struct vkState;
struct vkProto;
struct vkProgramContext;

// The GOSUB stack: return addresses {function, instruction index}.
inline constexpr int kGosubMax = 4096;
struct vkGosubEntry {
  const vkProto* proto;
  int32_t index;
};

// What the argument checks ask of the layers library (layers/layerlib.cpp
// installs it when it opens). While there is none, no layer is found by name.
struct vkEngineLayerServices {
  // The 1-based position of the layer named [name] in the current output's
  // picture; 0 = none.
  int32_t (*findLayerByName)(vkState* L, const char* name) = nullptr;
};

// What the first call of a command marked by vmMarkFirstUseCommands asks of
// the player (player/startup.cpp installs it when it gates the displays).
struct vkEngineFirstUseServices {
  // Runs before that command; a result other than 0 is the command's error
  // and the command does not run.
  int (*beforeFirstUse)(vkState* L) = nullptr;
};

struct vkEngineRun {
  vkErrorInfo errors;                                  // current while this engine runs
  // GOSUB return addresses, the first gosubCount in use: left uninitialised
  // so that a run that never jumps to a subroutine never touches its pages.
  std::array<vkGosubEntry, kGosubMax> gosub;
  int gosubCount = 0;                                  // entries in use
  std::unique_ptr<vkLibraryEntry> libraries;           // the command registry, in registration order
  // The rows of the constant tables registered but not yet stored in the
  // registry table "constants", in registration order: the table is filled
  // when first read.
  std::vector<vkConstantDef> pendingConstants;
  const vkEngineLayerServices* layerServices = nullptr;  // null while the layers library is absent
  // The command that reads the last error: the one command before which the
  // last error code is not cleared.
  vkCFunction lastErrorReader = nullptr;
  bool debugOutput = false;  // every command call is printed before it runs
  // Scripts run in the reference loop only, never in the translated one
  // (VK_ENGINE_LOOP=reference in the environment).
  bool referenceLoop = false;
  // Asked once, before the first call of a marked command, and then
  // forgotten (null again); null while nobody waits for that call.
  const vkEngineFirstUseServices* firstUseServices = nullptr;
  // The command closures that vmRegisterFunctions makes are marked for a
  // first use (vmMarkFirstUseRegistrations).
  bool markRegistrations = false;
  // The collector's threshold while vmHoldCollection holds it off; 0 when
  // it is not held.
  size_t heldGCThreshold = 0;
  // Records of collected string views, linked by their next field, for the
  // views that concatenation makes next; freed when the engine closes.
  vkGCObject* spareViews = nullptr;
  vkRuntimeAttrs attrs;                        // the kept runtime attributes
  std::vector<vkSetAttrHandler> setHandlers;   // attribute chains, in registration order
  std::vector<vkGetAttrHandler> getHandlers;
  // The runtime's program context this engine runs for (runtime/context.h),
  // and the one it made itself when nobody attached one.
  vkProgramContext* program = nullptr;
  std::shared_ptr<vkProgramContext> ownProgram;
};

// The run record of [L]'s engine.
vkEngineRun& EngineRun(vkState* L);

// Makes [L]'s error record the current one on this thread for its lifetime
// and restores the previous one after.
class vkCurrentErrorScope {
 public:
  explicit vkCurrentErrorScope(vkState* L);
  ~vkCurrentErrorScope() { SetCurrentErrorInfo(previous_); }
  vkCurrentErrorScope(const vkCurrentErrorScope&) = delete;
  vkCurrentErrorScope& operator=(const vkCurrentErrorScope&) = delete;

 private:
  vkErrorInfo* previous_;
};
