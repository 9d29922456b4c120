// The POSIX file system, with the choices that tests need to reach both of
// its ways of making a new file and both of its ways of placing one.
// Implemented for Linux only (file_system_linux.h and its three files).
#ifndef WZC_CONVERT_FILE_SYSTEM_POSIX_H_
#define WZC_CONVERT_FILE_SYSTEM_POSIX_H_

#include <memory>

#include "convert/file_system.h"

namespace flash {

// With `unnamed_temporaries` (the platform's own choice on Linux), a new
// file is made without a name (O_TMPFILE) and linked into its folder only
// when it is complete, so that nothing is left behind whatever ends the
// process; where the file system refuses that, and always without it, the
// new file has a hidden temporary name beside the output, which is removed
// on failure and on SIGINT, SIGTERM and SIGHUP. Without `exchange_names`
// (the platform's choice is with), an output whose rule says what it may
// replace is placed as where the file system lacks renameat2's flags: after
// a look at what stands at the name, just before a plain rename.
std::unique_ptr<FileSystem> MakePosixFiles(bool unnamed_temporaries,
                                           bool exchange_names = true);

}  // namespace flash

#endif  // WZC_CONVERT_FILE_SYSTEM_POSIX_H_
