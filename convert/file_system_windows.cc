// The file system on Windows. Names are UTF-8 in this program and UTF-16
// for the system; every step works on the full path that GetFullPathNameW
// gives, so the temporary file lies in the output's own folder and names
// past MAX_PATH work (as "\\?\" paths).
//
// The new file is created exclusively (CREATE_NEW) and opened without
// sharing, so no other program can open it while it is written, and it is
// marked for deletion from its first byte on: whatever ends the process,
// the system removes it when its handle goes. Only once it is complete is
// the mark taken back and the file moved into place, over an existing file
// with ReplaceFileW (which keeps that file's attributes and security) or as
// a new file with MoveFileExW. Devices (NUL, COM1, "\\.\" names) are
// written in place.
#include <windows.h>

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

// A full path in the form that passes MAX_PATH: "\\?\C:\..." or
// "\\?\UNC\server\share\...". Short paths and "\\.\" and "\\?\" ones are
// handed on as they are.
std::wstring LongForm(const std::wstring& full) {
  if (full.size() < MAX_PATH - 12 || StartsWith(full, L"\\\\?\\") ||
      StartsWith(full, L"\\\\.\\")) {
    return full;
  }
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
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
    disk_ = GetFileType(file_.get()) == FILE_TYPE_DISK;
    if (disk_) {
      BY_HANDLE_FILE_INFORMATION info;
      if (!GetFileInformationByHandle(file_.get(), &info)) ThrowLastError();
      if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ThrowErrno(EISDIR);
    }
  }

  std::size_t Read(std::span<std::uint8_t> buffer) override {
    DWORD want = static_cast<DWORD>(
        std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_.get(), buffer.data(), want, &got, nullptr)) {
      DWORD e = GetLastError();
      // A pipe whose writer has closed has ended.
      if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
      ThrowError(e);
    }
    return got;
  }

  std::optional<std::uint64_t> Length() override {
    if (!disk_) return std::nullopt;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size)) return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
  }

 private:
  Handle file_;
  bool disk_ = false;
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

class WindowsOutput : public PendingOutput {
 public:
  explicit WindowsOutput(const std::string& path) : target_(path) {
    try {
      std::wstring full = FullPath(Native(path));
      if (StartsWith(full, L"\\\\.\\")) {
        OpenInPlace(full);
        return;
      }
      LookUp(full);
      CreateTemporary();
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
  // other; ReplaceFileW gives a replacing one those of the file it
  // replaces. The attributes of that file (hidden, system, archive) are set
  // here already, as not every ReplaceFileW carries them over (Wine's
  // does not).
  void KeepAttributes() override {
    if (kind_ != Kind::kReplace || old_attributes_ == 0) return;
    FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
    basic.FileAttributes = old_attributes_;
    if (!SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic,
                                    sizeof basic)) {
      ThrowLastError();
    }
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

  void Publish() override {
    if (kind_ == Kind::kInPlace) {
      if (!file_.Close()) ThrowLastError();
      return;
    }
    const std::wstring target = LongForm(full_target_);
    const std::wstring temporary = LongForm(temporary_);
    if (kind_ == Kind::kReplace && !MayReplace(target)) {
      kind_ = Kind::kNew;  // gone meanwhile: the new file takes its place
    }
    // Complete now: it is to stay once its handle closes.
    if (!MarkForDeletion(file_.get(), false)) ThrowLastError();
    if (!file_.Close()) ThrowLastError();
    // A virus scanner or a search indexer may look into the new file just
    // after it is closed and hold it for a moment: a move refused as in
    // use is tried again for up to about a second.
    for (int attempt = 0;; ++attempt) {
      DWORD e = PutInPlace(target, temporary);
      if (e == ERROR_SUCCESS) break;
      if ((e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED) ||
          attempt == 10) {
        ThrowError(e);
      }
      Sleep(10 * (attempt + 1));
    }
    temporary_.clear();
  }

  // The rename is written through (MOVEFILE_WRITE_THROUGH) or journalled
  // by NTFS with the replace; Windows has no call that syncs one folder.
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
  // Moves the new file over the old one, or to its name as a new file;
  // returns the system's reason when it could not.
  DWORD PutInPlace(const std::wstring& target, const std::wstring& temporary) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (kind_ == Kind::kNew) {
      return MoveFileExW(temporary.c_str(), target.c_str(), flags)
                 ? ERROR_SUCCESS
                 : GetLastError();
    }
    if (ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
      return ERROR_SUCCESS;
    }
    DWORD e = GetLastError();
    // The old file has left its name but the new one has not taken it:
    // moving the new one there finishes the replace.
    if (e == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 &&
        MoveFileExW(temporary.c_str(), target.c_str(), flags)) {
      return ERROR_SUCCESS;
    }
    return e;
  }

  // Whether the old file may be replaced: open with the access that
  // ReplaceFileW needs, so that a file held open by another program or a
  // read-only one is refused with its own reason before anything is moved
  // (and before Wine's ReplaceFileW would leave a file of its own behind).
  // False when it is no longer there.
  static bool MayReplace(const std::wstring& target) {
    Handle old(CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr));
    if (old.valid()) return true;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND) return false;
    ThrowError(e);
  }

  void OpenInPlace(const std::wstring& device) {
    kind_ = Kind::kInPlace;
    file_ = Handle(CreateFileW(device.c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    if (!file_.valid()) ThrowLastError();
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
    old_attributes_ = found.dwFileAttributes &
                      (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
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
      // No sharing at all: nobody else opens it while it is written.
      file_ = Handle(CreateFileW(LongForm(temporary).c_str(),
                                 GENERIC_WRITE | DELETE, 0, nullptr,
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
    return std::make_unique<WindowsOutput>(path);
  }
};

}  // namespace

FileSystem& NativeFiles() {
  static WindowsFiles files;
  return files;
}

}  // namespace flash
