// "completion bash": the bash completion script of marvolen-cli, written from the command table
// itself, so that it offers exactly the commands and options the program has. The build writes it
// into the package (/usr/share/bash-completion/completions/marvolen-cli).
//
// What it takes from each command: its subcommand words and positional arguments from the
// synopsis ("reset events|data|counters|timers|all", "FILE.kdx"), its options from the synopsis
// and from the option lines of its help ("  --port PORT   ..."), and the kind of value an option
// takes from its placeholder: PORT completes COM1..COM8, USB and the ports `ports --names` finds
// at completion time; FILE any file; FILE.kdx configuration files; "0|1|2" those words.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_common.h"

namespace marvolen::cli {
namespace {

int RunCompletion(const std::vector<std::string>& args);

const Command kCompletion = {
    "completion", "completion bash",
    "print the bash completion script of this program",
    "Prints the bash completion script of marvolen-cli: its commands, their options, the\n"
    "values of --port (COM1 to COM8, USB and the serial ports the \"ports\" command finds) and\n"
    "configuration files (.kdx) as arguments. The package installs it; without the package,\n"
    "load it into the running shell with\n"
    "\n"
    "  source <(marvolen-cli completion bash)",
    RunCompletion};

// How a value or an argument is completed.
enum class ValueKind { None, Port, File, Kdx, Words };

struct Value {
  ValueKind kind = ValueKind::None;
  std::vector<std::string> words;  // for Words
};

struct CommandCompletion {
  std::vector<std::string> words;          // first argument: "events", "data", ...
  std::map<std::string, Value> options;    // option -> its value (None: takes no value... or an
                                           // uncompletable one, see takesValue)
  std::set<std::string> takesValue;        // options followed by a value
  Value arguments;                          // the positional arguments
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string Strip(std::string text, const char* characters) {
  const std::size_t first = text.find_first_not_of(characters);
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(characters);
  return text.substr(first, last - first + 1);
}

bool IsWordList(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '|' || c == '-'))
      return false;
  return text[0] != '-';
}

// The value a placeholder stands for: "PORT", "FILE", "FILE.kdx", "0|1|2", "N".
Value ValueOf(const std::string& placeholder) {
  Value value;
  if (placeholder.find(".kdx") != std::string::npos) {
    value.kind = ValueKind::Kdx;
  } else if (placeholder == "PORT") {
    value.kind = ValueKind::Port;
  } else if (placeholder == "FILE") {
    value.kind = ValueKind::File;
  } else if (IsWordList(placeholder)) {
    value.kind = ValueKind::Words;
    value.words = Split(placeholder, '|');
  }
  return value;
}

void AddOption(CommandCompletion& out, const std::string& name, const std::string& placeholder) {
  if (placeholder.empty()) {
    out.options.emplace(name, Value{});
    return;
  }
  // The synopsis's value ("0|1|2") says more than the help's placeholder ("N"): the first wins.
  if (out.takesValue.count(name) && out.options[name].kind != ValueKind::None) return;
  out.options[name] = ValueOf(placeholder);
  out.takesValue.insert(name);
}

CommandCompletion Describe(const Command& command) {
  CommandCompletion out;
  // The synopsis: "new [--series 0|1|2] [--force] FILE.kdx",
  // "charge start --voltage V --current PCT --hours H | stop | status [...]".
  std::vector<std::string> tokens = Split(command.synopsis, ' ');
  bool alternativeStart = true;  // at the first word of an alternative form
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& token = tokens[i];
    const std::string bare = Strip(token, "[]");
    if (token == "|") {
      alternativeStart = true;
      continue;
    }
    if (bare == command.name || bare == "..." || bare.empty()) continue;
    // "--months N|--off": the options of a value's alternatives.
    std::vector<std::string> pieces = Split(bare, '|');
    if (bare.rfind("--", 0) == 0 || (pieces.size() > 1 && pieces.back().rfind("--", 0) == 0)) {
      for (const std::string& piece : pieces) {
        if (piece.rfind("--", 0) != 0) continue;
        std::string placeholder;
        // A value follows unless the option's bracket closes or another option comes.
        if (token.back() != ']' && i + 1 < tokens.size()) {
          const std::string& next = tokens[i + 1];
          if (next != "|" && next[0] != '[' && next[0] != '-') {
            std::vector<std::string> values;
            for (const std::string& v : Split(Strip(next, "[]"), '|'))
              if (v.rfind("--", 0) != 0) values.push_back(v);
              else AddOption(out, v, {});
            std::string joined;
            for (const std::string& v : values) joined += (joined.empty() ? "" : "|") + v;
            placeholder = joined;
            ++i;
          }
        }
        AddOption(out, piece, placeholder);
      }
      alternativeStart = false;
      continue;
    }
    if (alternativeStart && IsWordList(bare)) {
      for (const std::string& word : pieces) out.words.push_back(word);
    } else if (out.arguments.kind == ValueKind::None) {
      out.arguments = ValueOf(bare);
    }
    alternativeStart = false;
  }
  // The help's option lines: "  --port PORT        USB, COM1 ...", "  --new-password-stdin".
  std::istringstream help(command.help ? command.help : "");
  std::string line;
  while (std::getline(help, line)) {
    if (line.rfind("  --", 0) != 0) continue;
    std::istringstream words(line);
    std::string name, placeholder;
    words >> name >> placeholder;
    if (!placeholder.empty() && !std::isupper(static_cast<unsigned char>(placeholder[0])))
      placeholder.clear();
    AddOption(out, name, placeholder);
  }
  out.options.emplace("--help", Value{});
  return out;
}

