// The file system on Windows. Names are UTF-8 in this program and UTF-16
// for the system; every step works on the full path that GetFullPathNameW
// gives, so the temporary file lies in the output's own folder and names
// past MAX_PATH work (as "\\?\" paths).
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
#include <windows.h>
#include <io.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "convert/file_system.h"
#include "convert/temporary_name.h"
#include "convert/text.h"
#include "convert/windows_text.h"

namespace flash {
namespace {

[[noreturn]] void ThrowLastError() {
  throw std::system_error(LastWindowsError());
}

[[noreturn]] void ThrowError(DWORD code) {
  throw std::system_error(WindowsError(code));
}

// The refusals that are this program's own and read as on POSIX ("Is a
// directory").
[[noreturn]] void ThrowErrno(int e) {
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

// -- Names -----------------------------------------------------------------

bool StartsWith(const std::wstring& s, const wchar_t* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// The absolute form of `path`, as the system resolves it: "C:\x\song.bin",
// "\\server\share\song.bin", or for a device "\\.\NUL".
std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (;;) {
    if (n == 0) ThrowLastError();
    std::wstring full(n, L'\0');
    DWORD got = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    if (got == 0) ThrowLastError();
    if (got < n) {
      full.resize(got);
      return full;
    }
    n = got;  // it grew meanwhile (the current folder changed)
  }
}

// The "\\?\" form of a full path, which the system takes as it is, past
// MAX_PATH too: "\\?\C:\..." or "\\?\UNC\server\share\...". "\\.\" and
// "\\?\" ones are handed on as they are.
std::wstring Verbatim(const std::wstring& full) {
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// A full path in a form that passes MAX_PATH: short ones as they are,
// longer ones verbatim.
std::wstring LongForm(const std::wstring& full) {
  return full.size() < MAX_PATH - 12 ? full : Verbatim(full);
}

// The name of a file as this program shows it: "\\?\" taken off again.
std::string Shown(const std::wstring& full) {
  if (StartsWith(full, L"\\\\?\\UNC\\")) {
    return "\\\\" + Utf8FromWide(std::wstring_view(full).substr(8));
  }
  if (StartsWith(full, L"\\\\?\\")) {
    return Utf8FromWide(std::wstring_view(full).substr(4));
  }
  return Utf8FromWide(full);
}

std::wstring Native(const std::string& path) {
  if (path.empty()) ThrowError(ERROR_PATH_NOT_FOUND);
  return WideFromUtf8(path);
}

// -- Devices ---------------------------------------------------------------

// What a full path names in the system's device namespace.
enum class DeviceName {
  kNone,          // not a device: a file's path ("\\.\C:\x\song.bin" too)
  kDevice,        // a device written in place: "\\.\COM1", a named pipe
  kDiskOrVolume,  // never written: "\\.\PhysicalDrive0", "\\.\C:"
};

std::wstring Upper(std::wstring_view s) {
  std::wstring upper(s);
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  return upper;
}

// The digits at the start of `s`: how many there are.
std::size_t DigitsAt(std::wstring_view s) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= L'0' && s[n] <= L'9') ++n;
  return n;
}

// `s` is `word` and a number: "PHYSICALDRIVE0".
bool WordAndNumber(std::wstring_view s, std::wstring_view word) {
  return s.size() > word.size() && s.substr(0, word.size()) == word &&
         DigitsAt(s.substr(word.size())) == s.size() - word.size();
}

// `s` is `first`, a number, `second` and a number: "HARDDISK0PARTITION1".
bool TwoNumbers(std::wstring_view s, std::wstring_view first,
                std::wstring_view second) {
  if (s.substr(0, first.size()) != first) return false;
  const std::size_t n = DigitsAt(s.substr(first.size()));
  return n > 0 && WordAndNumber(s.substr(first.size() + n), second);
}

// A name of the DOS device namespace (upper case, no separator) that
// stands for a disk, a partition, a volume or a drive: "C:",
// "PHYSICALDRIVE0", "HARDDISKVOLUME1", "HARDDISK0PARTITION1", "CDROM0",
// "VOLUME{...}".
bool IsDiskOrVolumeName(std::wstring_view name) {
  return (name.size() == 2 && name[0] >= L'A' && name[0] <= L'Z' &&
          name[1] == L':') ||
         WordAndNumber(name, L"PHYSICALDRIVE") ||
         WordAndNumber(name, L"HARDDISKVOLUME") ||
         TwoNumbers(name, L"HARDDISK", L"PARTITION") ||
         WordAndNumber(name, L"CDROM") ||
         (name.rfind(L"VOLUME{", 0) == 0 && name.back() == L'}');
}

// The same for a name below the system's \Device (upper case, without
// "\DEVICE\"): "HARDDISKVOLUME1", "HARDDISK0\PARTITION1", "HARDDISK0\DR0",
// "CDROM0", "FLOPPY0".
bool IsDiskOrVolumeDevice(std::wstring_view name) {
  const std::size_t n =
      DigitsAt(name.substr(std::min<std::size_t>(8, name.size())));
  if (name.substr(0, 8) == L"HARDDISK" && n > 0 &&
      name.substr(8 + n, 1) == L"\\") {
    const std::wstring_view part = name.substr(9 + n);
    return WordAndNumber(part, L"PARTITION") || WordAndNumber(part, L"DR");
  }
  return WordAndNumber(name, L"HARDDISKVOLUME") ||
         WordAndNumber(name, L"CDROM") || WordAndNumber(name, L"FLOPPY");
}

// What the full path `full` names: a "\\.\" or "\\?\" path with nothing
// below the name ("\\.\COM1", "\\?\PhysicalDrive0", and a name directly in
// the system's \Device, "\\.\GLOBALROOT\Device\Null") is a device, or a
// disk or a volume, as its name tells, in any case and through the
// namespace's other ways in ("\\.\Global\C:", "\\.\GLOBALROOT\??\C:"); so
// is a named pipe ("\\.\pipe\name"). Anything else is a path to a file.
DeviceName DeviceNameOf(const std::wstring& full) {
  if (!StartsWith(full, L"\\\\.\\") && !StartsWith(full, L"\\\\?\\")) {
    return DeviceName::kNone;
  }
  std::wstring rest = Upper(full.substr(4));
  for (bool again = true; again;) {
    again = false;
    for (const wchar_t* alias : {L"GLOBAL\\", L"GLOBALROOT\\??\\",
                                 L"GLOBALROOT\\GLOBAL??\\",
                                 L"GLOBALROOT\\DOSDEVICES\\"}) {
      if (StartsWith(rest, alias)) {
        rest.erase(0, std::wcslen(alias));
        again = true;
      }
    }
  }
  if (StartsWith(rest, L"GLOBALROOT\\DEVICE\\")) {
    const std::wstring device = rest.substr(18);
    if (IsDiskOrVolumeDevice(device)) return DeviceName::kDiskOrVolume;
    // No folder of files lies directly in \Device.
    return device.find_first_of(L"\\/") == std::wstring::npos
               ? DeviceName::kDevice
               : DeviceName::kNone;
  }
  if (rest.find_first_of(L"\\/") == std::wstring::npos) {
    return IsDiskOrVolumeName(rest) ? DeviceName::kDiskOrVolume
                                    : DeviceName::kDevice;
  }
  if (StartsWith(rest, L"PIPE\\")) return DeviceName::kDevice;
  return DeviceName::kNone;
}

[[noreturn]] void ThrowDiskOrVolume() {
  throw std::system_error(MakeErrorCode(FileFault::kDiskOrVolume));
}

// -- Reading ---------------------------------------------------------------

class WindowsInput : public InputStream {
 public:
  explicit WindowsInput(const std::string& path) {
    std::wstring full = FullPath(Native(path));
    // Others may go on reading, writing and renaming the file meanwhile, as
    // on POSIX. A folder opens too, to be refused by name below.
    file_ = Handle(CreateFileW(
        LongForm(full).c_str(), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
        nullptr));
    if (!file_.valid()) ThrowLastError();
    const DWORD type = GetFileType(file_.get());
    // The console, by whatever name (CON, CONIN$), would wait for typing;
    // NUL and the other character devices have no console mode.
    DWORD mode;
    if (type == FILE_TYPE_CHAR && GetConsoleMode(file_.get(), &mode)) {
      throw std::system_error(MakeErrorCode(FileFault::kTerminalInput));
    }
    disk_ = type == FILE_TYPE_DISK;
    if (disk_) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(file_.get(), &info)) ThrowLastError();
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowErrno(EISDIR);
    }
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    return ReadSome(file_.get(), buffer);
  }

