// The conversion's files on Windows: every failure names the file and the
// system's own reason, and leaves what was at the output path as it was.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "convert/testing/convert.h"
#include "convert/testing/file.h"
#include "convert/flash_image.h"
#include "convert/testing/image.h"
#include "convert/testing/system.h"
#include "convert/windows_text.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using testing::Bytes;
using testing::ConvertTest;
using testing::FsPath;
using testing::ReadFile;
using testing::WriteFile;

TEST_F(ConvertTest, FailuresOnWindowsAreReportedAndLeaveTheOldOutputIntact) {
  const Bytes old_output(1000, 0x5A);
  WriteFile(Path("in.wav"), Bytes(100, 1));
  fs::create_directory(FsPath(Path("folder")));
  const std::string not_utf8 = testing::PathString(dir_) + "\\\xFF\xFE.bin";
  struct Case {
    std::string input, output, message;
  } cases[] = {
      {Path("missing.wav"), Path("old.bin"),
       "cannot open '" + Path("missing.wav") + "' for reading: " +
           testing::NoSuchFileReason()},
      {Path("folder"), Path("old.bin"),
       "cannot open '" + Path("folder") + "' for reading: Is a directory"},
      {Path("in.wav"), Path("nowhere/out.bin"),
       "cannot create '" + Path("nowhere/out.bin") + "': " +
           testing::NoSuchFolderReason()},
      {Path("in.wav"), Path("folder"),
       "cannot create '" + Path("folder") + "': Is a directory"},
      {Path("in.wav"), Path("folder/"),
       "cannot create '" + Path("folder/") + "': Is a directory"},
      {Path("in.wav"), not_utf8,
       "cannot create '" + testing::PathString(dir_) + "\\\\xFF\\xFE.bin': " +
           WindowsError(ERROR_NO_UNICODE_TRANSLATION).message()},
      {Path("in.wav"), "",
       "cannot create '': " + WindowsError(ERROR_PATH_NOT_FOUND).message()},
  };
  for (const Case& c : cases) {
    ExpectFailureLeavesTheOldOutput(c.input, c.output, c.message, old_output);
  }
}

// An existing file is replaced whole and keeps the spelling of its name
// and its attributes (those that Wine keeps too: hidden and system);
// nothing is left beside it.
TEST_F(ConvertTest, ExistingOutputOnWindowsIsReplacedWholeAndKeepsItsAttributes) {
  const std::wstring old_name = WideFromUtf8(Path("Out.Bin"));
  const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  for (DWORD attributes : {DWORD{FILE_ATTRIBUTE_NORMAL}, DWORD{FILE_ATTRIBUTE_HIDDEN},
                           DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
    SetFileAttributesW(old_name.c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteFile(Path("Out.Bin"), Bytes(kImageSize + 12345, 0xAA));
    ASSERT_TRUE(SetFileAttributesW(old_name.c_str(), attributes));
    WriteFile(Path("in.wav"), Bytes(100, 9));
    ConvertWavToFlashImage(Path("in.wav"), Path("out.bin"));
    EXPECT_EQ(testing::Difference(ReadFile(Path("Out.Bin")),
                                  testing::ReferenceImage(Bytes(100, 9))),
              "")
        << attributes;
    EXPECT_EQ(GetFileAttributesW(old_name.c_str()) & kept, attributes & kept);
    EXPECT_EQ(Listing(), (std::set<std::string>{"Out.Bin", "in.wav"})) << attributes;
  }
}

}  // namespace
}  // namespace flash
