#include "cli/testing/rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "cli/commands.h"

namespace wav2flash {

// The handlers that the rows of the commands name. The tests run the
// program itself and never these.
int Convert(const Options&) { std::abort(); }
int Info(const Options&) { std::abort(); }
int Decode(const Options&) { std::abort(); }
int Verify(const Options&) { std::abort(); }
int Fit(const Options&) { std::abort(); }
int Prepare(const Options&) { std::abort(); }
int Play(const Options&) { std::abort(); }
int WriteToChip(const Options&) { std::abort(); }
int ReadFromChip(const Options&) { std::abort(); }
int VerifyChip(const Options&) { std::abort(); }

namespace testing {

std::vector<std::string> ArgumentsOf(const Option& row) {
  const std::string name = std::string("--") + row.name;
  if (row.value == nullptr) return {name};
  // A value of each kind that the rows take, one that changes what is made.
  static const std::map<std::string, std::string> kValues = {
      {"SECONDS", "0.25"}, {"HZ", "11025"}, {"SIZE", "8M"}};
  const auto found = kValues.find(row.value);
  if (found == kValues.end()) {
    ADD_FAILURE() << "no value of " << row.value << " for " << name
                  << " in cli/testing/rows.cc";
    return {name};
  }
  return {name, found->second};
}

std::vector<std::vector<std::string>> PreparedOnlyOptions(CommandId c) {
  std::vector<std::vector<std::string>> options;
  for (const Option& option : OptionTable()) {
    if (option.effect == Effect::kPreparedOnly &&
        (TakenBy(option, true) & c) != 0) {
      options.push_back(ArgumentsOf(option));
    }
  }
  EXPECT_FALSE(options.empty());
  return options;
}

}  // namespace testing
}  // namespace wav2flash
