// A build without libflashrom: the chip commands are in its tables, and
// each says that this build lacks it.
#include "cli/commands.h"
#include "cli/standard_streams.h"

namespace wav2flash {
namespace {

int Absent(const char* flag) {
  return Fail(std::string("'") + flag +
                  "' is not in this build of wav2flash: it needs libflashrom "
                  "and wav2flash-chip",
              2);
}

}  // namespace

int WriteToChip(const Options&) { return Absent("--write-chip"); }
int ReadFromChip(const Options&) { return Absent("--read-chip"); }
int VerifyChip(const Options&) { return Absent("--verify -p"); }

}  // namespace wav2flash
