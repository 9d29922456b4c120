// Inside the toolkit only: the error for what the toolkit does not offer.
#ifndef WZC_TOOLKIT_UNSUPPORTED_H_
#define WZC_TOOLKIT_UNSUPPORTED_H_

#include "toolkit/system.h"

// Throws an Exception "not supported by this toolkit: <what>".
[[noreturn]] void NotSupported(const AnsiString& what);

#endif  // WZC_TOOLKIT_UNSUPPORTED_H_
