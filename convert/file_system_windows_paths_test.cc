// Where an output's path leads on Windows (file_system_windows_paths.cc),
// through the output writer: symbolic links followed to the files they
// name. Whether two names are one file, and the length of the file at a
// name, are tested on every platform in file_system_test.cc.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "convert/output_file.h"
#include "convert/testing/convert.h"
#include "convert/testing/file.h"
#include "convert/testing/image.h"
#include "convert/windows_text.h"

namespace fs = std::filesystem;

namespace flash {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FsPath;
using testing::ReadFile;
using testing::WriteFile;

using OutputWindowsTest = testing::OutputTestBase;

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
