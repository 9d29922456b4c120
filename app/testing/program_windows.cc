/*
 * Starts the program with CreateProcessW, its standard output on a pipe that a thread of this
 * process drains into the state from the start. Wait and Output can therefore be called in either
 * order. The thread ends when the last write end of the pipe closes, and both Output and the
 * destructor join it before they go on.
 */
#include "app/testing/program.h"

#include <windows.h>

#include <thread>

#include "convert/testing/windows_process.h"
#include "convert/windows_text.h"

struct TProgram::State {
  PROCESS_INFORMATION info{};
  HANDLE out = nullptr;
  std::thread reader;
  // Written by the reader thread, so it is read only after that thread is joined.
  std::string output;
  bool ended = false;
  std::string error;
};

namespace {

// This process's environment with `more` added, as CreateProcessW takes it.
std::wstring Environment(const std::vector<std::string>& more) {
  // Each variable ends with a null and one more null ends the block: A=1, null, B=2, null, null.
  std::wstring block;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* v = own; *v; v += wcslen(v) + 1) block.append(v).push_back(L'\0');
  FreeEnvironmentStringsW(own);
  for (const std::string& v : more) block.append(flash::WideFromUtf8(v)).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

}  // namespace

TProgram::TProgram(const std::vector<std::string>& args, const std::vector<std::string>& env)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE write = nullptr;
  if (!CreatePipe(&s.out, &write, &inherit, 0)) {
    s.error = "no pipe";
    return;
  }
  // The pipe was made with both ends inheritable; the child is to get only the write end.
  SetHandleInformation(s.out, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::wstring> wide;
  for (const std::string& a : args) wide.push_back(flash::WideFromUtf8(a));
  // A bare name is that of a program beside this one.
  if (args[0].find_first_of("/\\") == std::string::npos) {
    wide[0] = flash::WideFromUtf8(flash::testing::ProgramBesideThisOne(args[0]));
  }
  std::wstring line = flash::testing::CommandLine(wide);
  std::wstring block = Environment(env);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // CreateProcessW may change the command line in place, hence the writable buffer.
  BOOL started = CreateProcessW(wide[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                                CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                                nullptr, &startup, &s.info);
  // The child has its own handle by now. Were this one kept, ReadFile would never report the end
  // and joining the reader would hang.
  CloseHandle(write);
  if (!started) {
    s.error = "cannot start " + args[0] + ": " + flash::LastWindowsError().message();
    return;
  }
  // Read while it runs, so that a full pipe never holds the program.
  s.reader = std::thread([&s] {
    char buf[4096];
    DWORD n;
    while (ReadFile(s.out, buf, sizeof buf, &n, nullptr) && n > 0) s.output.append(buf, n);
  });
}

TProgram::~TProgram() {
  State& s = *state_;
  if (s.info.hProcess && !s.ended) {
    TerminateProcess(s.info.hProcess, 1);
    WaitForSingleObject(s.info.hProcess, INFINITE);
  }
  // The reader uses the state and its pipe handle, so it must finish before either goes.
  if (s.reader.joinable()) s.reader.join();
  if (s.out) CloseHandle(s.out);
  if (s.info.hProcess) CloseHandle(s.info.hProcess);
  if (s.info.hThread) CloseHandle(s.info.hThread);
}

const std::string& TProgram::Error() const { return state_->error; }

int TProgram::Wait(int seconds) {
  State& s = *state_;
  if (!s.info.hProcess || s.ended) return -1;
  // Set before waiting because both ways out below leave the process ended; a second call gives
  // -1.
  s.ended = true;
  if (WaitForSingleObject(s.info.hProcess, static_cast<DWORD>(seconds) * 1000) !=
      WAIT_OBJECT_0) {
    TerminateProcess(s.info.hProcess, 1);
    WaitForSingleObject(s.info.hProcess, INFINITE);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(s.info.hProcess, &code);
  return static_cast<int>(code);
}

std::string TProgram::Output() {
  State& s = *state_;
  // Joined on the first call only; later calls return the same text again.
  if (s.reader.joinable()) s.reader.join();
  return s.output;
}
