// A game's main loop on a desktop, as a user meets it: the ticking applet
// (data/ticking.vkasm) polls with CheckEvent every 120 ms while an interval
// fires every 100 ms, run by the real player on an X server of the test's
// own. Keys typed and the clipboard taken by another program reach their
// handlers between the ticks, a window moved on the server reports where it
// went, Alt-Return switches to full screen and back with the new mode in its
// message, and quitting by Ctrl-C ends with status 0 every time.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef VK_TEST_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#endif

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "../common/xserver.h"
#ifdef VK_TEST_X11
#include "../common/xwindows.h"
#endif

namespace {

#ifdef VK_TEST_X11

const std::string kPlayer = VK_BINARY_DIR "/vellumark";
const std::string kTicking = VK_BINARY_DIR "/tests/player/ticking.vka";

// The lines the applet printed that start with [prefix], in order.
std::vector<std::string> LinesStarting(const std::string& out, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

class Desktop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(server_.Start(800, 600)) << "Xvfb did not start";
    x_.emplace(server_.Display());
    ASSERT_NE(x_->get(), nullptr);
  }
  void TearDown() override {
    if (pid_ > 0) vktest::FinishProgram(pid_, dir_.path(), 1);
  }

  // Starts the applet and waits for its "Ready" and its window, which then
  // gets the keyboard; [settle]: long enough for SDL to take the focus in.
  void Start(bool settle = true) {
    pid_ = StartShown(
        [&] {
          setenv("DISPLAY", server_.Display().c_str(), 1);
          setenv("SDL_VIDEODRIVER", "x11", 1);
          setenv("SDL_AUDIODRIVER", "dummy", 1);
          // Under the leak checker: the D-Bus library that SDL's X11 driver
          // starts keeps one buffer of its own to the end of the process.
          const std::string suppressions = dir_.Write("lsan.supp", "leak:libdbus-1.so\n");
          setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
          const pid_t started = vktest::StartProgram({kPlayer, kTicking}, dir_.path());
          unsetenv("LSAN_OPTIONS");
          unsetenv("DISPLAY");
          setenv("SDL_VIDEODRIVER", "dummy", 1);
          return started;
        },
        [&] { return Out().find("Ready\n") != std::string::npos; }, [&] { return ShownWindow(); },
        [&](pid_t run) { vktest::FinishProgram(run, dir_.path(), 0); });
    ASSERT_GT(pid_, 0) << "no window titled \"Ticking\" shown\n" << Out();
    Focus(settle);
  }

  // Whether the applet's window is shown, found in window_.
  bool ShownWindow() {
    window_ = FindWindow(x_->get(), DefaultRootWindow(x_->get()), "Ticking");
    XWindowAttributes attributes{};
    return window_ != 0 && XGetWindowAttributes(x_->get(), window_, &attributes) && attributes.map_state == IsViewable;
  }
  // Finds the applet's window once it is shown (again, after a mode switch).
  bool FindShownWindow(int seconds = 20) {
    window_ = 0;
    return WaitFor([&] { return ShownWindow(); }, seconds);
  }

