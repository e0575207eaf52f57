// The player installed as a user installs it: `cmake --install` of this
// build tree into a prefix of the test's own puts vellumark, vkasm and vkpack
// into its bin and the renderer's module beside them, and the installed
// tools and player alone make and run a packed applet from another folder;
// the README's demo line builds everything the install then copies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
  // its own. The player loads the renderer's module through a descriptor,
  // so the files mapped into it while it ticks (after its shapes, before
  // its end) say where the module came from.
  std::filesystem::create_directories(dir / "elsewhere");
  const std::string command = "PATH='" + prefix + "/bin':\"$PATH\" SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy "
                              "VK_WINDOW_DUMP=demo.png exec vellumark ../applets/demo.vkz -DEBUGDEVICE stdout";
  const pid_t pid = vktest::StartProgram({"/bin/sh", "-c", command}, dir.path(), dir / "elsewhere");
  std::string mapped;
  for (int i = 0; pid > 0 && i < 6000 && mapped.empty(); i++) {
    if (ReadWholeFile(dir / "out").find("Tick 1\n") != std::string::npos)
      mapped = ReadWholeFile("/proc/" + std::to_string(pid) + "/maps");
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const vktest::ProgramRun run = vktest::FinishProgram(pid, dir.path(), 60);
  ASSERT_EQ(run.ExitCode(), 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Opening script demo.vkz\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Tick 3\nRunning on Linux\n"), std::string::npos) << run.out;
  EXPECT_NE(mapped.find(" " + module + "\n"), std::string::npos) << "the module was not loaded from the prefix";
  EXPECT_EQ(mapped.find(" " VK_BINARY_DIR "/"), std::string::npos) << "something was loaded from the build";

  const vktest::DecodedPicture seen = vktest::DecodePicture(ReadWholeFile(dir / "elsewhere/demo.png"));
  const vktest::DecodedPicture shown = vktest::DecodePicture(ReadWholeFile(VK_SOURCE_DIR "/docs/demo.png"));
  ASSERT_TRUE(seen.ok && shown.ok);
  EXPECT_EQ(vktest::DifferingPixels(seen, shown), 0);
}

// The README's lines in order: tools/run-demo.sh builds the targets it names
// in VK_TARGETS, then `cmake --install build` copies files from the build.
// Ninja's graph of this build tree says how building those targets would
// go from a clean tree, without building anything: every file the install
// copies must be made on the way.
TEST(Install, TheDemoScriptBuildsEverythingTheInstallCopies) {
  if (std::string(VK_CMAKE_GENERATOR) != "Ninja") GTEST_SKIP() << "the build graph is read from Ninja's files";
  const std::string script = ReadWholeFile(VK_SOURCE_DIR "/tools/run-demo.sh");
  std::smatch named;
  ASSERT_TRUE(std::regex_search(script, named, std::regex("VK_TARGETS=\"([^\"]*)\""))) << script;
  std::vector<std::string> targets;
  std::istringstream words(named[1].str());
  for (std::string word; words >> word;) targets.push_back(word);
  ASSERT_FALSE(targets.empty());

  // The files the install scripts copy from the build tree, by their place in it.
  const std::string build = VK_BINARY_DIR "/";
  std::vector<std::string> copied;
  std::vector<std::string> scripts = {build + "cmake_install.cmake"};
  const std::regex included("include\\(\"([^\"]+)\"\\)"), files("FILES \"([^\"]+)\"");
  for (size_t i = 0; i < scripts.size(); i++) {
    const std::string text = ReadWholeFile(scripts[i]);
    for (std::sregex_iterator m(text.begin(), text.end(), included), end; m != end; ++m) scripts.push_back((*m)[1]);
    for (std::sregex_iterator m(text.begin(), text.end(), files), end; m != end; ++m)
      if ((*m)[1].str().rfind(build, 0) == 0) copied.push_back((*m)[1].str().substr(build.size()));
  }
  ASSERT_FALSE(copied.empty()) << "no install rules found";

  // Each such file's last command is among the commands that build the targets.
  ScratchDir dir;
  auto commands = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {VK_MAKE_PROGRAM, "-t", "commands"});
    const vktest::ProgramRun run = vktest::RunProgram(args, dir.path(), 60, VK_BINARY_DIR);
    EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
    std::set<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  };
  const std::set<std::string> built = commands(targets);
  for (const std::string& file : copied) {
    const std::set<std::string> last = commands({"-s", file});
    ASSERT_EQ(last.size(), 1u) << file;
    EXPECT_EQ(built.count(*last.begin()), 1u) << file << " is not built by " << named[1];
  }
}

}  // namespace
