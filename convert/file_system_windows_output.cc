// The output's states on Windows (file_system_windows.h): the new file,
// created exclusively beside the output, without sharing and marked for
// deletion until it is complete, or the device written in place; its
// bytes, flushed; the security descriptor and attributes of the file it
// replaces; and how it takes its name: renamed over what is there in one
// step, with what stands at the name judged by the rule just before, and a
// file that another program holds refused as in use, or waited for when it
// is held only for a moment.
#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "convert/file_system.h"
#include "convert/file_system_windows.h"
#include "convert/temporary_name.h"
#include "convert/text.h"
#include "convert/windows_text.h"

namespace flash::windows_files {
namespace {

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

}  // namespace

void WindowsOutput::Write(std::span<const std::uint8_t> bytes) {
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
void WindowsOutput::KeepAttributes() {
  if (kind_ != Kind::kReplace) return;
  KeepSecurity();
  const DWORD kept = old_attributes_ & ~FILE_ATTRIBUTE_READONLY;
  if (kept != 0 && !SetAttributes(file_.get(), kept)) ThrowLastError();
}

void WindowsOutput::Sync() {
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
void WindowsOutput::Publish(const ReplaceRule& may_replace) {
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
void WindowsOutput::SyncFolder() {}

std::string WindowsOutput::Discard() noexcept {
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

// Sets the attributes of an open file; its times stay as they are.
bool WindowsOutput::SetAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic = {};  // times of 0 stay as they are
  // None at all is "normal"; 0 would leave them as they are.
  basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(file, FileBasicInfo, &basic,
                                    sizeof basic) != FALSE;
}

// The old file opened with `access`, sharing everything; not valid when
// it is no longer there. Refused as in use where another program's hold
// keeps it from being opened so.
Handle WindowsOutput::OpenOld(DWORD access) const {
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
void WindowsOutput::RefuseHeld() const {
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
Handle WindowsOutput::JudgedOld(const ReplaceRule& may_replace,
                                DWORD* attributes) const {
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
void WindowsOutput::KeepSecurity() {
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
DWORD WindowsOutput::RenameOverTarget(bool replace) {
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

void WindowsOutput::OpenInPlace(const std::wstring& device) {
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
bool WindowsOutput::IsConsoleName(const std::wstring& device) {
  std::wstring name = device.substr(4);
  for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
  return name == L"CON" || name == L"CONOUT$" || name == L"CONIN$";
}

void WindowsOutput::CreateTemporary() {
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

}  // namespace flash::windows_files
