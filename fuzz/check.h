// A property check for the fuzz targets: a broken property is reported and
// ends the run like a crash, so libFuzzer keeps the input that broke it.
#ifndef WZC_FUZZ_CHECK_H_
#define WZC_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                             \
  do {                                                                    \
    if (!(condition)) {                                                   \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__,      \
                   __LINE__, #condition);                                 \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

#endif  // WZC_FUZZ_CHECK_H_
