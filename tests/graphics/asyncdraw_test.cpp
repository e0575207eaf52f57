// Asynchronous drawing objects driven by a counting fake creator: the
// True/False protocol of the frame loop, seeking, the render targets and
// displays a frame may be drawn for, the queries of displays and layers,
// and the free callback run exactly once however an object ends.
#include "graphics/asyncdraw.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/errorcodes.h"
#include "base/errorinfo.h"
#include "engine/errormessages.h"
#include "graphics/attributes.h"
#include "graphics/bgpics.h"
#include "graphics/displays.h"
#include "graphics/graphicsstate.h"
#include "../runtime/support/libcall.h"
#include "graphics/services.h"

namespace {

// The creator's private record: a run of [frames] frames that counts every
// callback it receives.
struct FakeRun {
  // The run's length in frames. Draw reports finished when current reaches it, and the
  // kAsyncFrameCount message answers with it.
  int32_t frames = 3;
  // The frame counter. Draw advances it by one, and a successful seek overwrites it with the
  // requested frame.
  int32_t current = 0;
  // Counts of draw calls, kAsyncRedraw messages and kAsyncSeek messages received.
  int32_t draws = 0, redraws = 0, seeks = 0;
  // When nonzero, Draw returns drawError without counting a draw. A seek returns seekError after
  // it is counted but before current changes.
  int32_t drawError = 0, seekError = 0;
  // Free's call count and the completed flag it last got. The -1 default tells "never called"
  // apart from a call with 0.
  int32_t frees = 0, freeCompleted = -1;
  // The same pair for Finish.
  int32_t finishes = 0, finishCompleted = -1;
  // Answered to kAsyncGetLayer and kAsyncGetBGPic by writing through the payload pointer.
  vkLayer* layer = nullptr;
  vkBGPic* bgpic = nullptr;
  std::string notices;  // "[" and "]" for the picture-frame notices, "m<n>" for other messages
  // Optional hook run by Finish after its counters are updated. The tests use it to free every
  // object from inside a callback.
  void (*onFinish)(FakeRun&) = nullptr;
  // Filled in by Scene::Make, so that onFinish can reach the graphics state the object lives in.
  vkGraphicsState* gs = nullptr;
};

// Draw callback: a set drawError is returned before anything is counted. Otherwise it counts the
// draw, advances current and sets *finished once current reaches frames, so a run of 3 starting at
// 0 reports finished on its third call. It never writes 0 into *finished, so the caller's value
// stands on the earlier calls.
int32_t Draw(void* data, int32_t* finished) {
  auto& run = *static_cast<FakeRun*>(data);
  if (run.drawError) return run.drawError;
  ++run.draws;
  if (++run.current >= run.frames) *finished = 1;
  return 0;
}
// Records the finish before running the hook, so a hook that frees everything still leaves
// finishes and finishCompleted set.
void Finish(void* data, int32_t completed) {
  auto& run = *static_cast<FakeRun*>(data);
  ++run.finishes, run.finishCompleted = completed;
  if (run.onFinish) run.onFinish(run);
}
// Only counts. The tests check that frees ends at exactly 1 on every path an object can take.
void Free(void* data, int32_t completed) {
  auto& run = *static_cast<FakeRun*>(data);
  ++run.frees, run.freeCompleted = completed;
}
// Message callback. Seeks read an int32_t frame number from the payload. kAsyncBGPicFrame appends
// "[" for a non-null payload and "]" for a null one, so one bracketed frame leaves "[]". Any other
// message is logged as "m" followed by its number; the broadcast test expects "m0m1" from its two
// messages.
intptr_t Message(int32_t message, void* payload, void* data) {
  auto& run = *static_cast<FakeRun*>(data);
  switch (message) {
    case kAsyncFrameCount: return run.frames;
    case kAsyncCurrentFrame: return run.current;
    case kAsyncSeek:
      ++run.seeks;
      if (run.seekError) return run.seekError;
      run.current = *static_cast<int32_t*>(payload);
      return 0;
    case kAsyncRedraw: ++run.redraws; return 0;
    case kAsyncGetLayer: *static_cast<vkLayer**>(payload) = run.layer; return 0;
    case kAsyncGetBGPic: *static_cast<vkBGPic**>(payload) = run.bgpic; return 0;
    case kAsyncBGPicFrame: run.notices += payload ? "[" : "]"; return 0;
    default: run.notices += "m" + std::to_string(message); return 0;
  }
}

// A distinct non-null pointer for each n, compared only by identity: FakeLayer(3) differs from
// FakeLayer(4).
vkLayer* FakeLayer(int n) { return reinterpret_cast<vkLayer*>(uintptr_t(0x1000 * n)); }

// Two displays, the first current with layers on; the dirty list hook
// records the layers handed to it.
struct Scene {
  // Declared before first and second: members are initialised in declaration order, and their
  // initialisers call Add, which inserts into gs.
  vkGraphicsState gs;
  vkDisplay& first = Add();
  vkDisplay& second = Add();
  // The layers handed to the layerDirty hook, in the order they were marked.
  std::vector<vkLayer*> dirty;
  // The creators' records, which outlive the objects the destructor frees.
  std::deque<FakeRun> runs;
  // The hook is a captureless lambda in a constexpr table, so it can reach the Scene only through
  // this static pointer. The most recently constructed Scene receives the calls.
  static Scene* current;
  vkDisplay& Add() {
    gs.DisplayList.Insert(vkDisplayPtr(new vkDisplay));
    return *gs.DisplayList.back();
  }
  Scene() {
    first.layersOn = 1;
    gs.CurrentDisplay = &first;
    current = this;
    // A captureless lambda converts to a plain function pointer, which is what lets it sit in a
    // constexpr services table.
    static constexpr vkLayerServices kDirtyLogged = {
        .layerDirty = [](vkGraphicsState&, vkDisplay*, vkLayer* layer) { current->dirty.push_back(layer); }};
    gs.layerServices = &kDirtyLogged;
  }
  // The destructor body runs before any member is destroyed, so runs still exists while the Free
  // callbacks write into it.
  ~Scene() {
    FreeAllAsyncDraws(gs);
  }
  // A deque keeps references to earlier runs valid when more are added, so tests can hold several
  // FakeRun& at once.
  FakeRun& NewRun() { return runs.emplace_back(); }
  // Creates an object with the fake callbacks and the run as their data, by default as an effect.
  // It returns an id with number 0 that names the object by its handle.
  vkObjectId Make(FakeRun& run, int32_t kind = ADF_FX) {
    void* handle = nullptr;
    run.gs = &gs;
    EXPECT_EQ(CreateAsyncDraw(gs, kind, Draw, Finish, Free, Message, &run, &handle), 0);
    return vkObjectId{0, handle};
  }
  // AsyncDrawFrame as the script sees it: "error N", "True" or "False".
  std::string Step(vkObjectId id, const int32_t* frame = nullptr) {
    // done starts at -1, so a call that succeeds without writing it reads as "True".
    int32_t done = -1;
    const int32_t rc = AsyncDrawFrame(gs, id, frame, &done);
    if (rc) return "error " + std::to_string(rc);
    return done ? "True" : "False";
  }
  // The same call as Step, given a frame number to go to.
  std::string Seek(vkObjectId id, int32_t frame) { return Step(id, &frame); }
};
Scene* Scene::current = nullptr;

// With 3 frames, three steps draw all three and still answer False. The fourth draws nothing,
// answers True and ends the object: Finish and Free run once, each with completed 1.
TEST(AsyncDrawFrame, FramesUntilTheLastThenTrueFreesOnce) {
  Scene s;
  FakeRun& run = s.NewRun();
  const vkObjectId id = s.Make(run);
  EXPECT_EQ(s.Step(id), "False");
  EXPECT_EQ(s.Step(id), "False");
  EXPECT_EQ(s.Step(id), "False");  // the last frame is drawn, still False
  EXPECT_EQ(run.draws, 3);
  EXPECT_EQ(run.frees, 0);
  EXPECT_EQ(s.Step(id), "True");  // draws nothing, ends the object
  EXPECT_EQ(run.draws, 3);
  EXPECT_EQ(run.finishes, 1);
  EXPECT_EQ(run.finishCompleted, 1);
  EXPECT_EQ(run.frees, 1);
  EXPECT_EQ(run.freeCompleted, 1);
  // Once the object has ended, its handle no longer names anything.
  EXPECT_EQ(s.Step(id), "error 1041");
  // Freeing everything afterwards does not reach the ended object a second time.
  FreeAllAsyncDraws(s.gs);
  EXPECT_EQ(run.frees, 1);
}

// The targets are tried in turn on one object. Only the picture and display targets draw a frame,
// so draws ends at 2.
TEST(AsyncDrawFrame, RefusesOtherTargetsDisplaysAndUnknownObjects) {
  Scene s;
  FakeRun& run = s.NewRun();
  const vkObjectId id = s.Make(run);
  const struct {
    int32_t target;
    std::string outcome;
  } targets[] = {{kTargetBrush, "error 1082"}, {kTargetMask, "error 1147"}, {kTargetAlphaChannel, "error 1167"},
                 {kTargetBGPic, "False"}, {kTargetDisplay, "False"}};
  for (const auto& t : targets) {
    s.first.renderTarget = t.target;
    EXPECT_EQ(s.Step(id), t.outcome) << t.target;
  }
  EXPECT_EQ(run.draws, 2);
  // A brush target that is the double buffer names it.
  s.first.renderTarget = kTargetBrush;
  s.first.doubleBuffer = 1;
  EXPECT_EQ(s.Step(id), "error 1229");
  s.first.doubleBuffer = 0;
  s.first.renderTarget = kTargetDisplay;

  // The run's own address is not a handle the library made.
  EXPECT_EQ(s.Step(vkObjectId{0, &run}), "error 1041");
  // An object named by number 7 does not exist. ErrorInfo then holds that number.
  EXPECT_EQ(s.Step(vkObjectId{7, nullptr}), "error 1326");
  EXPECT_EQ(ErrorInfo().errorNumber, 7);
  // Cancel and Finish report their own errors for objects that do not exist.
  EXPECT_EQ(CancelAsyncDraw(s.gs, vkObjectId{8, nullptr}), kErrNoAsyncDraw);
  EXPECT_EQ(FinishAsyncDraw(s.gs, vkObjectId{0, &run}), kErrObjectNotFound);

  // An object made while another display was current.
  s.gs.CurrentDisplay = &s.second;
  FakeRun& other = s.NewRun();
  const vkObjectId elsewhere = s.Make(other);
  s.gs.CurrentDisplay = &s.first;
  // Stepping and seeking are both refused, and the other run's Draw is never reached.
  EXPECT_EQ(s.Step(elsewhere), "error 1379");
  EXPECT_EQ(s.Seek(elsewhere, 2), "error 1379");
  EXPECT_EQ(other.draws, 0);
}

TEST(AsyncDrawFrame, SeekingByFrameNumber) {
  // Each case starts from a run of 5 frames at frame [current] (finished
  // when it is 5) and gives one frame number.
  const struct {
    // The run's starting frame and the frame number passed to the seek.
    int32_t current, frame;
    bool layersOn;
    std::string outcome;
    // The counters expected after the one call: draws, seeks, redraws and frees, and the run's
    // frame afterwards.
    int32_t draws, seeks, redraws, frees, currentAfter;
  } cases[] = {
      {2, 2, true, "False", 0, 0, 0, 0, 2},        // the current frame: nothing drawn
      {2, 3, true, "False", 1, 0, 0, 0, 3},        // the next frame is drawn
      {2, 0, true, "False", 1, 0, 0, 0, 3},        // 0 draws the next frame too
      {2, -4, true, "False", 1, 0, 0, 0, 3},       // below 1 counts as 0
      {2, 4, true, "False", 0, 1, 1, 0, 4},        // elsewhere: seek and redraw
      {2, 1, true, "False", 0, 1, 1, 0, 1},        // backwards too
      {2, 5, true, "True", 0, 1, 1, 0, 5},         // the last frame: True, object kept
      {2, 6, true, "error 1094", 0, 0, 0, 0, 2},   // past the end, unfinished
      {5, 6, true, "True", 0, 0, 0, 1, 5},         // past the end, finished: ends it
      {5, 0, true, "True", 0, 0, 0, 1, 5},
      {2, 3, false, "error 1078", 0, 0, 0, 0, 2},  // layers off
  };
  // Each case gets a fresh Scene, so counters, objects and the dirty list start empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " -> " << c.frame);
    Scene s;
    s.first.layersOn = c.layersOn;
    FakeRun& run = s.NewRun();
    // Set before Make, so the object starts at the case's frame.
    run.frames = 5, run.current = c.current;
    const vkObjectId id = s.Make(run);
    if (c.current == 5) {  // finished by drawing its last frame
      // At frame 4 of 5, one step draws the last frame and marks the object finished. draws is
      // then reset so that only the seek is counted.
      run.current = 4;
      ASSERT_EQ(s.Step(id), "False");
      run.draws = 0;
    }
    EXPECT_EQ(s.Seek(id, c.frame), c.outcome);
    EXPECT_EQ(run.draws, c.draws);
    EXPECT_EQ(run.seeks, c.seeks);
    EXPECT_EQ(run.redraws, c.redraws);
    EXPECT_EQ(run.frees, c.frees);
    EXPECT_EQ(run.current, c.currentAfter);
  }
}

