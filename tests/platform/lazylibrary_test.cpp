// Libraries loaded on first use: a forwarded function reaches the library's
// own, and a library or function that is not there ends the program with one
// line on standard error naming the library; a table of functions is filled
// only when the library has them all; a load that failed is tried again.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/linux/lazylibrary.h"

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

}  // namespace
