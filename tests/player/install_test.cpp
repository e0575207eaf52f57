// The player installed as a user installs it: `cmake --install` of this
// build tree into a prefix of the test's own puts vellumark, vkasm and vkpack
// into its bin and the renderer's module beside them, and the installed
// tools and player alone make and run a packed applet from another folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "pictures.h"

namespace {

bool IsExecutable(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && (s.st_mode & S_IXUSR) != 0;
}

TEST(Install, TheInstalledToolsAndPlayerMakeAndRunAPackedAppletFromAnotherFolder) {
  ScratchDir dir;
  const std::string prefix = dir / "prefix";
  std::filesystem::create_directories(dir / "log");
  const vktest::ProgramRun install =
      vktest::RunProgram({VK_CMAKE_COMMAND, "--install", VK_BINARY_DIR, "--prefix", prefix}, dir / "log", 120);
  ASSERT_EQ(install.ExitCode(), 0) << install.out << install.err;
  for (const char* program : {"vellumark", "vkasm", "vkpack"})
    EXPECT_TRUE(IsExecutable(prefix + "/bin/" + program)) << program;
  const std::string module = prefix + "/lib/vellumark/libvkraster.so";
  EXPECT_TRUE(std::filesystem::exists(module));

  // The installed assembler and packer make the demo applet from its sources.
  std::filesystem::create_directories(dir / "applets");
  const vktest::ProgramRun assembled = vktest::RunProgram(
      {prefix + "/bin/vkasm", VK_SOURCE_DIR "/examples/demo/demo.vkasm", "-o", dir / "applets/demo.vkb"}, dir / "log");
  ASSERT_EQ(assembled.ExitCode(), 0) << assembled.out << assembled.err;
  EXPECT_EQ(ReadWholeFile(dir / "applets/demo.vkb").compare(0, 4, "\x1bVKB"), 0);
  const vktest::ProgramRun packed = vktest::RunProgram(
      {prefix + "/bin/vkpack", "-z", VK_SOURCE_DIR "/examples/demo/demo.manifest", "-o", dir / "applets/demo.vkz"},
      dir / "log");
  ASSERT_EQ(packed.ExitCode(), 0) << packed.out << packed.err;

  // Run by name from the prefix's bin on the search path, in a folder of
  // its own; the loader's trace says where the renderer's module came from.
  std::filesystem::create_directories(dir / "elsewhere");
  const std::string command = "PATH='" + prefix + "/bin':\"$PATH\" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                              "VK_WINDOW_DUMP=demo.png LD_DEBUG=files exec vellumark ../applets/demo.vkz "
                              "-DEBUGDEVICE stdout";
  const vktest::ProgramRun run = vktest::RunProgram({"/bin/sh", "-c", command}, dir.path(), 60, dir / "elsewhere");
  ASSERT_EQ(run.ExitCode(), 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Opening script demo.vkz\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Tick 3\nRunning on Linux\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("file=" + module + " "), std::string::npos) << "the module was not loaded from the prefix";
  EXPECT_EQ(run.err.find("file=" VK_BINARY_DIR "/"), std::string::npos) << "something was loaded from the build";

  const vktest::DecodedPicture seen = vktest::DecodePicture(ReadWholeFile(dir / "elsewhere/demo.png"));
  const vktest::DecodedPicture shown = vktest::DecodePicture(ReadWholeFile(VK_SOURCE_DIR "/docs/demo.png"));
  ASSERT_TRUE(seen.ok && shown.ok);
  EXPECT_EQ(vktest::DifferingPixels(seen, shown), 0);
}

}  // namespace