// Seeking to the last of 4 frames answers True but keeps the object. The next plain step ends it
// without drawing, freeing it with completed 1.
TEST(AsyncDrawFrame, SeekToTheLastFrameThenTheNextCallEndsIt) {
  Scene s;
  FakeRun& run = s.NewRun();
  run.frames = 4;
  const vkObjectId id = s.Make(run);
  EXPECT_EQ(s.Seek(id, 4), "True");
  EXPECT_EQ(run.frees, 0);
  EXPECT_EQ(s.Step(id), "True");
  EXPECT_EQ(run.draws, 0);
  EXPECT_EQ(run.frees, 1);
  EXPECT_EQ(run.freeCompleted, 1);
  // A seek away from the end makes it unfinished again.
  FakeRun& back = s.NewRun();
  back.frames = 4;
  const vkObjectId id2 = s.Make(back);
  EXPECT_EQ(s.Seek(id2, 4), "True");
  EXPECT_EQ(s.Seek(id2, 2), "False");
  // After the seek back to 2, a step draws frame 3, which is the only draw of that run.
  EXPECT_EQ(s.Step(id2), "False");
  EXPECT_EQ(back.draws, 1);
}

// On a picture target, each frame is bracketed by the open and close notices, and the layer the
// run reports is handed to the dirty hook.
TEST(AsyncDrawFrame, PictureTargetsBracketTheFrameAndMarkTheLayer) {
  Scene s;
  s.first.renderTarget = kTargetBGPic;
  FakeRun& run = s.NewRun();
  run.frames = 6, run.layer = FakeLayer(3);
  const vkObjectId id = s.Make(run);
  EXPECT_EQ(s.Step(id), "False");
  EXPECT_EQ(run.notices, "[]");
  EXPECT_EQ(s.dirty, std::vector<vkLayer*>{FakeLayer(3)});
  EXPECT_EQ(s.Seek(id, 4), "False");  // a seek marks the layer, no redraw
  EXPECT_EQ(run.redraws, 0);
  EXPECT_EQ(s.dirty.size(), 2u);
  // A failing frame: its error, the notices still paired, the object kept.
  run.drawError = kErrOutOfMemory;
  // The draw's own error is returned. The notices stay paired, and no layer is marked for the
  // failed frame, so dirty stays at 2.
  EXPECT_EQ(s.Step(id), "error 1000");
  EXPECT_EQ(run.notices, "[][]");
  EXPECT_EQ(s.dirty.size(), 2u);
  // A failing seek passes back the callback's error, and the object stays findable by its handle.
  run.seekError = kErrAnimFrameRange;
  EXPECT_EQ(s.Seek(id, 1), "error 1094");
  EXPECT_EQ(run.frees, 0);
  EXPECT_NE(FindAsyncDraw(s.gs, id.handle), nullptr);
}