  std::optional<std::uint64_t> Length() override {
    if (!disk_) return std::nullopt;
    return LengthOf(file_.get());
  }

  // Reads up to buffer.size() bytes of `file`; 0 at its end.
  static std::size_t ReadSome(HANDLE file, std::span<std::uint8_t> buffer) {
    DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), want, &got, nullptr)) {
      DWORD e = GetLastError();
      // A pipe whose writer has closed has ended.
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
      ThrowError(e);
    }
    return got;
  }

  static std::optional<std::uint64_t> LengthOf(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  Handle file_;
  bool disk_ = false;
};

// A file on the disk that another part holds open, read through its
// handle for a rule that judges it.
class BorrowedInput : public InputStream {
 public:
  explicit BorrowedInput(HANDLE file) : file_(file) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    return WindowsInput::ReadSome(file_, buffer);
  }
  std::optional<std::uint64_t> Length() override {
    return WindowsInput::LengthOf(file_);
  }

 private:
  HANDLE file_;
};


// -- Writing ---------------------------------------------------------------

// Marks an open file for deletion when its last handle closes, or takes
// the mark back.
bool MarkForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                    sizeof disposition) != FALSE;
}

// Opens `name` as CreateFileW does, but waits for a file that another
// program holds for a moment (a virus scanner, a search indexer): an open
// refused as a sharing violation is tried again for up to about half a
// second. Not valid, with the reason in GetLastError, when it still fails.
Handle OpenWaiting(const std::wstring& name, DWORD access, DWORD sharing,
                   DWORD flags) {
  for (int tries = 0;; ++tries) {
    Handle file(CreateFileW(name.c_str(), access, sharing, nullptr,
                            OPEN_EXISTING, flags, nullptr));
    if (file.valid() || GetLastError() != ERROR_SHARING_VIOLATION ||
        tries == 10) {
      return file;
    }
    Sleep(10 * (tries + 1));
  }
}

