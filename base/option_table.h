// The command-line parser of marvolen-cli and upssim: each program lists its options in a table
// (name, whether it takes a value, a refusal text) and reads its words against that table. The
// programs turn the problem found into their own messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace marvolen {

// One option: "--port" with a value, "--force" without. An option with a `refusal` is
// recognised only to be refused with that text (e.g. a password given as an argument).
struct OptionSpec {
  const char* name;
  bool takesValue = false;
  const char* refusal = nullptr;
};

// How a program reads its words.
struct OptionRules {
  // "--name=VALUE" as well as "--name VALUE"; when false the whole word is the option's name.
  bool inlineValues = true;
  // Words that do not begin with '-' (and "-") are arguments, and "--" ends the options; when
  // false every word must be an option of the table.
  bool arguments = true;
};

enum class OptionProblem {
  None,
  Unknown,        // a word that is no option of the table
  Refused,        // an option with a refusal text
  ValueNotTaken,  // "--name=VALUE" for an option without a value
  ValueMissing,   // the last word is an option that needs a value
};

struct OptionWords {
  // The options in the order given, each with its value ("" for an option without one). An
  // option given twice is there twice.
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> arguments;
  OptionProblem problem = OptionProblem::None;
  // The option the problem is about, without its "=VALUE" part (which may be a secret), or the
  // unknown word.
  std::string problemName;
  const char* refusal = nullptr;  // the refusal text of a Refused option
};

// Reads `words` in order against `table` and stops at the first problem; what was read before
// it is kept, so a program can still act on the words in their order.
OptionWords ParseOptionTable(const std::vector<std::string>& words,
                             const std::vector<OptionSpec>& table, OptionRules rules = {});

}  // namespace marvolen
