// wav2flash-chip started on Windows: wav2flash-chip.exe beside this program
// (WZC_CHIP_PROGRAM_PATH, as the installer and the zip place it), opened
// first without sharing its writing or its deletion and checked to be a
// file there, not a folder or a link, so that nobody replaces what was
// checked until the system has started it; then started by its full name
// (the system searches nowhere). Its standard input and output are two
// pipes and its standard error NUL, which are all that it inherits; its
// environment is SystemRoot alone, which the system's DLLs need (flashrom
// reads nothing from it). It shares this program's console, where there is
// one, so that Ctrl-C there reaches it too, as a terminal's does on Linux.
#include <windows.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/chip_program.h"
#include "convert/text.h"
#include "convert/windows_text.h"

namespace wav2flash {
namespace {

// A handle closed with its owner.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  ~Handle() { Reset(); }
  HANDLE get() const { return h_; }
  void Reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// Ended by a Ctrl-C that it did not catch; told as the 130 of a SIGINT.
constexpr DWORD kControlCExit = 0xC000013A;

class WindowsChannel : public ChipChannel {
 public:
  WindowsChannel(std::string path, Handle process, Handle to, Handle from)
      : path_(std::move(path)),
        process_(std::move(process)),
        to_(std::move(to)),
        from_(std::move(from)) {}
  ~WindowsChannel() override { Close(); }

  const std::string& path() const override { return path_; }

  bool Send(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
      if (!WriteFile(to_.get(), bytes.data(), chunk, &n, nullptr) || n == 0) return false;
      bytes = bytes.subspan(n);
    }
    return true;
  }

  // A Ctrl-C on the console reaches the program as it reaches this one:
  // there is nothing to pass on.
  std::size_t Receive(std::span<std::uint8_t> buffer) override {
    DWORD n = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 20));
    if (!ReadFile(from_.get(), buffer.data(), ask, &n, nullptr)) return 0;
    return n;
  }

  int Close() override {
    if (process_.get() == nullptr) return status_;
    to_.Reset();  // the end of the requests
    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    status_ = GetExitCodeProcess(process_.get(), &code) == 0 ? -1
              : code == kControlCExit                       ? 130
                                                            : static_cast<int>(code);
    process_.Reset();
    from_.Reset();
    return status_;
  }

 private:
  std::string path_;
  Handle process_, to_, from_;
  int status_ = -1;
};

std::wstring ProgramFolder() {
  std::wstring self(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  self.resize(n);
  return self.substr(0, self.find_last_of(L"\\/") + 1);
}

// Whether this process has a console (with a window or without): a child
// started without one of its own shares it, where one without a console
// would get a new window.
bool HasConsole() {
  Handle console(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr));
  return console.get() != nullptr;
}

}  // namespace

// A COM port is opened as flashrom opens it, to see why flashrom could
// not: none of that name, or one that another program holds. A programmer
// on USB is reached through libusb, which needs the WinUSB driver for it.
std::string AdviceOnDevice(const std::string& device) {
  const std::string see = "see README.txt, Writing chips,";
  if (device.empty()) {
    return "check that the programmer is plugged in and that WinUSB is its driver: " + see +
           " for the driver that it needs";
  }
  std::wstring name;
  try {
    name = flash::WideFromUtf8(device);
  } catch (const std::system_error&) {
    return "check that " + flash::Quoted(device) + " is the programmer's port";
  }
  if (name.rfind(L"\\\\", 0) != 0) name = L"\\\\.\\" + name;
  Handle port(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr));
  if (port.get() != nullptr) return "check that " + flash::Quoted(device) + " is the programmer's port";
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
    return flash::Quoted(device) + " is there, but another program has it open: close it";
  }
  return "there is no " + flash::Quoted(device) +
         ": check that the programmer is plugged in, and the name of its port (the "
         "Device Manager lists it under Ports)";
}

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  localtime_s(&local, &t);
  return local;
}

std::unique_ptr<ChipChannel> StartChipProgram(const std::string& flag) {
  const std::wstring wide_path = ProgramFolder() + flash::WideFromUtf8(WZC_CHIP_PROGRAM_PATH);
  const std::string path = flash::Utf8FromWide(wide_path);
  const auto cannot = [&](const std::string& why) {
    return ChipProgramError("cannot start the chip program " + flash::Quoted(path) +
                            " that " + flash::Quoted(flag) + " needs: " + why);
  };
  const auto last_error = [] { return flash::LastWindowsError().message(); };

  // Held until the program has started: nobody writes, renames or deletes
  // it meanwhile. A link is not followed (its target could be anything); a
  // folder is opened too, to be told as one.
  Handle held(CreateFileW(wide_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING,
                          FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (held.get() == nullptr) throw cannot(last_error());
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(held.get(), &info)) throw cannot(last_error());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw cannot("it is a folder");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw cannot("it is a link, which is not followed: install the program itself there");
  }

  SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
  HANDLE raw_in_read, raw_in_write, raw_out_read, raw_out_write;
  if (!CreatePipe(&raw_in_read, &raw_in_write, &inherited, 0)) throw cannot(last_error());
  Handle in_read(raw_in_read), in_write(raw_in_write);
  if (!CreatePipe(&raw_out_read, &raw_out_write, &inherited, 0)) throw cannot(last_error());
  Handle out_read(raw_out_read), out_write(raw_out_write);
  Handle null(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                          OPEN_EXISTING, 0, nullptr));
  if (null.get() == nullptr) throw cannot(last_error());
  // This program's ends stay here.
  SetHandleInformation(in_write.get(), HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);

  // Of the inheritable handles, the child gets these three alone.
  HANDLE handed[] = {in_read.get(), out_write.get(), null.get()};
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) throw cannot(last_error());
  struct ListDeleter {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListDeleter() { DeleteProcThreadAttributeList(list); }
  } delete_list{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed,
                                 sizeof handed, nullptr, nullptr)) {
    throw cannot(last_error());
  }

  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in_read.get();
  startup.StartupInfo.hStdOutput = out_write.get();
  startup.StartupInfo.hStdError = null.get();
  startup.lpAttributeList = attributes;

  std::wstring environment;
  std::wstring root(MAX_PATH, L'\0');
  const DWORD n = GetEnvironmentVariableW(L"SystemRoot", root.data(),
                                          static_cast<DWORD>(root.size()));
  if (n > 0 && n < root.size()) environment = L"SystemRoot=" + root.substr(0, n);
  environment.push_back(L'\0');
  environment.push_back(L'\0');

  std::wstring line = L"\"" + wide_path + L"\"";
  const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                      (HasConsole() ? 0 : CREATE_NO_WINDOW);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(wide_path.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                      environment.data(), nullptr, &startup.StartupInfo, &started)) {
    throw cannot(last_error());
  }
  CloseHandle(started.hThread);
  return std::make_unique<WindowsChannel>(path, Handle(started.hProcess), std::move(in_write),
                                          std::move(out_read));
}

}  // namespace wav2flash