[[noreturn]] void ThrowInUse() {
  throw std::system_error(MakeErrorCode(FileFault::kInUse));
}

class WindowsOutput : public PendingOutput {
 public:
  // Looks at what is at `path`, refusing what is never written there, and
  // with `open` opens the output: the new file beside it, or the device.
  WindowsOutput(const std::string& path, bool open) : target_(path) {
    try {
      std::wstring full = FullPath(Native(path));
      switch (DeviceNameOf(full)) {
        case DeviceName::kDiskOrVolume:
          ThrowDiskOrVolume();
        case DeviceName::kDevice:
          if (open) OpenInPlace(full);
          return;
        case DeviceName::kNone:
          break;
      }
      // A file's path through the device namespace, normalised by
      // GetFullPathNameW, is that file's verbatim path: "\\.\C:\x" is
      // "\\?\C:\x".
      if (StartsWith(full, L"\\\\.\\")) full.replace(0, 4, L"\\\\?\\");
      LookUp(full);
      if (kind_ == Kind::kReplace) RefuseHeld();
      if (open) CreateTemporary();
    } catch (const std::system_error& e) {
      Discard();
      if (target_ == path) throw;
      throw LinkTargetError(e.code(), target_);
    }
  }

  ~WindowsOutput() override { Discard(); }

  Kind kind() const override { return kind_; }
  const std::string& target() const override { return target_; }

