// wav2flash: converts a WAV recording into a 4 MiB SPI flash image from the
// command line, prepares any recording for the gadget, tells what the image
// makes of a WAV file, and reads images back. Quiet on success but for
// warnings about the input; on failure it prints the reason and exits with
// status 1, and with status 2 when it is called the wrong way (and when
// --verify cannot tell). The platform's entry (main_posix.cc,
// main_windows.cc) prepares the standard streams and calls Wav2flashMain.
#include <exception>
#include <string>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "cli/tables.h"

namespace wav2flash {

int Wav2flashMain(int argc, char** argv) {
  const CommandLine cl = ParseCommandLine(argc, argv, kHavePrepare);
  switch (cl.action) {
    case CommandLine::Action::kHelp: return Print(HelpText(kHavePrepare));
    case CommandLine::Action::kVersion:
      return Print(std::string("wav2flash ") + WZC_VERSION + "\n");
    case CommandLine::Action::kUsageError: return UsageError(cl.error);
    case CommandLine::Action::kRun: break;
  }
  try {
    return cl.command->run(cl.options);
  } catch (const std::exception& e) {
    return Fail(e.what(), cl.command->error_status);
  }
}

}  // namespace wav2flash
