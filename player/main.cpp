// The player's executable: everything lives in the vkplayer library; this
// file only hands the command line over. The process's heap policy comes
// with the start-up (see RunPlayer).
#include "player/startup.h"

int main(int argc, char** argv) { return RunPlayer(argc, argv, nullptr, vkAfterRun::kProcessEnds); }
