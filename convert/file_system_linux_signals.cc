// The signals that an output on Linux meets (file_system_linux.h): its
// hidden temporary name removed on SIGINT, SIGTERM and SIGHUP, and SIGPIPE
// held back while a pipe is written.
//
// A hidden temporary file would outlive a process ended by one of these
// signals. While one exists its name is kept here, and the handler removes
// it, then lets the signal take its usual course: it puts back the action
// that was there before and raises the signal again. Only a signal that the
// process does not ignore is caught. The handler reads nothing but these
// atomics and calls only unlinkat, sigaction and raise.
#include <limits.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "convert/file_system_linux.h"

namespace flash::linux_files {

struct CleanupSlot {
  std::atomic<bool> claimed{false};
  std::atomic<int> folder{-1};  // set once `name` is written
  char name[NAME_MAX + 1];
};

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = static_cast<int>(std::size(kCleanupSignals));

CleanupSlot g_slots[8];
struct sigaction g_previous[kSignalCount];
std::mutex g_install_mutex;

extern "C" void RemoveTemporariesOnSignal(int signal) {
  int saved_errno = errno;
  for (CleanupSlot& slot : g_slots) {
    int folder = slot.folder.load();
    if (folder >= 0) unlinkat(folder, slot.name, 0);
  }
  for (int i = 0; i < kSignalCount; ++i) {
    if (kCleanupSignals[i] == signal) sigaction(signal, &g_previous[i], nullptr);
  }
  // Blocked while this handler runs: delivered to the previous action as
  // soon as it returns.
  raise(signal);
  errno = saved_errno;
}

// Puts the handler in place for each signal that has another action now
// (a previous handler may have run and put its own back).
void InstallCleanupHandler() {
  std::lock_guard<std::mutex> lock(g_install_mutex);
  for (int i = 0; i < kSignalCount; ++i) {
    struct sigaction now;
    if (sigaction(kCleanupSignals[i], nullptr, &now) != 0) continue;
    bool ours = !(now.sa_flags & SA_SIGINFO) &&
                now.sa_handler == RemoveTemporariesOnSignal;
    if (ours || (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN)) {
      continue;
    }
    g_previous[i] = now;
    struct sigaction act;
    std::memset(&act, 0, sizeof act);
    act.sa_handler = RemoveTemporariesOnSignal;
    sigemptyset(&act.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&act.sa_mask, s);
    act.sa_flags = SA_RESTART;
    sigaction(kCleanupSignals[i], &act, nullptr);
  }
}

}  // namespace

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kCleanupSignals) sigaddset(&set, s);
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

CleanupSlot* KeepForCleanup(int folder, const std::string& name) {
  InstallCleanupHandler();
  for (CleanupSlot& slot : g_slots) {
    bool expected = false;
    if (!slot.claimed.compare_exchange_strong(expected, true)) continue;
    std::snprintf(slot.name, sizeof slot.name, "%s", name.c_str());
    slot.folder.store(folder);
    return &slot;
  }
  return nullptr;
}

void ForgetForCleanup(CleanupSlot*& slot) {
  if (slot == nullptr) return;
  slot->folder.store(-1);
  slot->claimed.store(false);
  slot = nullptr;
}

// -- SIGPIPE -----------------------------------------------------------------

SigpipeHeld::SigpipeHeld() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

SigpipeHeld::~SigpipeHeld() {
  if (broke_ && !was_pending_) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    struct timespec none = {0, 0};
    while (sigtimedwait(&set, nullptr, &none) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

}  // namespace flash::linux_files
