// What a save costs against the size of the folder it saves into: 200 saves
// of a 16 x 16 BMP through the player's save path (SavePictureToFile, which
// writes beside its target and renames into place) into a folder of 10 and
// one of 100,000 other files, beside a peer that writes the same bytes with
// plain open, write and rename into the same folders. After the runs a
// table prints each side's time beside 100,000 files over its time beside
// 10: a save whose cost does not grow with its folder stays near 1.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/runfigures.h"
#include "bench/support/scratchfolder.h"
#include "graphics/picturesave.h"
#include "pixel/bitmap.h"

namespace {

constexpr int kSaves = 200;
constexpr int kSide = 16;
constexpr int kFolderSizes[] = {10, 100000};

// A scratch folder holding a folder of each size, removed at the end.
struct Folders {
  ScratchFolder root;
  vkBitMapPtr bitmap{AllocArgbBitMap(kSide, kSide)};
  std::string bytes;  // the BMP our side writes, for the peer to write
  Folders() {
    for (int y = 0; y < kSide; y++)
      for (int x = 0; x < kSide; x++) WriteBitMapPixel(bitmap.get(), x, y, uint32_t(x * 16) << 16 | uint32_t(y * 16));
    for (const int size : kFolderSizes) {
      const std::string dir = Folder(size);
      std::filesystem::create_directory(dir);
      for (int i = 0; i < size; i++) std::ofstream(dir + "/frame" + std::to_string(i) + ".bmp");
    }
    const std::string first = Folder(kFolderSizes[0]) + "/ours.bmp";
    SavePictureToFile(IMGFMT_BMP, bitmap.get(), kSide, kSide, first.c_str(), nullptr, -1, nullptr, vkSaveOptions{});
    std::ifstream in(first, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string Folder(int size) const { return root / ("files" + std::to_string(size)); }
};

const Folders& TheFolders() {
  static Folders folders;
  return folders;
}

void BM_Ours(benchmark::State& state) {
  const Folders& f = TheFolders();
  const std::string target = f.Folder(int(state.range(0))) + "/ours.bmp";
  for (auto _ : state) {
    for (int i = 0; i < kSaves; i++) {
      if (SavePictureToFile(IMGFMT_BMP, f.bitmap.get(), kSide, kSide, target.c_str(), nullptr, -1, nullptr,
                            vkSaveOptions{})) {
        state.SkipWithError("the picture was not saved");
        return;
      }
    }
  }
}

void BM_Peer(benchmark::State& state) {
  const Folders& f = TheFolders();
  const std::string folder = f.Folder(int(state.range(0)));
  const std::string target = folder + "/peer.bmp", temporary = folder + "/.peer.bmp.new";
  for (auto _ : state) {
    for (int i = 0; i < kSaves; i++) {
      const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      const bool ok = fd >= 0 && write(fd, f.bytes.data(), f.bytes.size()) == ssize_t(f.bytes.size());
      if (fd >= 0) close(fd);
      if (!ok || rename(temporary.c_str(), target.c_str()) != 0) {
        state.SkipWithError("the peer's file was not saved");
        return;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  TheFolders();
  for (const int size : kFolderSizes) {
    benchmark::RegisterBenchmark("ours/save_bmp_200x", BM_Ours)->Arg(size)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("open_write_rename/save_bmp_200x", BM_Peer)->Arg(size)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RunFigures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime beside %d files over time beside %d (1 is flat):\n", kFolderSizes[1], kFolderSizes[0]);
  for (const char* side : {"ours/save_bmp_200x", "open_write_rename/save_bmp_200x"}) {
    const std::string small = std::string(side) + "/" + std::to_string(kFolderSizes[0]),
                      large = std::string(side) + "/" + std::to_string(kFolderSizes[1]);
    if (!reporter.Has(small) || !reporter.Has(large) || reporter.Time(small) <= 0) continue;
    std::printf("  %-34s %7.2f\n", side, reporter.Time(large) / reporter.Time(small));
  }
  return 0;
}
