// A folder of a test by a second drive letter, as a `subst` drive gives
// one: two names of one file that differ in their drive letter.
#ifndef WZC_CONVERT_TESTING_SECOND_DRIVE_WINDOWS_H_
#define WZC_CONVERT_TESTING_SECOND_DRIVE_WINDOWS_H_

#include <string>

namespace flash::testing {

// On Windows a drive letter of this session's own (DefineDosDeviceW, as
// `subst` makes one) that stands for the folder, taken back at the end.
// Under Wine, whose DefineDosDeviceW crashes a 32-bit program, the folder's
// Unix path through Z:, which Wine gives to the Unix root (the prefix's
// dosdevices link "z:" to "/"), while the folder itself is on C: (the link
// "c:" to the prefix's drive_c). Either is checked with a file made under
// the folder's own name and found under the other.
class SecondDriveLetter {
 public:
  // `folder` is a full path: "C:\users\me\Temp\wzc-1".
  explicit SecondDriveLetter(const std::string& folder);
  ~SecondDriveLetter();
  SecondDriveLetter(const SecondDriveLetter&) = delete;
  SecondDriveLetter& operator=(const SecondDriveLetter&) = delete;

  // The folder by the other drive letter, without a backslash at the end
  // ("W:", "Z:\work\wine-prefix\drive_c\users\me\Temp\wzc-1"); "" where
  // none could be made.
  const std::string& folder() const { return other_; }

 private:
  std::wstring drive_;  // the drive letter defined ("W:"), if one was
  std::wstring target_;
  std::string other_;
};

}  // namespace flash::testing

#endif  // WZC_CONVERT_TESTING_SECOND_DRIVE_WINDOWS_H_
