// The rows of wav2flash's tables (cli/tables.cc) as the tests that run the
// program read them: the tables themselves, linked into the test program,
// so that a table of cases over the rows covers an option as soon as it has
// its row.
#ifndef WZC_CLI_TESTING_ROWS_H_
#define WZC_CLI_TESTING_ROWS_H_

#include <string>
#include <vector>

#include "cli/tables.h"

namespace wav2flash::testing {

// The option of `row` on a command line: "--voice", or with a value that
// its row takes, "--start 0.25" (as two arguments). Fails the test and
// gives only the name when no value of that kind is known here.
std::vector<std::string> ArgumentsOf(const Option& row);

// The options that `c` takes in a build that prepares recordings and that
// change only what preparing makes (Effect::kPreparedOnly), in the order of
// the table, each as ArgumentsOf gives it. Fails the test when there are
// none.
std::vector<std::vector<std::string>> PreparedOnlyOptions(CommandId c);

}  // namespace wav2flash::testing

#endif  // WZC_CLI_TESTING_ROWS_H_
