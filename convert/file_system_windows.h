// What the four files of the file system on Windows share, behind the
// interface of file_system.h:
//
//   file_system_windows_names.cc   the forms of a name (full, "\\?\", as
//                                  shown, UTF-16 from UTF-8) and what a name
//                                  of the device namespace stands for: a
//                                  device, a disk or a volume (refused), or
//                                  a file's path
//   file_system_windows_paths.cc   where an output's path leads: a device, or
//                                  a file (links followed), and its lookup;
//                                  the file system's entry, IsSameFile,
//                                  RegularFileLength and whether a descriptor
//                                  is the console
//   file_system_windows_output.cc  the output's states: the new file, its
//                                  bytes, security and attributes, and how it
//                                  takes its name (the rename, judged by the
//                                  rule, and a file held by another program)
//   file_system_windows_input.cc   the inputs: a file by its name, or one open
//                                  already, for a rule that judges it
//
// Names are UTF-8 in this program and UTF-16 for the system; every step
// works on the full path that GetFullPathNameW gives, so the temporary file
// lies in the output's own folder and names past MAX_PATH work (as "\\?\"
// paths).
//
// The new file is created exclusively (CREATE_NEW) and opened without
// sharing, so no other program can open it while it is written, and it is
// marked for deletion from its first byte on: whatever ends the process,
// the system removes it when its handle goes. Before it replaces a file it
// takes that file's permissions (its security descriptor) and attributes.
// Only once it is complete is the mark taken back and the open file renamed
// over the old one in one step (FileRenameInfo, replacing what is there), so
// that the name holds the old file or the new one whatever ends the
// process; ReplaceFileW is two renames under Wine. An output with a rule
// for what it may replace has what stands at the name judged just before
// that rename (Publish). A file that another program holds open, so that
// it cannot be renamed over, is refused before anything is written.
//
// A device is named by a bare name in the system's device namespace
// ("\\.\COM1", "\\.\NUL", which "NUL" is too) or a named pipe, and is
// written in place; a path below such a name ("\\.\C:\x\song.bin",
// "\\?\C:\x\song.bin") is a file like any other, made and replaced as
// "C:\x\song.bin" is. A disk or a volume ("\\.\PhysicalDrive0",
// "\\.\C:", "\\?\Volume{...}") is never written: refused by its name
// before anything is opened, and a device that opens as one of the disk's
// kind under another name is closed again before a byte is written.
//
// Whether two names lead to one file, and how long a file is, are asked of
// the file itself, opened only to look at it (IsSameFile,
// RegularFileLength): by any of its names, "\\?\" and "\\.\" ones and
// those through another drive letter too.
#ifndef WZC_CONVERT_FILE_SYSTEM_WINDOWS_H_
#define WZC_CONVERT_FILE_SYSTEM_WINDOWS_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "convert/file_system.h"
#include "convert/windows_text.h"

namespace flash::windows_files {

[[noreturn]] inline void ThrowLastError() {
  throw std::system_error(LastWindowsError());
}

[[noreturn]] inline void ThrowError(DWORD code) {
  throw std::system_error(WindowsError(code));
}

// The refusals that are this program's own and read as on POSIX ("Is a
// directory").
[[noreturn]] inline void ThrowErrno(int e) {
  throw std::system_error(e, std::generic_category());
}

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(Handle&& other) noexcept : h_(other.h_) {
    other.h_ = INVALID_HANDLE_VALUE;
  }
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle& operator=(Handle&& other) noexcept {
    Close();
    h_ = other.h_;
    other.h_ = INVALID_HANDLE_VALUE;
    return *this;
  }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  // Closes; false, with the reason in GetLastError, when that failed.
  bool Close() {
    if (!valid()) return true;
    BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok != FALSE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// -- Names (file_system_windows_names.cc) ----------------------------------

bool StartsWith(const std::wstring& s, const wchar_t* prefix);
std::wstring FullPath(const std::wstring& path);
std::wstring Verbatim(const std::wstring& full);
std::wstring LongForm(const std::wstring& full);
std::string Shown(const std::wstring& full);
std::wstring Native(const std::string& path);

// What a full path names in the system's device namespace.
enum class DeviceName {
  kNone,          // not a device: a file's path ("\\.\C:\x\song.bin" too)
  kDevice,        // a device written in place: "\\.\COM1", a named pipe
  kDiskOrVolume,  // never written: "\\.\PhysicalDrive0", "\\.\C:"
};

DeviceName DeviceNameOf(const std::wstring& full);
[[noreturn]] void ThrowDiskOrVolume();

// -- Inputs (file_system_windows_input.cc) ---------------------------------

class WindowsInput : public InputStream {
 public:
  explicit WindowsInput(const std::string& path);

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::optional<std::uint64_t> Length() override;

  static std::size_t ReadSome(HANDLE file, std::span<std::uint8_t> buffer);
  static std::optional<std::uint64_t> LengthOf(HANDLE file);

 private:
  Handle file_;
  bool disk_ = false;
};

// A file on the disk that another part holds open, read through its
// handle for a rule that judges it.
class BorrowedInput : public InputStream {
 public:
  explicit BorrowedInput(HANDLE file);
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::optional<std::uint64_t> Length() override;

 private:
  HANDLE file_;
};

// -- The output ------------------------------------------------------------

// An output on its way to its name: found by its lookup
// (file_system_windows_paths.cc), then made, written and placed
// (file_system_windows_output.cc).
class WindowsOutput : public PendingOutput {
 public:
  WindowsOutput(const std::string& path, bool open);
  ~WindowsOutput() override { Discard(); }

  Kind kind() const override { return kind_; }
  const std::string& target() const override { return target_; }

  void Write(std::span<const std::uint8_t> bytes) override;
  void KeepAttributes() override;
  void Sync() override;
  void Publish(const ReplaceRule& may_replace) override;
  void SyncFolder() override;
  std::string Discard() noexcept override;

 private:
  // The lookup.
  void LookUp(const std::wstring& full);
  static std::wstring FollowLinks(const std::wstring& full);
  static std::wstring LinkTarget(HANDLE link);

  // The new file, or the device.
  void CreateTemporary();
  void OpenInPlace(const std::wstring& device);
  static bool IsConsoleName(const std::wstring& device);
  static bool SetAttributes(HANDLE file, DWORD attributes);
  void KeepSecurity();

  // The file at the name, and the name taken.
  Handle OpenOld(DWORD access) const;
  void RefuseHeld() const;
  Handle JudgedOld(const ReplaceRule& may_replace, DWORD* attributes) const;
  DWORD RenameOverTarget(bool replace);

  // The attributes that a replacing file takes from the one it replaces.
  static constexpr DWORD kKeptAttributes =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

  Kind kind_ = Kind::kNew;
  std::string target_;        // the file written, links followed (UTF-8)
  std::wstring full_target_;  // its full path
  DWORD old_attributes_ = 0;  // of the file replaced, those it keeps
  Handle file_;
  std::wstring temporary_;  // the new file's full path, until it is placed
};

}  // namespace flash::windows_files

#endif  // WZC_CONVERT_FILE_SYSTEM_WINDOWS_H_
