// A case of the dialog script's own test: a step, the dialog that it meets
// and the failure it must report.
#ifndef WZC_TOOLKIT_TESTING_MODAL_SCRIPT_CASES_H_
#define WZC_TOOLKIT_TESTING_MODAL_SCRIPT_CASES_H_

#include <functional>
#include <string>

class ModalScript;

struct TModalScriptCase {
  const char* step;
  std::function<void(ModalScript&)> add;
  std::function<void()> open;  // opens the dialog; returns when it is closed
  // The failure reported; kSystemWords in it stands for what the window
  // system's own dialog said, which differs between its versions.
  std::string failure;
};

inline const std::string kSystemWords = "<the system's words>";

// A step that types a name the open dialog (ofFileMustExist) does not
// take, with the failure the backend's dialog leads to; in each backend's
// testing/modal_script_cases.cc.
TModalScriptCase RefusedNameCase();

#endif  // WZC_TOOLKIT_TESTING_MODAL_SCRIPT_CASES_H_