// A bash word list in single quotes (the words are the program's own: no quote inside).
std::string Quoted(const std::vector<std::string>& words) {
  std::string text = "'";
  for (const std::string& w : words) text += (text.size() > 1 ? " " : "") + w;
  return text + "'";
}

// The bash statement that completes a value of this kind.
std::string Completer(const Value& value) {
  switch (value.kind) {
    case ValueKind::Port: return "_marvolen_cli_ports";
    case ValueKind::File: return "_marvolen_cli_files";
    case ValueKind::Kdx: return "_marvolen_cli_files kdx";
    case ValueKind::Words: return "_marvolen_cli_add " + Quoted(value.words);
    case ValueKind::None: return ":";
  }
  return ":";
}

// The script's fixed part: helpers and the dispatch around the per-command cases.
constexpr const char* kHead = R"(# bash completion for marvolen-cli, written by "marvolen-cli completion bash" from the
# program's command table.

# Adds the words of $1 (separated by blanks) that start with $cur. The words are matched as
# text, never expanded.
_marvolen_cli_add() {
  local word
  for word in $1; do
    [[ $word == "$cur"* ]] && COMPREPLY+=("$word")
  done
}

# --port: COM1..COM8, USB and the ports the program finds now ("ports --names", one a line);
# when that fails the fixed names are offered alone.
_marvolen_cli_ports() {
  _marvolen_cli_add 'USB COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8'
  local names name
  names=$(timeout 3 "${COMP_WORDS[0]}" ports --names 2>/dev/null) || names=
  while IFS= read -r name; do
    [[ -n $name && $name == "$cur"* ]] && COMPREPLY+=("$name")
  done <<< "$names"
  compopt -o filenames 2>/dev/null
}

# File arguments; with "kdx" only configuration files (and folders to reach them).
_marvolen_cli_files() {
  local -a found
  if [[ ${1-} == kdx ]]; then
    mapfile -t found < <(compgen -d -- "$cur"; compgen -f -X '!*.[kK][dD][xX]' -- "$cur")
  else
    mapfile -t found < <(compgen -f -- "$cur")
  fi
  COMPREPLY+=("${found[@]}")
  compopt -o filenames 2>/dev/null
}

_marvolen_cli() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}
  # "--port=VALUE": bash splits the word at "=".
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  fi
  if (( COMP_CWORD == 1 )); then
    _marvolen_cli_add )";

constexpr const char* kMiddle = R"(
    return
  fi
  local words= options= arguments=:
  case ${COMP_WORDS[1]} in
)";

constexpr const char* kTail = R"(    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    _marvolen_cli_add "$options"
  elif (( COMP_CWORD == 2 )) && [[ -n $words ]]; then
    _marvolen_cli_add "$words"
  else
    $arguments
  fi
}

complete -F _marvolen_cli marvolen-cli
)";

std::string Script() {
  std::string out = kHead;
  std::vector<std::string> names;
  for (const Command& c : AllCommands()) names.push_back(c.name);
  names.push_back("--help");
  out += Quoted(names);
  out += kMiddle;
  for (const Command& c : AllCommands()) {
    const CommandCompletion d = Describe(c);
    std::vector<std::string> options;
    for (const auto& [name, value] : d.options) options.push_back(name);
    out += "    " + std::string(c.name) + ")\n";
    // The value after an option: completed by its kind, or left alone (a number, a date).
    std::string values;
    for (const std::string& name : d.takesValue)
      values += "        " + name + ") " + Completer(d.options.at(name)) + "; return ;;\n";
    if (!values.empty()) out += "      case $prev in\n" + values + "      esac\n";
    out += "      words=" + Quoted(d.words) + " options=" + Quoted(options) +
           " arguments=" + Quoted({Completer(d.arguments)}) + " ;;\n";
  }
  out += kTail;
  return out;
}

int RunCompletion(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0] != "bash")
    return UsageError(kCompletion, "the only shell is bash: completion bash");
  std::fputs(Script().c_str(), stdout);
  return kExitOk;
}

}  // namespace

const std::vector<Command>& CompletionCommands() {
  static const std::vector<Command> commands = {kCompletion};
  return commands;
}

}  // namespace marvolen::cli
