// Linked into a benchmark whose comparison library was missing when the build
// was configured: says so when the run ends, so that a table without the
// peer's column is never taken for a complete one.
#include <cstdio>

namespace {

struct MissingPeers {
  ~MissingPeers() {
    std::fprintf(stderr, "\nThis run had no %s to compare with (missing when the build was configured; "
                 "tools/install-deps.sh installs the peers).\n", VK_MISSING_PEERS);
  }
} missingPeers;

}  // namespace