// One object is ended by each path in turn, alongside a bystander made in the same Scene.
TEST(AsyncDraws, FreeCallbackRunsExactlyOnceOnEveryPath) {
  // kStateGoes destroys a whole graphics state that still holds an object.
  enum Path { kCancel, kFinishUnfinished, kFinishFinished, kFreeAll, kStateGoes };
  const struct {
    Path path;
    // The finishes expected and the completed flags expected from Finish and Free; -1 means not
    // called.
    int32_t finishes, finishCompleted, freeCompleted;
  } cases[] = {{kCancel, 0, -1, 0},
               {kFinishUnfinished, 1, 0, 0},
               {kFinishFinished, 1, 1, 1},
               {kFreeAll, 0, -1, 0},  // shutdown, or a display's new picture
               {kStateGoes, 0, -1, 0}};  // the run ends without anyone freeing them
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.path));
    // Declared outside the Scene so both outlive it; the last checks read them after the Scene's
    // destructor has run.
    FakeRun run, bystander;
    // One frame, so a single step finishes the run.
    run.frames = 1;
    {
      Scene s;
      const vkObjectId id = s.Make(run);
      s.Make(bystander);
      // On the finished path the single frame is drawn first, so Finish and Free see completed 1.
      if (c.path == kFinishFinished) {
        ASSERT_EQ(s.Step(id), "False");
      }
      switch (c.path) {
        case kCancel: EXPECT_EQ(CancelAsyncDraw(s.gs, id), 0); break;
        case kFinishUnfinished:
        case kFinishFinished: EXPECT_EQ(FinishAsyncDraw(s.gs, id), 0); break;
        case kFreeAll: FreeAllAsyncDraws(s.gs); break;
        // Cancels the Scene's object, then adds a new object for the same run to a separate state.
        // Resetting that state must run Free once more.
        case kStateGoes: {
          auto gs = std::make_unique<vkGraphicsState>();
          EXPECT_EQ(CancelAsyncDraw(s.gs, id), 0);
          // Cleared so that the final count of 1 is the free caused by destroying the second
          // state.
          run.frees = 0;
          // No finish or message callback and no handle out: the object is made only to be freed
          // when its state goes.
          ASSERT_EQ(CreateAsyncDraw(*gs, ADF_ANIM, Draw, nullptr, Free, nullptr, &run, nullptr), 0);
          gs.reset();
          break;
        }
      }
      // Whatever the path, the object is gone from the Scene's state, and a second cancel fails.
      EXPECT_EQ(FindAsyncDraw(s.gs, id.handle), nullptr);
      EXPECT_EQ(CancelAsyncDraw(s.gs, id), kErrObjectNotFound);
      // Only freeing everything reaches the bystander before the Scene ends. Otherwise the Scene's
      // destructor frees it.
      EXPECT_EQ(bystander.frees, c.path == kFreeAll ? 1 : 0);
    }
    // After the Scene has gone, the run has been freed exactly once on each path, and so has the
    // bystander.
    EXPECT_EQ(run.frees, 1);
    EXPECT_EQ(run.finishes, c.finishes);
    EXPECT_EQ(run.finishCompleted, c.finishCompleted);
    EXPECT_EQ(run.freeCompleted, c.freeCompleted);
    EXPECT_EQ(bystander.frees, 1);
  }
}