  void Write(std::span<const std::uint8_t> bytes) override {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
      DWORD wrote = 0;
      if (!WriteFile(file_.get(), p, want, &wrote, nullptr)) ThrowLastError();
      if (wrote == 0) ThrowError(ERROR_WRITE_FAULT);
      p += wrote;
      left -= wrote;
    }
  }

  // A new file takes the permissions its folder gives new files, as any
  // other. A replacing one takes the security descriptor of the file it
  // replaces and its attributes (hidden, system, archive, not indexed);
  // read-only comes only with its name (Publish), so that until then it can
  // still be removed.
  void KeepAttributes() override {
    if (kind_ != Kind::kReplace) return;
    KeepSecurity();
    const DWORD kept = old_attributes_ & ~FILE_ATTRIBUTE_READONLY;
    if (kept != 0 && !SetAttributes(file_.get(), kept)) ThrowLastError();
  }

  void Sync() override {
    // A console, a pipe or NUL has nothing to flush to a disk (and flushing
    // a pipe would wait for its reader).
    if (kind_ == Kind::kInPlace &&
        GetFileType(file_.get()) != FILE_TYPE_DISK) {
      return;
    }
    if (!FlushFileBuffers(file_.get())) ThrowLastError();
  }

  // With a rule, what stands at the name at that moment is judged through
  // a handle that lets no other program write, rename or remove it, and
  // replaced as soon as that handle is closed: nothing but the closing lies
  // between the look and the rename. (Windows has no exchange of two names
  // that could be undone.) Where nothing stood, the new file takes the name
  // only while it is still free, and what came meanwhile is judged in turn.
  void Publish(const ReplaceRule& may_replace) override {
    if (kind_ == Kind::kInPlace) {
      if (!file_.Close()) ThrowLastError();
      return;
    }
    for (int attempt = 0;; ++attempt) {
      // The old file opened as the rename needs it, so that one held by
      // another program is refused with its own reason before anything
      // changes; gone meanwhile, the new file takes its place.
      Handle old;
      DWORD attributes = old_attributes_;
      if (may_replace) {
        old = JudgedOld(may_replace, &attributes);
        kind_ = old.valid() ? Kind::kReplace : Kind::kNew;
      } else if (kind_ == Kind::kReplace) {
        old = OpenOld(DELETE | FILE_WRITE_ATTRIBUTES);
        if (!old.valid()) kind_ = Kind::kNew;
      }
      // A read-only file cannot be renamed over: the old one loses the
      // attribute just before the rename, and the new one takes it just
      // after. A failed rename gives it back to the old one.
      const bool read_only =
          kind_ == Kind::kReplace && (attributes & FILE_ATTRIBUTE_READONLY);
      if (read_only &&
          !SetAttributes(old.get(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        ThrowLastError();
      }
      old.Close();
      // A name that was free is taken only while it still is.
      const bool replace = !may_replace || kind_ == Kind::kReplace;
      // Complete now: it is to stay once its handle closes. A virus scanner
      // or a search indexer may look into the old file and hold it for a
      // moment: a rename refused as in use is tried again for up to about a
      // second, with a rule after another look at what is there.
      DWORD e = ERROR_SUCCESS;
      if (!MarkForDeletion(file_.get(), false)) {
        e = GetLastError();
      } else {
        for (int tries = 0;; ++tries) {
          e = RenameOverTarget(replace);
          if ((e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) ||
              tries == 10 || may_replace) {
            break;
          }
          Sleep(10 * (tries + 1));
        }
      }
      if (e != ERROR_SUCCESS) {
        if (read_only) {
          SetFileAttributesW(LongForm(full_target_).c_str(), attributes);
        }
        // Marked again, it goes with its handle; else by its name.
        if (!MarkForDeletion(file_.get(), true)) file_.Close();
        // A file that came meanwhile is judged in its turn, and one held
        // for a moment again once it is free.
        const bool came =
            !replace && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS);
        const bool held = may_replace && (e == ERROR_SHARING_VIOLATION ||
                                          e == ERROR_ACCESS_DENIED);
        if ((came || held) && attempt < 10 && file_.valid()) {
          if (held) Sleep(10 * (attempt + 1));
          continue;
        }
        // The old file was just opened with the right to delete it, so a
        // rename over it refused all the same is refused because it is
        // open: in another program, which shares everything, even its
        // deletion (the system renames over no open file).
        if (e == ERROR_SHARING_VIOLATION ||
            (e == ERROR_ACCESS_DENIED && kind_ == Kind::kReplace)) {
          ThrowInUse();
        }
        ThrowError(e);
      }
      temporary_.clear();
      if (read_only && !SetAttributes(file_.get(), attributes)) {
        ThrowLastError();
      }
      if (!file_.Close()) ThrowLastError();
      return;
    }
  }

  // The rename is journalled by NTFS; Windows has no call that syncs one
  // folder.
  void SyncFolder() override {}

  std::string Discard() noexcept override {
    if (temporary_.empty()) {
      file_.Close();
      return "";
    }
    // Still open, the file goes with its handle: it is marked already.
    bool gone = file_.valid() && file_.Close();
    std::string left_behind;
    if (!gone && !DeleteFileW(LongForm(temporary_).c_str()) &&
        GetLastError() != ERROR_FILE_NOT_FOUND) {
      left_behind = "the temporary file " + Quoted(Shown(temporary_)) +
                    " could not be removed: " +
                    LastWindowsError().message();
    }
    temporary_.clear();
    return left_behind;
  }

 private:
  // Sets the attributes of an open file; its times stay as they are.
  static bool SetAttributes(HANDLE file, DWORD attributes) {
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    // None at all is "normal"; 0 would leave them as they are.
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic,
                                      sizeof basic) != FALSE;
  }

  // The old file opened with `access`, sharing everything; not valid when
  // it is no longer there. Refused as in use where another program's hold
  // keeps it from being opened so.
  Handle OpenOld(DWORD access) const {
    Handle old = OpenWaiting(
        LongForm(full_target_), access,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (!old.valid()) {
      const DWORD e = GetLastError();
      if (e == ERROR_SHARING_VIOLATION) ThrowInUse();
      if (e != ERROR_FILE_NOT_FOUND) ThrowError(e);
    }
    return old;
  }

  // Refuses, as in use, the file at the name when another program holds it
  // so that it can be neither read (to judge it) nor renamed over: opened
  // without sharing its reading or its deletion, as editors, players and
  // flash tools open files. Told before the image is made; anything else
  // that keeps the file from being opened so is left to the steps that
  // need it.
  void RefuseHeld() const {
    Handle old = OpenWaiting(
        LongForm(full_target_), FILE_READ_DATA | DELETE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (!old.valid() && GetLastError() == ERROR_SHARING_VIOLATION) ThrowInUse();
  }

  // Opens what stands at the name now and has `may_replace` judge it,
  // shared for reading only, so that no other program writes, renames or
  // removes it until the handle closes; with the rights that the rename
  // needs. Returns that handle and the attributes of the file (not valid:
  // nothing is there), or throws NotReplacedError with the rule's text.
  // A file that another program holds open for writing, or without
  // sharing it, is refused as in use, whatever the rule would say.
  Handle JudgedOld(const ReplaceRule& may_replace, DWORD* attributes) const {
    Handle old = OpenWaiting(
        LongForm(full_target_), GENERIC_READ | DELETE | FILE_WRITE_ATTRIBUTES,
        FILE_SHARE_READ,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    std::string why;
    BY_HANDLE_FILE_INFORMATION info;
    if (!old.valid()) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_NOT_FOUND) return old;
      if (e == ERROR_SHARING_VIOLATION) ThrowInUse();
      UnreadableInput unreadable(WindowsError(e));
      why = may_replace(&unreadable);
    } else if (!GetFileInformationByHandle(old.get(), &info)) {
      UnreadableInput unreadable(LastWindowsError());
      why = may_replace(&unreadable);
    } else if (GetFileType(old.get()) != FILE_TYPE_DISK ||
               (info.dwFileAttributes &
                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
      why = may_replace(nullptr);
    } else {
      BorrowedInput found(old.get());
      why = may_replace(&found);
      *attributes = info.dwFileAttributes & kKeptAttributes;
    }
    if (!why.empty()) throw NotReplacedError(why);
    return old;
  }

  // Gives the new file the old one's permissions (its DACL) and, where
  // this process may give them, its owner and group (another user as the
  // owner takes the right to restore files, enabled; without it the new
  // file keeps this user's). A file system without security (FAT, exFAT)
  // has none to give.
  void KeepSecurity() {
    Handle old = OpenOld(READ_CONTROL);
    if (!old.valid()) return;  // gone: Publish makes it a new file
    const SECURITY_INFORMATION all = OWNER_SECURITY_INFORMATION |
                                     GROUP_SECURITY_INFORMATION |
                                     DACL_SECURITY_INFORMATION;
    auto no_security = [](DWORD e) {
      return e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED;
    };
    std::vector<unsigned char> descriptor(1024);
    DWORD needed = 0;
    while (!GetKernelObjectSecurity(old.get(), all, descriptor.data(),
                                    static_cast<DWORD>(descriptor.size()),
                                    &needed)) {
      DWORD e = GetLastError();
      if (no_security(e)) return;
      if (e != ERROR_INSUFFICIENT_BUFFER) ThrowError(e);
      descriptor.resize(needed);
    }
    if (!SetKernelObjectSecurity(file_.get(), DACL_SECURITY_INFORMATION,
                                 descriptor.data())) {
      DWORD e = GetLastError();
      if (no_security(e)) return;
      ThrowError(e);
    }
    if (!SetKernelObjectSecurity(
            file_.get(), OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION,
            descriptor.data())) {
      SetKernelObjectSecurity(file_.get(), GROUP_SECURITY_INFORMATION,
                              descriptor.data());
    }
  }

  // Renames the open new file to the output's name, over what is there
  // when `replace`, in one step; returns the system's reason when it could
  // not.
  DWORD RenameOverTarget(bool replace) {
    const std::wstring name = Verbatim(full_target_);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) +
                                      name.size() * sizeof(WCHAR));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::copy(name.begin(), name.end(), rename->FileName);
    return SetFileInformationByHandle(file_.get(), FileRenameInfo, rename,
                                      static_cast<DWORD>(buffer.size()))
               ? ERROR_SUCCESS
               : GetLastError();
  }

  void OpenInPlace(const std::wstring& device) {
    kind_ = Kind::kInPlace;
    file_ = Handle(CreateFileW(device.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    if (!file_.valid()) ThrowLastError();
    // A device of the disk's kind under a name that did not tell (a disk's
    // interface path, another driver's name for a drive) is a disk, a
    // volume or a drive: closed before a byte is written. Ports, NUL, pipes
    // and the console are of other kinds.
    if (GetFileType(file_.get()) == FILE_TYPE_DISK) {
      file_.Close();
      ThrowDiskOrVolume();
    }
    // A console takes no image, by whatever name it is reached (CON,
    // CONOUT$): it is refused as a terminal is on POSIX. Its console mode
    // tells it from the other character devices (NUL has none) where the
    // handle lets that be asked; its own names tell it where not.
    DWORD mode;
    if (GetFileType(file_.get()) == FILE_TYPE_CHAR &&
        (GetConsoleMode(file_.get(), &mode) || IsConsoleName(device))) {
      throw std::system_error(MakeErrorCode(FileFault::kTerminal));
    }
  }

  // \\.\CON, \\.\CONOUT$ or \\.\CONIN$, in any case.
  static bool IsConsoleName(const std::wstring& device) {
    std::wstring name = device.substr(4);
    for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
    return name == L"CON" || name == L"CONOUT$" || name == L"CONIN$";
  }

  // What is at `full`: nothing (a new file), or a file to replace. A
  // symbolic link is followed to the file it names, which is created when
  // it is missing, as on POSIX; a replaced file keeps the spelling of its
  // name on the disk. A folder is refused.
  void LookUp(const std::wstring& full) {
    full_target_ = FollowLinks(full);
    if (full_target_ != full) target_ = Shown(full_target_);
    std::size_t slash = full_target_.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash + 1 == full_target_.size()) {
      ThrowErrno(EISDIR);
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(LongForm(full_target_).c_str(),
                                     FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
      DWORD e = GetLastError();
      if (e != ERROR_FILE_NOT_FOUND) ThrowError(e);
      kind_ = Kind::kNew;
      return;
    }
    FindClose(search);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowErrno(EISDIR);
    full_target_ = full_target_.substr(0, slash + 1) + found.cFileName;
    old_attributes_ = found.dwFileAttributes & kKeptAttributes;
    kind_ = Kind::kReplace;
  }

  // Follows `full` through symbolic links to the full name of the file it
  // stands for, which need not exist. Folders on the way are followed by
  // the system.
  static std::wstring FollowLinks(const std::wstring& full) {
    std::wstring name = full;
    for (int hops = 0;; ++hops) {
      Handle link(CreateFileW(
          LongForm(name).c_str(), FILE_READ_ATTRIBUTES,
          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
          OPEN_EXISTING,
          FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!link.valid()) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return name;
        ThrowLastError();
      }
      FILE_ATTRIBUTE_TAG_INFO tag;
      if (!GetFileInformationByHandleEx(link.get(), FileAttributeTagInfo, &tag,
                                        sizeof tag)) {
        ThrowLastError();
      }
      if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
          tag.ReparseTag != IO_REPARSE_TAG_SYMLINK) {
        return name;
      }
      if (hops == 40) ThrowErrno(ELOOP);
      std::wstring next = LinkTarget(link.get());
      if (next.empty()) ThrowError(ERROR_FILE_NOT_FOUND);
      std::size_t slash = name.find_last_of(L"\\/");
      name = FullPath(next.size() > 1 && (next[1] == L':' || next[0] == L'\\')
                          ? next
                          : name.substr(0, slash + 1) + next);
    }
  }

  // Where an open symbolic link leads: a full path, or one relative to the
  // link's folder.
  static std::wstring LinkTarget(HANDLE link) {
    // The layout of a symbolic link's reparse data (REPARSE_DATA_BUFFER).
    struct SymbolicLinkData {
      ULONG tag;
      USHORT data_length, reserved;
      USHORT substitute_offset, substitute_length, print_offset, print_length;
      ULONG flags;
      WCHAR path[1];
    };
    std::vector<unsigned char> buffer(16 * 1024);
    DWORD got = 0;
    if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0,
                         buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                         nullptr)) {
      ThrowLastError();
    }
    const auto* data = reinterpret_cast<const SymbolicLinkData*>(buffer.data());
    std::wstring target(data->path + data->substitute_offset / sizeof(WCHAR),
                        data->substitute_length / sizeof(WCHAR));
    // The system's own form of an absolute path, "\??\C:\...".
    if (target.rfind(L"\\??\\", 0) == 0) target.replace(0, 4, L"\\\\?\\");
    return target;
  }

  void CreateTemporary() {
    std::size_t slash = full_target_.find_last_of(L"\\/");
    const std::wstring folder = full_target_.substr(0, slash + 1);
    const std::string name = Utf8FromWide(full_target_.substr(slash + 1));
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring temporary = folder + WideFromUtf8(TemporaryName(name));
      // No sharing at all: nobody else opens it while it is written. A
      // replacing one takes the old one's security descriptor.
      const DWORD security =
          kind_ == Kind::kReplace ? WRITE_DAC | WRITE_OWNER : 0;
      file_ = Handle(CreateFileW(LongForm(temporary).c_str(),
                                 GENERIC_WRITE | DELETE | security, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_.valid()) {
        temporary_ = temporary;
        if (!MarkForDeletion(file_.get(), true)) {
          std::error_code e = LastWindowsError();
          Discard();
          throw std::system_error(e);
        }
        return;
      }
      DWORD e = GetLastError();
      if (e != ERROR_FILE_EXISTS && e != ERROR_ALREADY_EXISTS) ThrowError(e);
    }
    ThrowError(ERROR_FILE_EXISTS);
  }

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

