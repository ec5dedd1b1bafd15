// The tool's settings file: one INI file shared by the program and the command-line tool
// (access-level password hashes, COM port mapping, password-encoding constants).
//
// The file follows the layout Qt's QSettings writes in IniFormat, so either side can read what
// the other wrote: "[Section]" headers, "key=value" lines, keys outside any section in
// "[General]", values holding , ; = " or \ written in double quotes with \" and \\ escapes, a
// value starting with '@' written as "@@...". Lines starting with ';' or '#' are comments.
// Changing a setting keeps every other line of the file as it was (comments, settings of other
// programs). Saving rewrites the whole file through a temporary file and a rename, so a failed
// save leaves the old file intact; the file is readable by its owner only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marvolen {

// Path of the settings file: $MARVOLEN_SETTINGS when set and not empty, otherwise
// "marvolen.ini" in the user's configuration folder of the program
// ($XDG_CONFIG_HOME/Ardentel/Marvolen/, ~/.config/Ardentel/Marvolen/ without XDG_CONFIG_HOME).
std::string ToolSettingsPath();

// "[ui] ShowHiddenCommands": true when the settings file asks the main window to place the
// actions its shipped layout leaves out of the menus and the toolbar (true, 1, yes or on,
// letter case ignored). False when the key, the file or the folder is missing.
bool ShowHiddenCommandsSetting(const std::string& settingsPath);
// The largest settings file read: a real one holds a few hundred bytes.
constexpr std::size_t kSettingsFileMaxBytes = 64 * 1024;

// Why the settings file at path cannot be used ("" when it can, or when there is none): not a
// regular file, too large, unreadable. For front ends that report it instead of running on
// defaults silently.
std::string SettingsFileProblem(const std::string& path);

class IniFile {
 public:
  // Reads a file (without blocking, regular files only, at most kSettingsFileMaxBytes). A
  // missing file gives an empty set and success. A file that cannot be read, or that is not a
  // settings file (a line that is neither blank, a comment, a "[section]" nor a "key=value"
  // setting; a zero byte), gives false and the reason, so that it is reported and never
  // rewritten.
  bool Load(const std::string& path, std::string* error = nullptr);
  // Parses an INI text (replacing what was held). Lines it does not understand are kept as
  // they are and named by ParseProblem().
  void Parse(const std::string& text);
  // Why the parsed text is not a settings file ("line 3 is not a setting, a [section] or a
  // comment"); empty when it is one.
  const std::string& ParseProblem() const { return problem_; }
  // The file text: the lines read, in their order, comments and unknown settings included, with
  // the changes made since; new settings after the last one of their section, new sections at
  // the end.
  std::string Format() const;
  // Writes the file atomically (a temporary file beside it, then a rename; temporary files that
  // a killed save left behind are removed), creating its folder when needed. The file is
  // readable by its owner only.
  bool Save(const std::string& path, std::string* error = nullptr) const;

  // Section "" means "General". A key given twice in a section reads as its last value.
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  void Set(const std::string& section, const std::string& key, const std::string& value);
  bool Remove(const std::string& section, const std::string& key);

 private:
  // One line of the file, as it stands there (without its line end).
  struct Line {
    std::string text;
    std::string section;  // the section it belongs to ("General" before any header)
    std::string key;      // a setting's key; empty for other lines
    bool header = false;
  };
  std::vector<Line> lines_;
  std::string problem_;
};

// Value escaping of the file, exposed for tests.
std::string IniEscapeValue(const std::string& value);
std::string IniUnescapeValue(const std::string& raw);

}  // namespace marvolen
