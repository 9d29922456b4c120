// The output writer on Windows against what a user's machine brings: names
// outside the ANSI code page, a file held open by another program, a folder
// that may not be written, devices, long paths, links, and a process that
// is ended halfway. The order of its steps and their failures are tested on
// every platform in output_file_test.cc.
#include "convert/output_file.h"

#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "convert/file_system.h"
#include "convert/testing/convert.h"
#include "convert/testing/file_system.h"
#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "convert/testing/windows_process.h"
#include "convert/windows_text.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FsPath;
using testing::Process;
using testing::ReadFile;
using testing::RecordingFiles;
using testing::ScopedFiles;
using testing::WriteFile;

std::string Reason(DWORD code) { return WindowsError(code).message(); }

using OutputWindowsTest = testing::OutputTestBase;

// Names outside the ANSI code page, in folders of the same, are converted
// and replaced, and nothing is left beside them.
TEST_F(OutputWindowsTest, NamesOutsideTheCodePageConvertAndReplace) {
  struct Case {
    std::string folder, input, output;
  } cases[] = {
      {"Kl\xC3\xA4nge", "\xC3\xA4\xC3\xB6.wav", "\xC3\xA4\xC3\xB6.bin"},
      {"\xD0\x97\xD0\xB2\xD1\x83\xD0\xBA\xD0\xB8",
       "\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.wav",
       "\xD0\xB7\xD0\xB2\xD1\x83\xD0\xBA.bin"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(fs::create_directory(FsPath(Path(c.folder)))) << c.folder;
    const std::string folder = Path(c.folder);
    const std::string input = folder + "/" + c.input;
    const std::string output = folder + "/" + c.output;
    for (std::uint8_t value : {40, 220}) {  // a new file, then a replace
      WriteFile(input, Bytes(500, value));
      EXPECT_EQ(Convert(input, output), "") << c.output;
      EXPECT_EQ(testing::Difference(ReadFile(output),
                                    testing::ReferenceImage(Bytes(500, value))),
                "")
          << c.output;
      EXPECT_EQ(Listing(folder), (std::set<std::string>{c.input, c.output}))
          << c.output;
    }
  }
}

// Another program holds the old file open without sharing it: the replace
// is refused before anything is written, saying that the file is open in
// another program, the old file stays whole, no temporary file is left,
// and once it is let go the conversion works.
TEST_F(OutputWindowsTest, FileHeldOpenByAnotherProgramIsLeftWhole) {
  const Bytes old_output(1000, 0x5A);
  const std::string output = Path("old.bin");
  WriteFile(output, old_output);
  std::set<std::string> before = Listing();
  Process::Options options;
  options.input = true;
  Process holder({testing::ProgramBesideThisOne("convert_test_helper.exe"),
                  "hold", output},
                 options);
  ASSERT_EQ(holder.error(), "");
  // Held once a reader cannot open it any more. A new process under Wine
  // on a loaded machine can take seconds to start, so the wait is long,
  // and a holder that never holds fails here rather than further on.
  bool held = false;
  for (int i = 0; i < 3000 && !held; ++i) {
    HANDLE probe = CreateFileW(WideFromUtf8(output).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    held = probe == INVALID_HANDLE_VALUE;
    if (!held) {
      CloseHandle(probe);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ASSERT_TRUE(held) << "the holder did not open the file within 30 s";
  RecordingFiles files(NativeFiles());
  {
    ScopedFiles use(&files);
    EXPECT_EQ(Convert(output),
              "'" + output +
                  "' is open in another program: it cannot be replaced until "
                  "that program closes it");
  }
  // Refused as it is looked up, before a byte is written.
  EXPECT_EQ(files.steps, std::vector<std::string>{"CreateOutput"});
  EXPECT_EQ(Listing(), before);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0) << holder.err();
  EXPECT_EQ(ReadFile(output), old_output);

  EXPECT_EQ(Convert(output), "");
  EXPECT_EQ(testing::Difference(ReadFile(output), Image()), "");
  EXPECT_EQ(Listing(), before);
}

// Takes the right to add files and folders to `folder` from everyone.
bool DenyCreatingIn(const std::string& folder) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0,
                                0, 0, &everyone)) {
    return false;
  }
  EXPLICIT_ACCESSW deny = {};
  deny.grfAccessPermissions = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  deny.grfAccessMode = DENY_ACCESS;
  deny.grfInheritance = NO_INHERITANCE;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  std::wstring name = WideFromUtf8(folder);
  PACL old_acl = nullptr, new_acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool ok = GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  &old_acl, nullptr, &descriptor) == ERROR_SUCCESS &&
            SetEntriesInAclW(1, &deny, old_acl, &new_acl) == ERROR_SUCCESS &&
            SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  new_acl, nullptr) == ERROR_SUCCESS;
  if (new_acl) LocalFree(new_acl);
  if (descriptor) LocalFree(descriptor);
  FreeSid(everyone);
  return ok;
}

