// The demo as a new user meets it through tools/play-demo.sh (what
// tools/run-demo.sh runs after the build): headless it leaves the picture
// at the top of the README (written as PNG by VK_WINDOW_DUMP), and on a
// desktop (an X server of the test's own) it keeps its window until the
// window is closed or Escape is pressed, then ends with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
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
#include "pictures.h"

namespace {

const std::string kPlayer = VK_BINARY_DIR "/vellumark";
const std::string kDemo = VK_BINARY_DIR "/examples/demo.vka";
const std::string kReadmePicture = VK_SOURCE_DIR "/docs/demo.png";
const std::string kPlayDemo = VK_SOURCE_DIR "/tools/play-demo.sh";

TEST(DemoPicture, AHeadlessRunLeavesThePictureTheReadmeShows) {
  ScratchDir dir;
  // What tools/run-demo.sh does after the build, with no desktop to show on.
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("VK_BUILD_DIR", VK_BINARY_DIR, 1);
  const vktest::ProgramRun run = vktest::RunProgram({"/bin/bash", kPlayDemo}, dir.path());
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  unsetenv("VK_BUILD_DIR");
  ASSERT_EQ(run.ExitCode(), 0) << run.out << run.err;
  const std::string picture = VK_BINARY_DIR "/demo.png";
  EXPECT_NE(run.out.find("Running on Linux\nThe demo's last picture: " + picture + "\n"), std::string::npos)
      << run.out;

  const std::string written = ReadWholeFile(picture);
  ASSERT_EQ(written.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "not a PNG file";
  const vktest::DecodedPicture seen = vktest::DecodePicture(written);
  const vktest::DecodedPicture shown = vktest::DecodePicture(ReadWholeFile(kReadmePicture));
  ASSERT_TRUE(seen.ok && shown.ok);
  ASSERT_EQ(seen.width, 640);
  ASSERT_EQ(seen.height, 480);
  ASSERT_EQ(shown.width, seen.width);
  ASSERT_EQ(shown.height, seen.height);
  EXPECT_EQ(vktest::DifferingPixels(seen, shown), 0)
      << "the demo no longer draws docs/demo.png: run tools/demo-picture.sh and look at the new picture";

  // ImageMagick reads the run's file as the same picture.
  if (std::system("command -v compare >/dev/null 2>&1") == 0) {
    const std::string differ = dir / "differ.txt";
    std::system(("compare -metric AE '" + picture + "' '" + kReadmePicture + "' null: 2>'" + differ + "'").c_str());
    EXPECT_EQ(ReadWholeFile(differ), "0");
  }
}

// Relative names count from where the player was started, not from the
// applet's folder that the start-up makes current.
TEST(DemoPicture, ADumpNamedOtherwiseIsABinaryPpmOfTheSamePixels) {
  ScratchDir dir;
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (const char* name : {"window.PNG", "window.ppm"}) {
    setenv("VK_WINDOW_DUMP", name, 1);
    const vktest::ProgramRun run = vktest::RunProgram({kPlayer, kDemo}, dir.path(), 60, dir.path());
    ASSERT_EQ(run.ExitCode(), 0) << run.out << run.err;
  }
  unsetenv("VK_WINDOW_DUMP");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  const std::string png = ReadWholeFile(dir / "window.PNG");
  const std::string ppm = ReadWholeFile(dir / "window.ppm");
  ASSERT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0) << "the suffix is matched in any case";
  const std::string header = "P6\n640 480\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 640 * 480 * 3);
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0);
  const vktest::DecodedPicture decoded = vktest::DecodePicture(png);
  ASSERT_TRUE(decoded.ok);
  int differing = 0;
  for (size_t i = 0; i < decoded.pixels.size(); i++) {
    const size_t at = header.size() + i * 3;
    const uint32_t rgb = uint32_t(uint8_t(ppm[at])) << 16 | uint32_t(uint8_t(ppm[at + 1])) << 8 | uint8_t(ppm[at + 2]);
    differing += (decoded.pixels[i] & 0xFFFFFF) != rgb;
  }
  EXPECT_EQ(differing, 0);
}

#ifdef VK_TEST_X11

// What a window manager sends when the user clicks the close box.
void SendClose(Display* x, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &e);
}

