// The player's executable: everything lives in the vkplayer library; this
// file only sets up the process and hands the command line over.
#include "platform/vkos_memory.h"
#include "player/startup.h"

int main(int argc, char** argv) {
  vkosKeepFreedMemory();
  return RunPlayer(argc, argv, nullptr, vkAfterRun::kProcessEnds);
}