// A finish callback that frees every object must not lead to a second Free of the object that is
// finishing, nor of the others.
TEST(AsyncDraws, CallbacksThatFreeEverythingDoNotFreeTwice) {
  Scene s;
  FakeRun& run = s.NewRun();
  FakeRun& other = s.NewRun();
  run.frames = 1;
  // Captureless, so it converts to the plain function pointer held in onFinish.
  run.onFinish = [](FakeRun& r) { FreeAllAsyncDraws(*r.gs); };
  const vkObjectId id = s.Make(run);
  s.Make(other);
  ASSERT_EQ(s.Step(id), "False");
  EXPECT_EQ(s.Step(id), "True");
  EXPECT_EQ(run.frees, 1);
  EXPECT_EQ(run.freeCompleted, 0);  // freed by the free-all inside the finish
  EXPECT_EQ(other.frees, 1);

  // The same through FinishAsyncDraw on an object that was never stepped.
  FakeRun& third = s.NewRun();
  third.onFinish = [](FakeRun& r) { FreeAllAsyncDraws(*r.gs); };
  const vkObjectId id3 = s.Make(third);
  EXPECT_EQ(FinishAsyncDraw(s.gs, id3), 0);
  EXPECT_EQ(third.frees, 1);
}

// Four objects are made with the first display current: an animation, two effects and a
// move-object made without finish or message callbacks.
TEST(AsyncDraws, QueriesOfDisplaysAndLayers) {
  Scene s;
  FakeRun& anim = s.NewRun();
  FakeRun& fx1 = s.NewRun();
  FakeRun& fx2 = s.NewRun();
  FakeRun& silent = s.NewRun();
  vkBGPic picture;
  anim.layer = FakeLayer(1);
  anim.bgpic = &picture;  // not an effect: never asked
  fx2.bgpic = &picture;
  fx2.layer = FakeLayer(2);
  // Before any object exists, no display reports one.
  EXPECT_FALSE(HasAsyncDrawOnDisplay(s.gs, &s.first));
  s.Make(anim, ADF_ANIM);
  s.Make(fx1, ADF_FX);
  s.Make(fx2, ADF_FX);
  void* handle = nullptr;
  // Made directly, because Make would pass the message callback.
  ASSERT_EQ(CreateAsyncDraw(s.gs, ADF_MOVEOBJECT, Draw, nullptr, Free, nullptr, &silent, &handle), 0);
  EXPECT_TRUE(HasAsyncDrawOnDisplay(s.gs, &s.first));
  EXPECT_FALSE(HasAsyncDrawOnDisplay(s.gs, &s.second));
  // fx2 is the only effect with a picture, so it answers. anim's picture is not looked at.
  EXPECT_EQ(AskFXAsyncDraws(s.gs), &picture);
  EXPECT_TRUE(IsLayerBoundToAsyncDraw(s.gs, FakeLayer(1)));
  EXPECT_TRUE(IsLayerBoundToAsyncDraw(s.gs, FakeLayer(2)));
  EXPECT_FALSE(IsLayerBoundToAsyncDraw(s.gs, FakeLayer(3)));
  EXPECT_FALSE(IsLayerBoundToAsyncDraw(s.gs, nullptr));
  // The pair of layers passed with the replaced-layer message.
  vkLayer* replaced[2] = {FakeLayer(1), FakeLayer(4)};
  BroadcastAsyncDrawMessage(s.gs, kAsyncLayerReplaced, replaced);
  BroadcastAsyncDrawMessage(s.gs, kAsyncLayerChanged, FakeLayer(2));
  // Each object with a message callback logs both broadcasts. silent has none, so it is left out.
  for (FakeRun* r : {&anim, &fx1, &fx2}) EXPECT_EQ(r->notices, "m0m1");
  // Stepping the object without a message callback works too.
  int32_t done = 0;
  EXPECT_EQ(AsyncDrawFrame(s.gs, vkObjectId{0, handle}, nullptr, &done), 0);
  EXPECT_EQ(silent.draws, 1);
  // After everything is freed, neither query finds anything.
  FreeAllAsyncDraws(s.gs);
  EXPECT_FALSE(HasAsyncDrawOnDisplay(s.gs, &s.first));
  EXPECT_EQ(AskFXAsyncDraws(s.gs), nullptr);
  for (FakeRun* r : {&anim, &fx1, &fx2, &silent}) EXPECT_EQ(r->frees, 1);
}

