// A copy of the player with an applet attached, run from a folder of its
// own, looks for the renderer's module beside itself, in the lib folder next
// to its own and where the build put it. A module that someone else could
// have planted in one of those places never runs; the copy draws with the
// build's module instead, and where no place has one that may be loaded, the
// shape command fails with its error after a line naming the module and
// each place's reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/playerrun.h"
#include "../common/scratchdir.h"
#include "tools/vkpack/vkpack.h"

namespace {

const std::string kPlayer = VK_BINARY_DIR "/vellumark";
const std::string kBuildModule = VK_RASTER_MODULE_PATH;
const std::string kModuleName = std::filesystem::path(kBuildModule).filename().string();
constexpr char kPlantedRan[] = "planted module ran\n";

// Draws a line five pixels thick, which only the renderer's module draws,
// and says so.
const std::string kListing = ".source \"@shapes\"\n.line 1\n"
                             "  GETGLOBAL 0 \"line\"\n  LOADK 1 #10\n  LOADK 2 #10\n  LOADK 3 #60\n  LOADK 4 #40\n"
                             "  LOADK 5 #16777215\n  LOADK 6 #5\n  CALL 0 7 1\n.line 2\n"
                             "  GETGLOBAL 0 \"debugprint\"\n  LOADK 1 \"drawn\"\n  CALL 0 2 1\n  RETURN 0 1\n";
const std::string kManifest = "bytecode shapes.vkasm\npreload display 1 title=\"Shapes\" width=80 height=60\n"
                              "lines 1 100 0 shapes @shapes\n";

// [copy] with every place where the build's module path stands in it (the
// player holds it whole, as one string) led nowhere: its first folder's name
// becomes one of as many '~', a folder that is not there. The path keeps its length, and the other texts the player
// holds, some of which may end in the same bytes, keep theirs.
std::string LeadTheBuildPathNowhere(vkpack::Bytes& copy) {
  const size_t second = kBuildModule.find('/', 1);
  EXPECT_NE(second, std::string::npos);
  std::string nowhere = kBuildModule;
  std::fill(nowhere.begin() + 1, nowhere.begin() + ptrdiff_t(second), '~');
  const std::string from = kBuildModule + '\0';
  int found = 0;
  for (auto at = copy.begin(); (at = std::search(at, copy.end(), from.begin(), from.end())) != copy.end(); found++)
    at = std::copy(nowhere.begin(), nowhere.end(), at);
  EXPECT_GT(found, 0);
  return nowhere;
}

void Chmod(const std::string& path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0) << path; }

// Puts the planted module at [path] with [mode].
void Plant(const std::string& path, mode_t mode) {
  std::filesystem::copy_file(VK_PLANTED_MODULE, path);
  Chmod(path, mode);
}

struct Row {
  const char* name;
  mode_t binMode;      // the folder holding the copy
  int besideMode;      // the planted module beside the copy; -1 for none
  mode_t libMode;      // its lib/vellumark folder next to the copy's
  int inLibMode;       // the planted module there; -1 for none
  bool buildGone;      // the copy's build path leads nowhere
  bool plantedRuns;    // the planted module is loaded (and, having no table, passed over)
  bool draws;
  const char* binName = "bin";  // the copy's folder
};

const Row kRows[] = {
    {"a folder of our own, nothing beside the copy", 0755, -1, 0755, -1, false, false, true},
    {"beside the copy in a folder all may write", 0777, 0644, 0755, -1, false, false, true},
    {"beside the copy in a sticky folder all may write", 01777, 0644, 0755, -1, false, false, true},
    {"beside the copy, the module writable by all", 0755, 0666, 0755, -1, false, false, true},
    {"in a lib folder all may write", 0755, -1, 0777, 0644, false, false, true},
    {"our own module beside the copy", 0755, 0644, 0755, -1, false, true, true},
    {"our own module beside a copy in a folder named in ISO 8859-1", 0755, 0644, 0755, -1, false, true, true,
     "bin-\xc3\xa9"},
    {"every place refused and the build gone", 0777, 0644, 0777, 0644, true, false, false},
};

TEST(RasterModule, ACopyOfThePlayerLoadsItOnlyFromPlacesNoOneElseMayWrite) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ScratchDir dir;
  dir.Write("shapes.vkasm", kListing);
  const vkpack::Bytes applet = vkpack::BuildApplet(vkpack::ParseManifest(kManifest, "shapes.manifest", dir.path()));
  vkpack::Bytes copy = vkpack::AttachApplet(vkpack::ReadFile(kPlayer), applet);
  vkpack::WriteFile(dir / "player", copy);
  const std::string nowhere = LeadTheBuildPathNowhere(copy);
  vkpack::WriteFile(dir / "player-nobuild", copy);
  for (const char* file : {"player", "player-nobuild"}) Chmod(dir / file, 0755);
  std::filesystem::create_directory(dir / "log");

  int number = 0;
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string root = dir / ("row" + std::to_string(number++));
    const std::string bin = root + "/" + row.binName, lib = root + "/lib/vellumark";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(lib);
    std::filesystem::create_hard_link(dir / (row.buildGone ? "player-nobuild" : "player"), bin + "/player");
    if (row.besideMode >= 0) Plant(bin + "/" + kModuleName, mode_t(row.besideMode));
    if (row.inLibMode >= 0) Plant(lib + "/" + kModuleName, mode_t(row.inLibMode));
    Chmod(bin, row.binMode);
    Chmod(lib, row.libMode);

    const vktest::ProgramRun run = vktest::RunProgram({bin + "/player"}, dir / "log", 60, root);
    EXPECT_EQ(run.out.find(kPlantedRan) != std::string::npos, row.plantedRuns) << run.out;
    if (row.draws) {
      EXPECT_EQ(run.ExitCode(), 0) << run.out << run.err;
      EXPECT_NE(run.out.find("drawn\n"), std::string::npos) << run.out << run.err;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.ExitCode(), 1);
      EXPECT_EQ(run.out, "");
      const std::string line = "Cannot load " + kModuleName + ": " + bin + "/" + kModuleName + ": " + bin +
                               " may be written by others; " + lib + "/" + kModuleName + ": " + lib +
                               " may be written by others; " + nowhere + ": " +
                               nowhere.substr(0, nowhere.find('/', 1)) + ": No such file or directory\n";
      EXPECT_EQ(run.err, line + "shapes:1: Out of memory!\n");
    }
  }
}

}  // namespace
