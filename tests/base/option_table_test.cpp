// The option-table parser of marvolen-cli and upssim: the words in order, the first problem
// found, and the two ways of reading (the CLI's "--name=VALUE" and arguments, upssim's words
// that must all be options).
#include "base/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace marvolen {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

const std::vector<OptionSpec> kTable = {
    {"--port", true}, {"--force"}, {"--password", true, "never as an argument"}, {"-v"}};

TEST(OptionTable, ReadsTheWordsInOrderAndStopsAtTheFirstProblem) {
  struct Case {
    std::vector<std::string> words;
    OptionRules rules;
    Pairs options;
    std::vector<std::string> arguments;
    OptionProblem problem;
    std::string problemName;
  };
  const OptionRules strict{false, false};
  const Case cases[] = {
      {{"a.kdx", "--port", "COM1", "--force", "--port=USB", "-v", "--", "--force", "-"},
       {},
       {{"--port", "COM1"}, {"--force", ""}, {"--port", "USB"}, {"-v", ""}},
       {"a.kdx", "--force", "-"},
       OptionProblem::None,
       ""},
      {{"--force", "--bogus=secret", "--port"}, {}, {{"--force", ""}}, {}, OptionProblem::Unknown,
       "--bogus"},
      {{"--password=abc"}, {}, {}, {}, OptionProblem::Refused, "--password"},
      {{"--force=yes"}, {}, {}, {}, OptionProblem::ValueNotTaken, "--force"},
      {{"--force", "--port"}, {}, {{"--force", ""}}, {}, OptionProblem::ValueMissing, "--port"},
      // Every word an option, "--name VALUE" only.
      {{"--port", "-x", "--port", "B"}, strict, {{"--port", "-x"}, {"--port", "B"}}, {},
       OptionProblem::None, ""},
      {{"-v", "file"}, strict, {{"-v", ""}}, {}, OptionProblem::Unknown, "file"},
      {{"--"}, strict, {}, {}, OptionProblem::Unknown, "--"},
      {{"--port=USB"}, strict, {}, {}, OptionProblem::Unknown, "--port=USB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    const OptionWords read = ParseOptionTable(c.words, kTable, c.rules);
    EXPECT_EQ(read.options, c.options);
    EXPECT_EQ(read.arguments, c.arguments);
    EXPECT_EQ(read.problem, c.problem);
    EXPECT_EQ(read.problemName, c.problemName);
  }
  EXPECT_STREQ(ParseOptionTable({"--password", "x"}, kTable).refusal, "never as an argument");
}

}  // namespace
}  // namespace marvolen