// After a cancel, a new object gets a different handle, so the stale id fails while the new one
// steps.
TEST(AsyncDraws, HandlesAreNewForEveryObject) {
  Scene s;
  FakeRun& a = s.NewRun();
  FakeRun& b = s.NewRun();
  const vkObjectId first = s.Make(a);
  EXPECT_EQ(CancelAsyncDraw(s.gs, first), 0);
  const vkObjectId second = s.Make(b);
  EXPECT_NE(first.handle, second.handle);
  EXPECT_EQ(s.Step(first), "error 1041");
  EXPECT_EQ(s.Step(second), "False");
}

}  // namespace

namespace {

TEST(AsyncDraws, ErrorsCarryTheirMessages) {
  const struct {
    int32_t code;
    const char* text;
  } cases[] = {
      {kErrNoAsyncDraw, "Could not find async draw function 12!"},
      {kErrAsyncDrawDisplay, "Asynchronous drawing object is not associated with current display!"},
      {kErrFreeDisplayAsyncDraw, "Cannot free display before associated async draw objects have been freed!"},
      {kErrLayerModeAsyncDraw, "Cannot switch layer mode while async draw is active!"},
      {kErrRemoveLayerAsyncDraw, "Cannot remove layer while it is used by an async draw object!"},
      {kErrRenderLayerAsyncDraw, "Cannot render layer because it is attached to async draw object!"},
      {kErrLayersRequired, "This function requires enabled layers!"},
      {kErrAnimFrameRange, "Specified animation frame is out of range!"},
      {kErrSelectBrushActive, "This command cannot be used when SelectBrush() is active!"},
      {kErrSelectMaskActive, "This command cannot be used when SelectMask() is active!"},
      {kErrSelectAlphaActive, "This command cannot be used when SelectAlphaChannel() is active!"},
      {kErrSelectAnimActive, "This command cannot be used when SelectAnim() is active!"},
      {kErrEndDoubleBuffer, "Please end double buffering first!"},
  };
  // The number 12 shows up in the first message's text.
  SetErrorNumber(12);
  for (const auto& c : cases) EXPECT_EQ(FormatErrorMessage(c.code), c.text) << c.code;
}

}  // namespace

