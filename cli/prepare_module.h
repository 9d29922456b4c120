// The module that prepares recordings (prepare/module.h), loaded by the
// commands that need it, the first time one does: on Linux the shared
// library installed with wav2flash, found relative to the running program
// and loaded only where no user but root and the one running the program
// could have put or changed it, and only whole and built for this machine
// (checked before any of its code runs); on Windows the table linked into
// the program.
#ifndef WZC_CLI_PREPARE_MODULE_H_
#define WZC_CLI_PREPARE_MODULE_H_

#include <exception>
#include <string>
#include <utility>

#include "prepare/module.h"

namespace wav2flash {

// A module that cannot be loaded, or one of another version: what() names
// its file and the option that needs it.
class ModuleError : public std::exception {
 public:
  explicit ModuleError(std::string what) : what_(std::move(what)) {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

// The module's table, for the option `flag` ("--fit"), which the message
// names; its version and the size of its table are this program's, checked
// before anything else of it is read. Throws ModuleError:
// "cannot load the module '<path>' that '--fit' needs: <reason>",
// "the module '<path>' that '--fit' needs is of version <its version>, not
// of this wav2flash's <ours>: install the two together", or
// "the module '<path>' that '--fit' needs has a table of <n> bytes, not of
// the <ours> of this wav2flash: install the two together".
const WzcPrepareModule& PrepareModule(const std::string& flag);

}  // namespace wav2flash

#endif  // WZC_CLI_PREPARE_MODULE_H_
