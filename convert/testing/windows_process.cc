/*
 * Runs a program as a child process on Windows and collects what it writes and its exit code. The
 * constructor quotes the arguments into one command line, sets up the standard handles, starts the
 * child and gives each output pipe a thread that reads it to its end. Those threads fill the
 * shared State, so the collected texts are complete only once Wait has joined them. A failure on
 * the way to the start is kept as a text in State, and Wait and Kill then leave the process alone.
 */
#include "convert/testing/windows_process.h"

#include <windows.h>

#include <thread>

#include "convert/windows_text.h"

namespace flash::testing {

std::string ProgramBesideThisOne(const std::string& name) {
  std::wstring self(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, self.data(),
                               static_cast<DWORD>(self.size()));
  // When the call fails, n is 0 and the folder part comes out empty: find_last_of gives npos, and
  // npos + 1 wraps to 0. The result is then the bare name.
  self.resize(n);
  return Utf8FromWide(self.substr(0, self.find_last_of(L"\\/") + 1)) + name;
}

std::wstring CommandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const std::wstring& arg : args) {
    if (!line.empty()) line += L' ';
    // An empty argument needs its quotes too, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += arg;
      continue;
    }
    // Backslashes are doubled only before a quote, the one that ends the
    // argument included.
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // The extra backslash escapes the quote itself: one backslash and a quote in the argument
      // become three backslashes and a quote.
      if (c == L'"') backslashes = backslashes * 2 + 1;
      line.append(backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

namespace {

// Reads until every write end of the pipe is closed, then closes `pipe`, which it owns.
std::string Drain(HANDLE pipe) {
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buf, sizeof buf, &n, nullptr) && n > 0) s.append(buf, n);
  CloseHandle(pipe);
  return s;
}

// A pipe whose one end this process keeps; the other is inherited.
bool MakePipe(HANDLE* read, HANDLE* write) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreatePipe(read, write, &inherit, 0) != FALSE;
}

}  // namespace

// A non-empty `error` means that no process was started; `exit_code` then stays -1. The drain
// threads write `out` and `err` through a reference to this object, so it must outlive them.
struct Process::State {
  std::string error, out, err;
  PROCESS_INFORMATION info = {};
  HANDLE input = nullptr;
  std::thread drain_out, drain_err;
  bool waited = false;
  int exit_code = -1;
};

Process::Process(const std::vector<std::string>& args, const Options& options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  std::vector<std::wstring> wide;
  for (const std::string& a : args) wide.push_back(WideFromUtf8(a));
  std::wstring line = CommandLine(wide);

  HANDLE out_read = nullptr, out_write = nullptr;
  HANDLE err_read = nullptr, err_write = nullptr;
  HANDLE in_read = nullptr;
  const bool out_pipe =
      options.out == Output::kPipe || options.out == Output::kBrokenPipe;
  if (options.err_on_console) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    err_write = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, nullptr);
    if (err_write == INVALID_HANDLE_VALUE) {
      s.error = "no console for standard error: " + LastWindowsError().message();
      return;
    }
  }
  if ((!options.err_on_console && !MakePipe(&err_read, &err_write)) ||
      (out_pipe && !MakePipe(&out_read, &out_write)) ||
      (options.input && !MakePipe(&in_read, &s.input))) {
    s.error = "no pipe: " + LastWindowsError().message();
    return;
  }
  if (options.out == Output::kConsole || options.out == Output::kFile) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const bool console = options.out == Output::kConsole;
    out_write = CreateFileW(
        console ? L"CONOUT$" : WideFromUtf8(options.out_file).c_str(),
        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inherit, console ? OPEN_EXISTING : CREATE_ALWAYS, 0, nullptr);
    if (out_write == INVALID_HANDLE_VALUE) {
      out_write = nullptr;
      s.error = "no standard output: " + LastWindowsError().message();
      CloseHandle(err_read);
      CloseHandle(err_write);
      return;
    }
  }
  // This process's ends are not inherited.
  if (err_read) SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  if (out_read) SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  // If the child inherited this write end, it would hold its own input open and never see the end
  // after CloseInput.
  if (s.input) SetHandleInformation(s.input, HANDLE_FLAG_INHERIT, 0);
  if (options.out == Output::kBrokenPipe) {
    CloseHandle(out_read);
    out_read = nullptr;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  std::wstring cwd = options.cwd.empty() ? L"" : WideFromUtf8(options.cwd);
  // A program with no standard output has no console either, where the
  // system (Wine) would give it the console's in its place.
  // One on a console shares this process's.
  DWORD flags = options.out == Output::kNone ? DETACHED_PROCESS
                : options.out == Output::kConsole || options.err_on_console
                    ? 0
                    : CREATE_NO_WINDOW;
  BOOL started = CreateProcessW(
      nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
      cwd.empty() ? nullptr : cwd.c_str(), &startup, &s.info);
  // A failed start still goes on below: with the write ends closed, the drains end at once with
  // empty texts.
  if (!started) s.error = "cannot start: " + LastWindowsError().message();
  // The child's ends belong to the child alone now.
  CloseHandle(err_write);
  // A write end left open here would keep Drain reading forever, and Wait would hang in its join.
  if (out_write) CloseHandle(out_write);
  if (in_read) CloseHandle(in_read);
  if (err_read) {
    // Each pipe has its own thread, so a child that fills one is not blocked while the other is
    // read.
    s.drain_err = std::thread([&s, err_read] { s.err = Drain(err_read); });
  }
  if (out_read) {
    s.drain_out = std::thread([&s, out_read] { s.out = Drain(out_read); });
  }
}

Process::~Process() {
  if (state_->error.empty() && !state_->waited) Wait();
  // After a failed start Wait returns before its joins, and destroying a joinable thread would end
  // the program.
  if (state_->drain_err.joinable()) state_->drain_err.join();
  if (state_->drain_out.joinable()) state_->drain_out.join();
  CloseInput();
}

const std::string& Process::error() const { return state_->error; }
const std::string& Process::out() const { return state_->out; }
const std::string& Process::err() const { return state_->err; }

void Process::CloseInput() {
  if (state_->input) CloseHandle(state_->input);
  // Cleared so that a second call, or the destructor's, does nothing.
  state_->input = nullptr;
}

// Wait closes the handle but leaves its value here, so it must not be used afterwards.
void* Process::handle() const { return state_->info.hProcess; }

void Process::Kill() {
  // After Wait the handle is closed. Before it, Wait is still needed to collect the exit code.
  if (state_->error.empty() && !state_->waited) {
    TerminateProcess(state_->info.hProcess, 9);
  }
}

int Process::Wait() {
  State& s = *state_;
  // A repeated call gives the saved code.
  if (s.waited || !s.error.empty()) return s.exit_code;
  s.waited = true;
  WaitForSingleObject(s.info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(s.info.hProcess, &code);
  // Codes above the range of int turn negative: 0xC0000005 becomes -1073741819.
  s.exit_code = static_cast<int>(code);
  CloseHandle(s.info.hProcess);
  CloseHandle(s.info.hThread);
  // Joined after the exit, since output may still be in the pipes. A program that the child
  // started and that inherited a write end delays this until it closes it.
  if (s.drain_err.joinable()) s.drain_err.join();
  if (s.drain_out.joinable()) s.drain_out.join();
  return s.exit_code;
}

}  // namespace flash::testing
