// A module as another user could plant it where the player looks for its
// renderer's module: loading it runs its code, which says so on standard
// output, and it exports the renderer's entry, which hands out no table.
// The tests put it in places the player must refuse to load from.
#include <unistd.h>

namespace {

__attribute__((constructor)) void SayItRan() {
  static const char kText[] = "planted module ran\n";
  if (write(1, kText, sizeof kText - 1) < 0) _exit(99);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* vkRasterModuleTable() { return nullptr; }
