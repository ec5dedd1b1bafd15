/*
 * Sorts a program's words into options, arguments and at most one problem, in a single pass in
 * which an option may also consume the word after it.
 */
#include "base/option_table.h"

namespace marvolen {

OptionWords ParseOptionTable(const std::vector<std::string>& words,
                             const std::vector<OptionSpec>& table, OptionRules rules) {
  OptionWords out;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (rules.arguments) {
      if (!optionsEnded && word == "--") {
        optionsEnded = true;
        continue;
      }
      if (optionsEnded || word.size() < 2 || word[0] != '-') {
        out.arguments.push_back(word);
        continue;
      }
    }
    // The first '=' splits the word, so "--name=a=b" gives the value "a=b". Without one, `equals`
    // is npos and substr keeps the whole word.
    const std::size_t equals = rules.inlineValues ? word.find('=') : std::string::npos;
    const std::string name = word.substr(0, equals);
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : table)
      if (name == o.name) option = &o;
    OptionProblem problem = OptionProblem::None;
    std::string value;
    if (!option) {
      problem = OptionProblem::Unknown;
    } else if (option->refusal) {
      // Tested before any value is read, so the word after a refused option is not consumed.
      problem = OptionProblem::Refused;
      out.refusal = option->refusal;
    } else if (!option->takesValue) {
      if (equals != std::string::npos) problem = OptionProblem::ValueNotTaken;
    } else if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      // The next word is taken whatever it looks like, even "--"; ++i keeps the loop from reading
      // it again.
      value = words[++i];
    } else {
      problem = OptionProblem::ValueMissing;
    }
    if (problem != OptionProblem::None) {
      out.problem = problem;
      out.problemName = name;
      return out;
    }
    out.options.emplace_back(name, std::move(value));
  }
  return out;
}

}  // namespace marvolen
