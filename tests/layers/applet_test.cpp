// End to end: the real player runs applets with layers on and the windows
// they leave are read back under the offscreen video driver and checked
// pixel by pixel against the pictures the commands make. One turns layers
// on, shows two plain brushes and a rotated one as layers, renames, swaps,
// undoes and removes them and prints the list; one shows parts of a picture
// as layers while it draws into the picture, scales, frees and replaces it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratchdir.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the packed applet [name] of the build and gives what it printed and
// the 64 x 48 window it left as a PPM.
void RunApplet(const std::string& name, std::string* out, std::string* ppm) {
  ScratchDir dir;
  const std::string dump = dir / "window.ppm";
  const std::string command = "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy VK_WINDOW_DUMP='" + dump + "' '" +
                              VK_BINARY_DIR "/vellumark' '" VK_BINARY_DIR "/tests/layers/" + name + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, p)) out->append(buffer, n);
  const int status = pclose(p);
  ASSERT_EQ(status, 0) << *out;
  *ppm = Slurp(dump);
}

// A rectangle of one colour; later ones lie over earlier ones.
struct Fill {
  int x, y, w, h;
  uint32_t rgb;
};

// Checks every pixel of the 64 x 48 window [ppm] against the display's
// colour under [fills].
void ExpectWindow(const std::string& ppm, const std::vector<Fill>& fills) {
  const std::string header = "P6\n64 48\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 64 * 48 * 3);
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 64; x++) {
      uint32_t want = 0x203040;  // the display's colour
      for (const Fill& f : fills)
        if (x >= f.x && y >= f.y && x < f.x + f.w && y < f.y + f.h) want = f.rgb;
      const size_t at = header.size() + (size_t(y) * 64 + size_t(x)) * 3;
      const uint32_t got = uint32_t(uint8_t(ppm[at])) << 16 | uint32_t(uint8_t(ppm[at + 1])) << 8 | uint8_t(ppm[at + 2]);
      ASSERT_EQ(got, want) << "pixel " << x << ", " << y;
    }
}

TEST(LayersApplet, ItsWindowShowsTheLayersLeftAfterEveryCommand) {
  std::string out, ppm;
  ASSERT_NO_FATAL_FAILURE(RunApplet("layers.vka", &out, &ppm));
  EXPECT_NE(out.find("1 red"), std::string::npos) << out;
  // The list as DumpLayers prints it, addresses and the record size masked.
  std::string dumped = out.substr(std::min(out.size(), out.find("LAYER SYSTEM INFO")));
  dumped = std::regex_replace(dumped, std::regex(R"(\((0x[0-9a-f]+|\(nil\)))"), "(ADDR");
  dumped = std::regex_replace(dumped, std::regex(R"(BGPIC: -?\d+|sizeof\(vkLayer\): \d+)"), "N");
  EXPECT_EQ(dumped,
            "LAYER SYSTEM INFO - N (ADDR)\nN\nLayers: 2\n"
            "(1) BRUSH #1 (ADDR / \"red\") - X: 10 (10) - Y: 10 (10) - Width: 16 (16) - Height: 12 (12) - Visible: 1\n"
            "(2) BRUSH #3 (ADDR / \"\") - X: 40 (40) - Y: 30 (30) - Width: 8 (4) - Height: 4 (8) - Visible: 1\n");

  ExpectWindow(ppm, {{10, 10, 16, 12, 0xC02020},  // red, the one layer left of the first two
                     {40, 30, 4, 8, 0x20C020}});   // green, 8 x 4 turned upright
}

TEST(LayersApplet, LayersKeepThePictureTheyShowedWhenThePictureChanges) {
  std::string out, ppm;
  ASSERT_NO_FATAL_FAILURE(RunApplet("pictureparts.vka", &out, &ppm));
  ExpectWindow(ppm, {{4, 4, 16, 12, 0xC02020},    // shown before the drawing
                     {24, 4, 16, 12, 0x2040E0},   // after it
                     {44, 4, 8, 6, 0x2040E0},     // scaled
                     {4, 28, 16, 12, 0x20C020}}); // the new picture under the same number
}

}  // namespace
