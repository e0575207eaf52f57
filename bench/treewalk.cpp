// What the recursive copy and delete cost on a tree of 10,000 small files
// (10 folders of 10 folders of 100 files): CopyFile and DeleteFile through
// the player's commands, beside a peer that does the same jobs with
// std::filesystem (copy with recursion, remove_all) in the same program.
// A table at the end prints each of our commands' time over its peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "bench/support/runfigures.h"
#include "bench/support/scratchfolder.h"
#include "engine/vmapi.h"
#include "runtime/doslib.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10, kInner = 10, kFiles = 100;

// The source tree, made once, and the place its copies go.
struct Trees {
  ScratchFolder root;
  std::string source = root / "source", copy = root / "copy";
  Trees() {
    const std::string bytes(100, 'x');
    for (int a = 0; a < kFolders; a++) {
      for (int b = 0; b < kInner; b++) {
        const std::string folder = source + "/f" + std::to_string(a) + "/g" + std::to_string(b);
        fs::create_directories(folder);
        for (int i = 0; i < kFiles; i++) std::ofstream(folder + "/file" + std::to_string(i)) << bytes;
      }
    }
  }
};

const Trees& TheTrees() {
  static Trees trees;
  return trees;
}

// An engine with the dos library, calling its commands by name.
struct DosEngine {
  vkState* L = vmNewState();
  DosEngine() {
    vmPushValue(L, VK_GLOBALSINDEX);
    OpenDOSLibrary(L);
    vmSetTop(L, 0);
  }
  ~DosEngine() { vmCloseState(L); }
  bool Call(const char* command, std::initializer_list<const char*> args) {
    vmPushString(L, command);
    vmGetTable(L, VK_GLOBALSINDEX);
    for (const char* a : args) vmPushString(L, a);
    const int status = vmPCall(L, static_cast<int>(args.size()), 0, 0);
    vmSetTop(L, 0);
    return status == 0;
  }
};

void PeerCopy(const Trees& t) { fs::copy(t.source, t.copy, fs::copy_options::recursive); }

void BM_OursCopy(benchmark::State& state) {
  const Trees& t = TheTrees();
  DosEngine e;
  for (auto _ : state) {
    if (!e.Call("copyfile", {t.source.c_str(), t.copy.c_str()})) state.SkipWithError("CopyFile failed");
    state.PauseTiming();
    fs::remove_all(t.copy);
    state.ResumeTiming();
  }
}

void BM_PeerCopy(benchmark::State& state) {
  const Trees& t = TheTrees();
  for (auto _ : state) {
    PeerCopy(t);
    state.PauseTiming();
    fs::remove_all(t.copy);
    state.ResumeTiming();
  }
}

void BM_OursDelete(benchmark::State& state) {
  const Trees& t = TheTrees();
  DosEngine e;
  for (auto _ : state) {
    state.PauseTiming();
    PeerCopy(t);
    state.ResumeTiming();
    if (!e.Call("deletefile", {t.copy.c_str()}) || fs::exists(t.copy)) state.SkipWithError("DeleteFile failed");
  }
}

void BM_PeerDelete(benchmark::State& state) {
  const Trees& t = TheTrees();
  for (auto _ : state) {
    state.PauseTiming();
    PeerCopy(t);
    state.ResumeTiming();
    fs::remove_all(t.copy);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TheTrees();
  const struct {
    const char* name;
    void (*run)(benchmark::State&);
  } runs[] = {{"ours/CopyFile_10000", BM_OursCopy},
              {"std_filesystem/copy_10000", BM_PeerCopy},
              {"ours/DeleteFile_10000", BM_OursDelete},
              {"std_filesystem/remove_all_10000", BM_PeerDelete}};
  for (const auto& r : runs) benchmark::RegisterBenchmark(r.name, r.run)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RunFigures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nOur time over the peer's:\n");
  for (int i = 0; i < 4; i += 2) {
    if (!reporter.Has(runs[i].name) || !reporter.Has(runs[i + 1].name) || reporter.Time(runs[i + 1].name) <= 0)
      continue;
    std::printf("  %-24s %7.2f\n", runs[i].name, reporter.Time(runs[i].name) / reporter.Time(runs[i + 1].name));
  }
  return 0;
}