class WindowsFiles : public FileSystem {
 public:
  std::unique_ptr<InputStream> OpenForReading(const std::string& path) override {
    return std::make_unique<WindowsInput>(path);
  }
  std::unique_ptr<PendingOutput> CreateOutput(const std::string& path) override {
    return std::make_unique<WindowsOutput>(path, true);
  }
  void LookUpOutput(const std::string& path) override {
    const WindowsOutput looked_up(path, false);
  }
};

// The file or folder that the name `path` leads to, links followed, opened
// only to look at it (which no other program's hold keeps from being
// opened so); not valid where nothing is there, it cannot be opened, or it
// is anything but a file or a folder: a device, a disk or a named pipe is
// told by its name, and not opened.
Handle OpenToLookAt(const std::string& path) {
  std::wstring full;
  try {
    full = FullPath(Native(path));
  } catch (const std::system_error&) {
    return Handle();  // not UTF-8, or no path the system can make whole
  }
  if (DeviceNameOf(full) != DeviceName::kNone) return Handle();
  Handle file(CreateFileW(
      LongForm(full).c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.valid() && GetFileType(file.get()) != FILE_TYPE_DISK) file.Close();
  return file;
}

}  // namespace

// By the files' own volume serial number and index, not by the drive
// letters of their names, which std::filesystem::equivalent compares first
// (the drive numbers of _wstat): one file through two drive letters is one.
// The 64-bit index of GetFileInformationByHandle tells the files of NTFS
// and FAT apart; ReFS's need the 128 bits of FileIdInfo (Windows 8 on).
bool IsSameFile(const std::string& a, const std::string& b) {
  const Handle first = OpenToLookAt(a);
  const Handle second = OpenToLookAt(b);
  BY_HANDLE_FILE_INFORMATION x, y;
  return first.valid() && second.valid() &&
         GetFileInformationByHandle(first.get(), &x) &&
         GetFileInformationByHandle(second.get(), &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
         x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

std::optional<std::uint64_t> RegularFileLength(const std::string& path) {
  const Handle file = OpenToLookAt(path);
  BY_HANDLE_FILE_INFORMATION info;
  if (!file.valid() || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return std::nullopt;
  }
  return std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

bool IsTerminalDescriptor(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode;
  return handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

FileSystem& NativeFiles() {
  static WindowsFiles files;
  return files;
}

}  // namespace flash