// A folder that may not be written: both the folder's permissions and the
// read-only attribute are tried. The old file stays whole and nothing is
// left beside it.
TEST_F(OutputWindowsTest, FolderThatMayNotBeWrittenLeavesTheOldFile) {
  const Bytes old_output(1000, 0x5A);
  const std::string folder = Path("locked");
  ASSERT_TRUE(fs::create_directory(FsPath(folder)));
  const std::string output = folder + "/old.bin";
  WriteFile(output, old_output);
  ASSERT_TRUE(DenyCreatingIn(folder));
  SetFileAttributesW(WideFromUtf8(folder).c_str(), FILE_ATTRIBUTE_READONLY);
  // Whether anything can be created there is the system's to say.
  const std::wstring probe = WideFromUtf8(folder + "/probe");
  HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         0, nullptr);
  DWORD probe_error = GetLastError();
  bool writable = h != INVALID_HANDLE_VALUE;
  if (writable) {
    CloseHandle(h);
    DeleteFileW(probe.c_str());
  }
  std::string error = Convert(output);
  std::set<std::string> listing = Listing(folder);
  SetFileAttributesW(WideFromUtf8(folder).c_str(), FILE_ATTRIBUTE_NORMAL);
  if (writable) {
    GTEST_SKIP() << "this system lets the folder be written all the same "
                    "(Wine does not check folder permissions, and root "
                    "writes anywhere)";
  }
  EXPECT_EQ(error, "cannot create '" + output + "': " + Reason(probe_error));
  EXPECT_EQ(ReadFile(output), old_output);
  EXPECT_EQ(listing, std::set<std::string>{"old.bin"});
}

