// A build without the libraries of preparing: no --fit, --prepare or
// --play (the command line refuses them before they get here).
#include "cli/commands.h"
#include "cli/standard_streams.h"
#include "cli/tables.h"

namespace wav2flash {

const bool kHavePrepare = false;

namespace {

int Absent(const char* flag) {
  return Fail(std::string("'") + flag + "'" + kNotInBuild, 2);
}

}  // namespace

std::vector<std::uint8_t> FitWav(const Options&, const std::string&,
                                 std::span<const std::uint8_t>) {
  return {};
}

std::optional<std::vector<std::uint8_t>> PreparedAsFit(const Options&,
                                                       const std::string&,
                                                       const std::string&) {
  return std::nullopt;
}

int Fit(const Options&) { return Absent("--fit"); }
int Prepare(const Options&) { return Absent("--prepare"); }
int Play(const Options&) { return Absent("--play"); }

}  // namespace wav2flash
