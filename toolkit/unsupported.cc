/*
 * Turns a request the toolkit cannot serve into an Exception naming it.
 */
#include "toolkit/unsupported.h"

void NotSupported(const AnsiString& what) {
  throw Exception("not supported by this toolkit: " + what);
}