namespace {

// Registers the attribute and asynchronous drawing commands, so the cases can call GetAttribute.
int OpenAsyncAttributes(vkState* L) {
  RegisterAttributeCommands(L);
  RegisterAsyncDrawCommands(L);
  return 0;
}

class AsyncDrawAttributes : public vktest::LibraryTest {};

// GetAttribute asks an object's message callback for its frames; without
// one the answer is -1.
TEST_F(AsyncDrawAttributes, KindAndFramesComeFromTheObject) {
  OpenLibrary(OpenAsyncAttributes);
  vkGraphicsState& gs = GraphicsState(L);
  // Frame and free callbacks that do nothing. The message callback reports 12 frames with frame 5
  // current, and 0 for any other message.
  auto frame = [](void*, int32_t*) -> int32_t { return 0; };
  auto release = [](void*, int32_t) {};
  auto message = [](int32_t m, void*, void*) -> intptr_t {
    return m == kAsyncFrameCount ? 12 : m == kAsyncCurrentFrame ? 5 : 0;
  };
  void* anim = nullptr;
  void* effect = nullptr;
  // The animation gets the message callback; the effect gets none, so GetAttribute answers -1 for
  // its frame count.
  ASSERT_EQ(CreateAsyncDraw(gs, ADF_ANIM, frame, nullptr, release, message, nullptr, &anim), 0);
  ASSERT_EQ(CreateAsyncDraw(gs, ADF_FX, frame, nullptr, release, nullptr, nullptr, &effect), 0);
  constexpr int ASYNCDRAW = 37;
  // ATTRCOUNT with number 0 counts both objects. Number 3 names no object, and a width is not an
  // attribute of these objects.
  RunCases({
      {"GetAttribute", {ASYNCDRAW, vktest::Arg::handle(anim), ATTRTYPE}, "2"},
      {"GetAttribute", {ASYNCDRAW, vktest::Arg::handle(anim), ATTRNUMFRAMES}, "12"},
      {"GetAttribute", {ASYNCDRAW, vktest::Arg::handle(anim), ATTRCURFRAME}, "5"},
      {"GetAttribute", {ASYNCDRAW, vktest::Arg::handle(effect), ATTRNUMFRAMES}, "-1"},
      {"GetAttribute", {ASYNCDRAW, 0, ATTRCOUNT}, "2"},
      {"GetAttribute", {ASYNCDRAW, 3, ATTRTYPE}, "error 1326"},
      {"GetAttribute", {ASYNCDRAW, vktest::Arg::handle(anim), ATTRWIDTH}, "error 1080"},
  });
  // Frees both objects made above.
  FreeAllAsyncDraws(gs);
}

}  // namespace
