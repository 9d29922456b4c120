// The output's states on Windows (file_system_windows_output.cc), through
// the output writer, against what a user's machine brings: a file held
// open by another program, a folder that may not be written, the
// permissions and attributes of a replaced file, nobody else opening the
// new file, and a process that is ended halfway. The order of the steps
// and their failures, and the rule judged at the rename, are tested on
// every platform in output_file_test.cc.
#include <windows.h>

#include <aclapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/file_system.h"
#include "convert/output_file.h"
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

}  // namespace
}  // namespace flash
