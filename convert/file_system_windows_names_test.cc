// The names of files on Windows (file_system_windows_names.cc), through
// the output writer: names outside the ANSI code page, devices by every
// spelling of their names, and paths longer than MAX_PATH.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "convert/file_system.h"
#include "convert/output_file.h"
#include "convert/testing/convert.h"
#include "convert/testing/file_system.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "convert/windows_text.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FsPath;
using testing::ReadFile;
using testing::RecordingFiles;
using testing::ScopedFiles;
using testing::WriteFile;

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

}  // namespace
}  // namespace flash