  // Gives the window the keyboard, as a click on it would.
  void Focus(bool settle = true) {
    XSetInputFocus(x_->get(), window_, RevertToParent, CurrentTime);
    XSync(x_->get(), False);
    // SDL takes a new focus in a moment later and then reads the keyboard
    // afresh: modifier keys pressed before would be let go.
    if (settle) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Waits up to [seconds] for [done] while the player runs.
  bool WaitFor(const std::function<bool()>& done, int seconds = 20) { return WaitWhileRunning(pid_, done, seconds); }
  bool WaitForLine(const std::string& prefix, size_t count = 1) {
    return WaitFor([&] { return LinesStarting(Out(), prefix).size() >= count; });
  }

  std::string Out() const { return ReadWholeFile(dir_ / "out"); }

  // A key pressed or let go in the window, as the keyboard sends it to the
  // window that has the focus.
  void Key(KeySym key, bool press, unsigned int modifiers = 0) {
    XEvent e{};
    e.xkey.type = press ? KeyPress : KeyRelease;
    e.xkey.display = x_->get();
    e.xkey.window = window_;
    e.xkey.root = DefaultRootWindow(x_->get());
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.state = modifiers;
    e.xkey.keycode = XKeysymToKeycode(x_->get(), key);
    XSendEvent(x_->get(), window_, True, press ? KeyPressMask : KeyReleaseMask, &e);
  }
  // [key] typed while [modifier] (a modifier key, with its [mask]) is held.
  void Chord(KeySym modifier, unsigned int mask, KeySym key) {
    Key(modifier, true);
    Key(key, true, mask);
    Key(key, false, mask);
    Key(modifier, false, mask);
    XSync(x_->get(), False);
  }
  void Type(KeySym key) {
    Key(key, true);
    Key(key, false);
    XSync(x_->get(), False);
  }

  // Ctrl-C, then the run's end.
  vktest::ProgramRun QuitByCtrlC() {
    Chord(XK_Control_L, ControlMask, XK_c);
    const vktest::ProgramRun run = vktest::FinishProgram(pid_, dir_.path(), 30);
    pid_ = 0;
    return run;
  }

  XServer server_;
  std::optional<XConnection> x_;
  ScratchDir dir_;
  pid_t pid_ = 0;
  Window window_ = 0;
};

// Each poll either ticks or takes an event: the keys come through every
// other poll, in order, while the interval goes on ticking in between.
TEST_F(Desktop, KeysAndTheClipboardComeThroughBetweenTicks) {
  Start();
  ASSERT_TRUE(WaitForLine("Call", 3)) << Out();
  for (KeySym key : {XK_a, XK_b, XK_c, XK_d}) Type(key);
  // Another program copies something: the clipboard changes hands.
  const Window other = XCreateSimpleWindow(x_->get(), DefaultRootWindow(x_->get()), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(x_->get(), XInternAtom(x_->get(), "CLIPBOARD", False), other, CurrentTime);
  XSync(x_->get(), False);
  const bool cameThrough = WaitFor([&] {
    const std::string out = Out();
    return out.find("OnKeyDown d\n") != std::string::npos && out.find("ClipboardChange\n") != std::string::npos;
  });
  const vktest::ProgramRun run = QuitByCtrlC();
  ASSERT_TRUE(cameThrough) << run.out;
  EXPECT_EQ(run.ExitCode(), 0) << run.err;

  // "Call N what": the poll that ran each handler.
  std::vector<std::pair<int, std::string>> handled;
  for (const std::string& line : LinesStarting(run.out, "Call ")) {
    std::istringstream words(line.substr(5));
    int call = 0;
    std::string what;
    words >> call;
    std::getline(words >> std::ws, what);
    handled.emplace_back(call, what);
  }
  std::vector<std::string> events;
  int lastEventCall = 0;
  for (size_t i = 0; i < handled.size(); i++) {
    const auto& [call, what] = handled[i];
    if (what == "Interval") continue;
    events.push_back(what);
    // An event waits for at most one tick: the poll before it ticked, or
    // took the event before.
    if (lastEventCall != 0) {
      EXPECT_LE(call - lastEventCall, 2) << what << " at poll " << call << "\n" << run.out;
    }
    lastEventCall = call;
  }
  EXPECT_EQ(events, (std::vector<std::string>{"OnKeyDown a", "OnKeyDown b", "OnKeyDown c", "OnKeyDown d",
                                              "ClipboardChange"}))
      << run.out;
  // No poll ran two handlers, and the interval kept ticking between the keys.
  for (size_t i = 1; i < handled.size(); i++) EXPECT_LT(handled[i - 1].first, handled[i].first) << run.out;
  EXPECT_GE(LinesStarting(run.out, "Call").size(), events.size() * 2) << run.out;
}

// The server moves the window (as a window manager would for the user):
// the handler and the display's position attributes tell the new place.
TEST_F(Desktop, AMovedWindowReportsWhereItWent) {
  Start();
  XMoveWindow(x_->get(), window_, 50, 60);
  XSync(x_->get(), False);
  const bool moved = WaitForLine("MoveWindow");
  const vktest::ProgramRun run = QuitByCtrlC();
  ASSERT_TRUE(moved) << run.out;
  EXPECT_EQ(LinesStarting(run.out, "MoveWindow"), std::vector<std::string>{"MoveWindow 50 60 50 60"}) << run.out;
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
}

// Alt-Return switches to full screen and back; each message, taken after
// its switch with the default event expiry, carries the mode now in force.
TEST_F(Desktop, AltReturnSwitchesAndReportsTheNewMode) {
  Start();
  Chord(XK_Alt_L, Mod1Mask, XK_Return);
  ASSERT_TRUE(WaitForLine("ModeSwitch", 1)) << Out();
  ASSERT_TRUE(FindShownWindow()) << Out();
  Focus();
  Chord(XK_Alt_L, Mod1Mask, XK_Return);
  const bool back = WaitForLine("ModeSwitch", 2);
  if (back && FindShownWindow()) Focus(false);
  const vktest::ProgramRun run = QuitByCtrlC();
  ASSERT_TRUE(back) << run.out;
  EXPECT_EQ(LinesStarting(run.out, "ModeSwitch"), (std::vector<std::string>{"ModeSwitch 2", "ModeSwitch 1"}))
      << run.out;
  EXPECT_EQ(run.ExitCode(), 0) << run.err;
}

// Ctrl-C as soon as the game runs, twenty times: the window goes while SDL
// may still be waking the player's wait through it, and every run ends
// cleanly all the same.
TEST_F(Desktop, TwentyQuitsByCtrlCAllEndWithStatusZero) {
  for (int run = 0; run < 20; run++) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    Start(false);
    const vktest::ProgramRun ended = QuitByCtrlC();
    EXPECT_EQ(ended.ExitCode(), 0) << ended.out << ended.err;
    EXPECT_EQ(ended.err.find("X Error"), std::string::npos) << ended.err;
  }
}

#endif

}  // namespace
