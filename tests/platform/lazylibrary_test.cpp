// Libraries loaded on first use: a forwarded function reaches the library's
// own, and a library or function that is not there ends the program with one
// line on standard error naming the library; a table of functions is filled
// only when the library has them all; a load that failed is tried again. The
// program's own modules load only from places no one else may write.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../common/scratchdir.h"
#include "platform/linux/lazylibrary.h"
#include "platform/vkos_libraries.h"

namespace {

// The C library's math part is in every process; its soname is stable.
constexpr char kMathLibrary[] = "libm.so.6";

TEST(LazyLibrary, FindsTheLibrarysOwnFunction) {
  static vkLazyLibrary math{kMathLibrary};
  void* found = vkosLazySymbol(math, "cos");
  void* handle = dlopen(kMathLibrary, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(found, dlsym(handle, "cos"));
  dlclose(handle);
  EXPECT_EQ(vkosLazySymbol(math, "cos"), found);
  EXPECT_TRUE(vkosLoadLazyLibrary(math));
}

TEST(LazyLibrary, MissingLibraryIsReportedAndTriedAgain) {
  static vkLazyLibrary missing{"libvk-no-such-library.so.0"};
  std::string error;
  EXPECT_FALSE(vkosLoadLazyLibrary(missing, &error));
  EXPECT_NE(error.find("libvk-no-such-library.so.0"), std::string::npos) << error;
  EXPECT_EQ(missing.handle.load(), nullptr);
}

TEST(LazyLibrary, ATableIsFilledOnlyWhenAllItsFunctionsAreThere) {
  double (*cosine)(double) = nullptr;
  double (*missingFunction)(double) = nullptr;
  static vkLazyLibrary withMissing{kMathLibrary};
  const vkLazyFunction missing[] = {
      {"cos", LazySlot(cosine)}, {"vk_no_such_function", LazySlot(missingFunction)}, {nullptr, nullptr}};
  EXPECT_FALSE(vkosLoadLazyFunctions(withMissing, missing));
  EXPECT_EQ(cosine, nullptr);
  EXPECT_EQ(withMissing.handle.load(), nullptr);
  static vkLazyLibrary math{kMathLibrary};
  const vkLazyFunction table[] = {{"cos", LazySlot(cosine)}, {nullptr, nullptr}};
  ASSERT_TRUE(vkosLoadLazyFunctions(math, table));
  ASSERT_NE(cosine, nullptr);
  EXPECT_EQ(cosine(0.0), 1.0);
}

// A library that cannot be opened while no descriptor is free fills nothing;
// its next use, with descriptors free again, loads it, and what loaded
// stays. In a child, as the library must not be in the process before.
TEST(LazyLibraryDeathTest, ALoadThatFailsIsTriedAgainAtTheNextUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto failThenLoad = [] {
    if (dlopen(VK_TIFF_SONAME, RTLD_NOW | RTLD_NOLOAD) != nullptr) std::_Exit(2);
    static vkLazyLibrary tiff{VK_TIFF_SONAME};
    const char* (*version)() = nullptr;
    const vkLazyFunction table[] = {{"TIFFGetVersion", LazySlot(version)}, {nullptr, nullptr}};
    rlimit old{};
    const int next = dup(0);
    if (next < 0 || close(next) != 0 || getrlimit(RLIMIT_NOFILE, &old) != 0) std::_Exit(3);
    const rlimit full{rlim_t(next), old.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &full) != 0 || dup(0) >= 0) std::_Exit(3);
    const bool loaded = vkosLoadLazyFunctions(tiff, table);
    if (setrlimit(RLIMIT_NOFILE, &old) != 0) std::_Exit(3);
    if (loaded || version != nullptr || tiff.handle.load() != nullptr) std::_Exit(4);
    if (!vkosLoadLazyFunctions(tiff, table) || version == nullptr || version()[0] == '\0') std::_Exit(5);
    void* const handle = tiff.handle.load();
    if (!vkosLoadLazyFunctions(tiff, table) || tiff.handle.load() != handle) std::_Exit(6);
    std::_Exit(0);
  };
  EXPECT_EXIT(failThenLoad(), ::testing::ExitedWithCode(0), "");
}

struct FatalCase {
  const char* name;
  const char* soname;
  const char* function;
  const char* message;  // what standard error starts with
};

const FatalCase kFatalCases[] = {
    {"no library", "libvk-no-such-library.so.0", "anything", "^Cannot load libvk-no-such-library\\.so\\.0: .*libvk-no-such-library"},
    {"no function", kMathLibrary, "vk_no_such_function", "^Cannot load libm\\.so\\.6: .*vk_no_such_function"},
};

TEST(LazyLibraryDeathTest, WhatCannotBeFoundEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const FatalCase& c : kFatalCases) {
    SCOPED_TRACE(c.name);
    vkLazyLibrary library{c.soname};
    EXPECT_EXIT(vkosLazySymbol(library, c.function), ::testing::ExitedWithCode(1), c.message);
  }
}

