// The graphics state's home: the program context keeps it, so that it lives
// and dies with the run (or with a test's engine) and two runs never share it.
#include "graphics/graphicsstate.h"

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "graphics/asyncdraw.h"
#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "runtime/context.h"

vkGraphicsState::vkGraphicsState() = default;
vkGraphicsState::~vkGraphicsState() = default;

vkGraphicsState& GraphicsState(vkState* L) {
  vkProgramContext& context = ProgramContext(L);
  if (!context.graphics) context.graphics = std::make_shared<vkGraphicsState>();
  return *context.graphics;
}
