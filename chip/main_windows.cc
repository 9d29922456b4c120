// wav2flash-chip's entry on Windows: the requests on the standard input
// handle, the answers on the standard output handle, both pipes that
// wav2flash made for it, and the console's Ctrl-C noted for the server to
// stop between two regions. wav2flash starts it on its own console, so that
// a Ctrl-C there reaches both programs, as a terminal's SIGINT does on
// POSIX.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "chip/server.h"

namespace {

std::atomic<bool> g_interrupted{false};

// Runs on a thread of its own that the system starts for the event: the
// region under way is finished, and the next one not begun.
BOOL WINAPI NoteInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  g_interrupted = true;
  return TRUE;
}

}  // namespace

int main() {
  SetConsoleCtrlHandler(NoteInterrupt, TRUE);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);

  chip::Streams streams;
  streams.read = [in](std::span<std::uint8_t> buffer) -> std::size_t {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
    // The end of the pipe (ERROR_BROKEN_PIPE) or any failure: 0.
    if (!ReadFile(in, buffer.data(), ask, &n, nullptr)) return 0;
    return n;
  };
  streams.write = [out](std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(out, bytes.data(), chunk, &n, nullptr) || n == 0) return false;
      bytes = bytes.subspan(n);
    }
    return true;
  };
  streams.interrupted = [] { return g_interrupted.load(); };
  return chip::Serve(streams);
}
