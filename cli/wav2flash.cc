// wav2flash: converts a WAV recording into a 4 MiB SPI flash image from the
// command line, prepares any recording for the gadget, tells what the image
// makes of a WAV file, and reads images back. Quiet on success but for
// warnings about the input; on failure it prints the reason and exits with
// status 1, and with status 2 when it is called the wrong way (and when
// --verify cannot tell).
#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/standard_streams.h"
#include "convert/flash_image.h"

#ifdef _WIN32
#include <io.h>
#endif

namespace wav2flash {
namespace {

// Standard output was closed when the program started.
bool g_stdout_closed = false;

// Writes to standard output and flushes: 0, or the error number.
int Write(const void* data, std::size_t size) {
  errno = 0;
  if (g_stdout_closed) return EBADF;
  if (std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0) {
    return 0;
  }
  return errno != 0 ? errno : EIO;
}

// Gives each closed standard stream /dev/null, so that no file opened later
// takes its number and receives what is meant for it; standard output that
// was closed stays an error to write.
void GuardStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) std::abort();
    if (fd == 1) g_stdout_closed = true;
  }
}

int UsageError(const std::string& why) {
  std::fprintf(stderr,
               "wav2flash: %s\nTry 'wav2flash --help' for more information.\n",
               why.c_str());
  return 2;
}

int Run(const Options& o) {
  switch (o.mode) {
    case Mode::kConvert: return Convert(o);
    case Mode::kFit: return Fit(o);
    case Mode::kPrepare: return Prepare(o);
    case Mode::kInfo: return Info(o);
    case Mode::kDecode: return Decode(o);
    case Mode::kVerify: return Verify(o);
  }
  return 0;
}

}  // namespace

int Fail(const std::string& why, int status) {
  std::fprintf(stderr, "wav2flash: %s\n", why.c_str());
  return status;
}

int Print(const std::string& text) {
  const int error = Write(text.data(), text.size());
  if (error == 0) return 0;
  return Fail(std::string("cannot write standard output: ") +
              std::strerror(error));
}

void WriteStandardOutput(std::span<const std::uint8_t> bytes) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const int error = Write(bytes.data(), bytes.size());
  if (error != 0) {
    throw flash::ConvertError(std::error_code(error, std::generic_category()),
                              "cannot write standard output");
  }
}

}  // namespace wav2flash

int main(int argc, char** argv) {
  using namespace wav2flash;
  GuardStandardStreams();
  // A pipe whose reader has gone gives a write error, which is reported,
  // instead of ending the program without a word.
  signal(SIGPIPE, SIG_IGN);
  const CommandLine cl = ParseCommandLine(argc, argv, kHavePrepare);
  switch (cl.action) {
    case CommandLine::Action::kHelp: return Print(HelpText(kHavePrepare));
    case CommandLine::Action::kVersion:
      return Print(std::string("wav2flash ") + WZC_VERSION + "\n");
    case CommandLine::Action::kUsageError: return UsageError(cl.error);
    case CommandLine::Action::kRun: break;
  }
  try {
    return Run(cl.options);
  } catch (const std::exception& e) {
    // --verify that cannot read its files cannot tell.
    return Fail(e.what(), cl.options.mode == Mode::kVerify ? 2 : 1);
  }
}