// Escape pressed and let go in the window, which has the keyboard.
void SendEscape(Display* x, Window window) {
  XSetInputFocus(x, window, RevertToParent, CurrentTime);
  XSync(x, False);
  for (int type : {KeyPress, KeyRelease}) {
    XEvent e{};
    e.xkey.type = type;
    e.xkey.display = x;
    e.xkey.window = window;
    e.xkey.root = DefaultRootWindow(x);
    e.xkey.time = CurrentTime;
    e.xkey.same_screen = True;
    e.xkey.keycode = XKeysymToKeycode(x, XK_Escape);
    XSendEvent(x, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
  }
}

struct EndingCase {
  const char* name;
  void (*send)(Display*, Window);
};
void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class DemoOnADesktop : public ::testing::TestWithParam<EndingCase> {};

TEST_P(DemoOnADesktop, KeepsItsWindowUntilTheUserEndsIt) {
  if (!OnPath("Xvfb") || !OnPath("import")) GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
  XServer server;
  ASSERT_TRUE(server.Start(800, 600)) << "Xvfb did not start";
  XConnection x(server.Display());
  ASSERT_NE(x.get(), nullptr);

  // What tools/run-demo.sh does after the build, on a desktop; the script
  // ends by running the player in its own process. Once the demo has drawn
  // and ticked it asks the user to end it, and waits.
  ScratchDir dir;
  // Under the leak checker: the D-Bus library that SDL's X11 driver starts
  // keeps one buffer of its own to the end of the process.
  const std::string suppressions = dir.Write("lsan.supp", "leak:libdbus-1.so\n");
  const std::string asked = "Close the window or press Escape to end\n";
  Window window = 0;
  const pid_t pid = StartShown(
      [&] {
        setenv("DISPLAY", server.Display().c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("SDL_VIDEODRIVER");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("VK_BUILD_DIR", VK_BINARY_DIR, 1);
        setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
        const pid_t started = vktest::StartProgram({"/bin/bash", kPlayDemo}, dir.path());
        unsetenv("LSAN_OPTIONS");
        unsetenv("DISPLAY");
        unsetenv("VK_BUILD_DIR");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        return started;
      },
      [&] { return ReadWholeFile(dir / "out").find(asked) != std::string::npos; },
      [&] { return (window = FindWindow(x.get(), DefaultRootWindow(x.get()), "Vellumark demo")) != 0; },
      [&](pid_t run) { vktest::FinishProgram(run, dir.path(), 0); }, 60);
  // A demo the test does not finish (a failed assertion) is ended with it.
  struct EndWithTheTest {
    pid_t pid;
    ~EndWithTheTest() {
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } demo{pid};
  ASSERT_GT(pid, 0) << "no window titled \"Vellumark demo\"\n" << ReadWholeFile(dir / "out");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the demo ended before the user ended it";

  // The window shows the README's picture on the server's screen.
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(x.get(), window, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  ASSERT_EQ(attributes.width, 640);
  ASSERT_EQ(attributes.height, 480);
  int left = 0, top = 0;
  Window child = 0;
  ASSERT_TRUE(XTranslateCoordinates(x.get(), window, DefaultRootWindow(x.get()), 0, 0, &left, &top, &child));
  const std::vector<uint32_t> screen = server.Screen();
  ASSERT_EQ(screen.size(), size_t(800 * 600));
  const vktest::DecodedPicture shown = vktest::DecodePicture(ReadWholeFile(kReadmePicture));
  ASSERT_TRUE(shown.ok);
  vktest::DecodedPicture seen = shown;
  for (int row = 0; row < 480; row++)
    for (int column = 0; column < 640; column++) {
      const int sx = left + column, sy = top + row;
      uint32_t& pixel = seen.pixels[size_t(row) * 640 + size_t(column)];
      pixel = sx >= 0 && sx < 800 && sy >= 0 && sy < 600 ? screen[size_t(sy) * 800 + size_t(sx)] : ~pixel;
    }
  EXPECT_EQ(vktest::DifferingPixels(seen, shown), 0) << "window at " << left << ", " << top;

  GetParam().send(x.get(), window);
  XFlush(x.get());
  const vktest::ProgramRun run = vktest::FinishProgram(pid, dir.path(), 30);
  demo.pid = 0;
  EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Tick 3\nRunning on Linux\n" + asked), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Ending, DemoOnADesktop,
                         ::testing::Values(EndingCase{"WindowClosed", SendClose}, EndingCase{"EscapePressed", SendEscape}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

#endif

}  // namespace