// Takes Everyone's entries out of the DACL of `path` and lets
// BUILTIN\Guests read it: permissions that no new file gets by itself.
// Wine keeps of a DACL only what maps onto a Unix mode: Everyone's read
// goes (the mode's "others"), Guests' entry does not stay. Its
// SetNamedSecurityInfoW says yes and changes nothing, so the DACL is set on
// a handle.
bool ChangePermissions(const std::string& path) {
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID everyone = nullptr, guests = nullptr;
  bool ok = AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0,
                                     0, 0, 0, &everyone) &&
            AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                     DOMAIN_ALIAS_RID_GUESTS, 0, 0, 0, 0, 0, 0,
                                     &guests);
  EXPLICIT_ACCESSW change[2] = {};
  change[0].grfAccessMode = REVOKE_ACCESS;
  change[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  change[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  change[0].Trustee.ptstrName = static_cast<LPWSTR>(everyone);
  change[1].grfAccessPermissions = FILE_GENERIC_READ;
  change[1].grfAccessMode = GRANT_ACCESS;
  change[1].grfInheritance = NO_INHERITANCE;
  change[1].Trustee.TrusteeForm = TRUSTEE_IS_SID;
  change[1].Trustee.TrusteeType = TRUSTEE_IS_ALIAS;
  change[1].Trustee.ptstrName = static_cast<LPWSTR>(guests);
  std::wstring name = WideFromUtf8(path);
  PACL old_acl = nullptr, new_acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ok = ok &&
       GetNamedSecurityInfoW(name.c_str(), SE_FILE_OBJECT,
                             DACL_SECURITY_INFORMATION, nullptr, nullptr,
                             &old_acl, nullptr, &descriptor) == ERROR_SUCCESS &&
       SetEntriesInAclW(2, change, old_acl, &new_acl) == ERROR_SUCCESS;
  SECURITY_DESCRIPTOR changed;
  HANDLE file = CreateFileW(name.c_str(), READ_CONTROL | WRITE_DAC,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ok = ok && file != INVALID_HANDLE_VALUE &&
       InitializeSecurityDescriptor(&changed, SECURITY_DESCRIPTOR_REVISION) &&
       SetSecurityDescriptorDacl(&changed, TRUE, new_acl, FALSE) &&
       SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, &changed);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (new_acl) LocalFree(new_acl);
  if (descriptor) LocalFree(descriptor);
  if (everyone) FreeSid(everyone);
  if (guests) FreeSid(guests);
  return ok;
}

// The entries of the DACL of `path`, each as its bytes; empty when it has
// none or cannot be read.
std::vector<std::string> DaclEntries(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::string> entries;
  if (GetNamedSecurityInfoW(WideFromUtf8(path).c_str(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return entries;
  }
  for (DWORD i = 0; acl && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) break;
    entries.emplace_back(static_cast<const char*>(ace),
                         static_cast<ACE_HEADER*>(ace)->AceSize);
  }
  LocalFree(descriptor);
  return entries;
}

// A replaced file keeps its permissions, as on Linux: its DACL, changed
// from what a new file gets (whatever of it the system keeps: all on
// Windows, what maps onto a Unix mode under Wine), and its read-only
// attribute, which a rename cannot replace and which the writer takes off
// the old file just before and puts on the new one just after.
TEST_F(OutputWindowsTest, ReplacedFileKeepsItsReadOnlyAttributeAndItsDacl) {
  const std::string output = Path("old.bin");
  const std::wstring name = WideFromUtf8(output);
  const std::vector<std::string> new_file_dacl = DaclEntries(input_);
  const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
  for (DWORD attributes :
       {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_READONLY},
        DWORD{FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN}}) {
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteFile(output, Bytes(1000, 0x5A));
    ASSERT_TRUE(ChangePermissions(output));
    ASSERT_TRUE(SetFileAttributesW(name.c_str(), attributes));
    // Under Wine, read-only is the DACL's too: the owner may not write.
    const std::vector<std::string> dacl = DaclEntries(output);
    ASSERT_NE(dacl, new_file_dacl);
    std::set<std::string> before = Listing();
    EXPECT_EQ(Convert(output), "") << attributes;
    EXPECT_EQ(testing::Difference(ReadFile(output), Image()), "") << attributes;
    EXPECT_EQ(GetFileAttributesW(name.c_str()) & kept, attributes & kept);
    EXPECT_EQ(DaclEntries(output), dacl) << attributes;
    EXPECT_EQ(Listing(), before) << attributes;
  }
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// While the new file is written, nobody else can open it, not even to read.
TEST_F(OutputWindowsTest, NobodyElseOpensTheNewFileWhileItIsWritten) {
  for (bool replace : {false, true}) {
    const std::string output = Path("out.bin");
    fs::remove(FsPath(output));
    if (replace) WriteFile(output, Bytes(10, 1));
    std::vector<std::string> temporaries;
    std::vector<DWORD> refusals;
    RecordingFiles files(NativeFiles());
    int writes = 0;
    files.before = [&](const std::string& step) {
      if (step != "Write" || ++writes != 2) return;
      for (const std::string& name : Listing()) {
        if (name.rfind(".out.bin.", 0) != 0) continue;
        temporaries.push_back(name);
        HANDLE h = CreateFileW(
            WideFromUtf8(Path(name)).c_str(), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, 0, nullptr);
        refusals.push_back(h == INVALID_HANDLE_VALUE ? GetLastError() : 0);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      }
    };
    {
      ScopedFiles use(&files);
      EXPECT_EQ(Convert(output), "");
    }
    ASSERT_EQ(temporaries.size(), 1u) << replace;
    EXPECT_EQ(temporaries[0].size(), std::string(".out.bin.12345678.tmp").size());
    // Refused as in use (or, on Windows, as on its way out).
    EXPECT_TRUE(refusals[0] == ERROR_SHARING_VIOLATION ||
                refusals[0] == ERROR_ACCESS_DENIED)
        << refusals[0];
    EXPECT_EQ(testing::Difference(ReadFile(output), Image()), "");
    EXPECT_EQ(Listing(), (std::set<std::string>{"in.wav", "out.bin"}));
  }
}

// A process ended from outside halfway through writing (TerminateProcess,
// as the task manager ends it) leaves nothing behind: the system removes
// the new file with the process's handles.
TEST_F(OutputWindowsTest, AProcessEndedHalfwayLeavesNothingBehind) {
  const Bytes old_output(1000, 0x5A);
  for (bool replace : {false, true}) {
    const std::string output = Path("out.bin");
    fs::remove(FsPath(output));
    if (replace) WriteFile(output, old_output);
    std::set<std::string> before = Listing();
    Process child({testing::ProgramBesideThisOne("convert_test_helper.exe"),
                   "die-while-writing", input_, output});
    ASSERT_EQ(child.error(), "");
    EXPECT_EQ(child.Wait(), 3) << child.err();
    // The system closes a dead process's handles soon after it ends.
    for (int i = 0; i < 200 && Listing() != before; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(Listing(), before) << replace;
    if (replace) {
      EXPECT_EQ(ReadFile(output), old_output);
    }
  }
}

// Devices are written in place, whatever their spelling ("\\?\" as
// "\\.\", a name in the system's \Device), and no file of that name
// appears.
TEST_F(OutputWindowsTest, DevicesAreWrittenInPlace) {
  std::set<std::string> before = Listing();
  for (const char* device : {"NUL", "nul", "\\\\.\\NUL", "\\\\?\\nul",
                             "\\\\.\\GLOBALROOT\\Device\\Null"}) {
    RecordingFiles files(NativeFiles());
    {
      ScopedFiles use(&files);
      EXPECT_EQ(Convert(device), "") << device;
    }
    EXPECT_EQ(files.steps.back(), "Publish") << device;
  }
  EXPECT_EQ(Listing(), before);
}

// The "\\?\" form of a full path, which passes MAX_PATH.
std::wstring LongForm(const std::string& path) {
  std::wstring wide = WideFromUtf8(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return L"\\\\?\\" + wide;
}

// The names in a folder, and the removal of a whole tree, through the
// Windows API: this C runtime's std::filesystem stops at MAX_PATH.
std::set<std::string> LongListing(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW((LongForm(folder) + L"\\*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = entry.cFileName;
    if (name != L"." && name != L"..") names.insert(Utf8FromWide(name));
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return names;
}

void RemoveTree(const std::string& folder) {
  for (const std::string& name : LongListing(folder)) {
    const std::string path = folder + "\\" + name;
    if (!DeleteFileW(LongForm(path).c_str())) RemoveTree(path);
  }
  RemoveDirectoryW(LongForm(folder).c_str());
}

// Paths longer than MAX_PATH (260) work as well as short ones, new and
// replaced.
TEST_F(OutputWindowsTest, PathsLongerThanMaxPathWork) {
  const std::string top = Path(std::string(60, 'd'));
  std::string folder = top;
  ASSERT_TRUE(CreateDirectoryW(LongForm(folder).c_str(), nullptr));
  while (folder.size() < 400) {
    folder += "\\" + std::string(60, 'd');
    ASSERT_TRUE(CreateDirectoryW(LongForm(folder).c_str(), nullptr)) << folder.size();
  }
  const std::string name = std::string(40, 'f') + ".bin";
  const std::string output = folder + "\\" + name;
  EXPECT_EQ(Convert(output), "");  // new
  EXPECT_EQ(Convert(output), "");  // replace
  EXPECT_EQ(LongListing(folder), std::set<std::string>{name});
  EXPECT_EQ(testing::Difference(ReadFile(Utf8FromWide(LongForm(output))), Image()), "");
  RemoveTree(top);
}

// A symbolic link is followed to the file it names, which is replaced, or
// created when the link leads to nothing; the link stays a link. Skipped
// where links cannot be made: Windows without the right or developer mode,
// and Wine.
TEST_F(OutputWindowsTest, LinksAreFollowedToTheirFiles) {
  WriteFile(Path("real.bin"), Bytes(10, 1));
  ASSERT_TRUE(fs::create_directory(FsPath(Path("sub"))));
  struct Link {
    std::string name, target;
  } links[] = {
      {"link.bin", Path("real.bin")},  // absolute
      {"chain.bin", "link.bin"},       // to a link, relative
      {"sub\\dangling", "..\\made.bin"},
  };
  for (const Link& l : links) {
    const std::wstring name = WideFromUtf8(Path(l.name));
    if (!CreateSymbolicLinkW(name.c_str(), WideFromUtf8(l.target).c_str(),
                             0x2 /* SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE */)) {
      GTEST_SKIP() << "no symbolic link here: " << LastWindowsError().message();
    }
    // Wine's CreateSymbolicLinkW says yes and makes nothing.
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      GTEST_SKIP() << "the system made no symbolic link";
    }
  }
  struct Case {
    std::string output, written;
  } cases[] = {
      {"link.bin", "real.bin"},
      {"chain.bin", "real.bin"},
      {"sub\\dangling", "made.bin"},
  };
  std::uint8_t value = 10;
  for (const Case& c : cases) {
    value += 20;
    WriteFile(input_, Bytes(3000, value));
    EXPECT_EQ(Convert(Path(c.output)), "") << c.output;
    EXPECT_NE(GetFileAttributesW(WideFromUtf8(Path(c.output)).c_str()) &
                  FILE_ATTRIBUTE_REPARSE_POINT,
              0u)
        << c.output;
    EXPECT_EQ(testing::Difference(ReadFile(Path(c.written)),
                                  testing::ReferenceImage(Bytes(3000, value))),
              "")
        << c.output;
  }
  EXPECT_EQ(Listing(), (std::set<std::string>{"chain.bin", "in.wav", "link.bin",
                                              "made.bin", "real.bin", "sub"}));
  EXPECT_EQ(Listing(Path("sub")), std::set<std::string>{"dangling"});
}

}  // namespace
}  // namespace flash