// Where a module may be loaded from. Each case lays out its folders in a
// place of its own in the scratch folder (which lies below /tmp: others may
// write there, but it is sticky), puts a copy of the planted module in one
// of them and asks for a path to it. Where anyone but root and the running
// user could have put the module or changed it, it is not loaded (its code
// never runs) and the reason names what is at fault.
struct PlaceCase {
  const char* name;
  std::vector<std::pair<std::string, mode_t>> folders;       // made in order, modes set last
  std::vector<std::pair<std::string, std::string>> links;   // a link and its target
  std::string module;  // where the copy goes
  mode_t moduleMode;
  std::string asked;   // the path asked for
  std::string fault;   // "" when it loads, else the reason, after the case's own folder
  bool othersModule = false;  // the copy belongs to another user (as root only)
};

const PlaceCase kPlaceCases[] = {
    {"a folder of our own", {{"a", 0755}}, {}, "a/m.so", 0644, "a/m.so", ""},
    {"a sticky folder all may write on the way", {{"t", 01777}, {"t/a", 0755}}, {}, "t/a/m.so", 0644, "t/a/m.so", ""},
    {"links between folders of our own", {{"a", 0755}, {"b", 0755}}, {{"b/l", "../a"}, {"b/m", "l/m.so"}}, "a/m.so",
     0644, "b/m", ""},
    {"its folder may be written by all", {{"a", 0777}}, {}, "a/m.so", 0644, "a/m.so", "/a may be written by others"},
    {"its folder may be written by its group", {{"a", 0775}}, {}, "a/m.so", 0644, "a/m.so",
     "/a may be written by others"},
    {"its folder is sticky and may be written by all", {{"t", 01777}}, {}, "t/m.so", 0644, "t/m.so",
     "/t may be written by others"},
    {"a folder on the way may be written by all", {{"a", 0777}, {"a/b", 0755}}, {}, "a/b/m.so", 0644, "a/b/m.so",
     "/a may be written by others"},
    {"the module may be written by all", {{"a", 0755}}, {}, "a/m.so", 0666, "a/m.so",
     "/a/m.so may be written by others"},
    {"the module may be written by its group", {{"a", 0755}}, {}, "a/m.so", 0664, "a/m.so",
     "/a/m.so may be written by others"},
    {"a link into a folder all may write", {{"u", 0777}, {"a", 0755}}, {{"a/l", "../u"}}, "u/m.so", 0644, "a/l/m.so",
     "/u may be written by others"},
    {"a link in a folder all may write", {{"u", 0777}, {"a", 0755}}, {{"u/l", "../a/m.so"}}, "a/m.so", 0644, "u/l",
     "/u may be written by others"},
    {"the module belongs to another user", {{"a", 0755}}, {}, "a/m.so", 0644, "a/m.so",
     "/a/m.so belongs to another user", true},
};

TEST(ModulePlaces, AModuleLoadsOnlyWhereNoOneElseMayHavePutIt) {
  ScratchDir dir;
  int number = 0;
  for (const PlaceCase& c : kPlaceCases) {
    SCOPED_TRACE(c.name);
    if (c.othersModule && geteuid() != 0) continue;  // only root gives a file away
    const std::string root = dir / std::to_string(number++);
    std::filesystem::create_directory(root);
    for (const auto& [folder, mode] : c.folders) std::filesystem::create_directory(root + "/" + folder);
    for (const auto& [link, target] : c.links) std::filesystem::create_symlink(target, root + "/" + link);
    const std::string module = root + "/" + c.module;
    std::filesystem::copy_file(VK_PLANTED_MODULE, module);
    ASSERT_EQ(chmod(module.c_str(), c.moduleMode), 0);
    if (c.othersModule) {
      ASSERT_EQ(chown(module.c_str(), 65534, 65534), 0);
    }
    for (const auto& [folder, mode] : c.folders) ASSERT_EQ(chmod((root + "/" + folder).c_str(), mode), 0);

    std::string why;
    void* entry = vkosModuleSymbol((root + "/" + c.asked).c_str(), "vkRasterModuleTable", &why);
    // Whether the copy is in the process, asked without loading it.
    void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (c.fault.empty()) {
      EXPECT_NE(entry, nullptr) << why;
      EXPECT_NE(loaded, nullptr);
    } else {
      EXPECT_EQ(entry, nullptr);
      EXPECT_EQ(loaded, nullptr) << "the planted module was loaded";
      EXPECT_EQ(why, root + c.fault);
    }
    if (loaded) dlclose(loaded);
  }
}

}  // namespace
