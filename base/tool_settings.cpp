/*
 * Locates, reads, edits and rewrites an INI settings file held in memory as a list of raw lines.
 * Load reads the text within a size limit, and Parse tags each line with its section and, for a
 * setting, its key. Get, Set and Remove search by those tags, and Format joins the line texts
 * again for Save. Values stay escaped in the line text: Set escapes and Get unescapes, so the two
 * escaping functions must change together. Edits reach the disk only through Save.
 */
#include "base/tool_settings.h"

#include "base/atomic_file.h"
#include "base/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <sstream>

namespace marvolen {
namespace {

// Strips '\r' too, so files with CRLF line ends parse the same. Text of blanks only gives "".
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Applied to the section argument of Get, Set and Remove, so that "" and "General" meet the same
// lines.
std::string SectionName(const std::string& section) {
  return section.empty() ? std::string("General") : section;
}

bool MakeFolders(const std::string& folder) {
  if (folder.empty()) return true;
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading '/': "/a/b" makes "/a", then "/a/b" when find returns
    // npos and substr takes the whole path. On failure errno is left for Save to report.
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string ToolSettingsPath() {
  const char* over = std::getenv("MARVOLEN_SETTINGS");
  if (over && *over) return over;
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as if it were unset.
  if (xdg && *xdg == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.config";
  }
  return base + "/Ardentel/Marvolen/marvolen.ini";
}

bool ShowHiddenCommandsSetting(const std::string& settingsPath) {
  IniFile ini;
  // A missing file loads as an empty set, so that case ends at the absent value below.
  if (!ini.Load(settingsPath)) return false;
  const std::optional<std::string> value = ini.Get("ui", "ShowHiddenCommands");
  if (!value) return false;
  // Get trims only outside quotes; a quoted " true " still has its blanks here.
  std::string v = Trim(*value);
  for (char& c : v)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return v == "true" || v == "1" || v == "yes" || v == "on";
}

namespace {

// Takes an unsigned char so that UTF-8 bytes from 0x80 up do not count as negative, and so as
// control characters.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsEdgeSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Valid only for a character that IsHexDigit accepts.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Encodes one code point in one to four bytes: 0x20AC takes the third branch and gives E2 82 AC.
// The caller caps `cp` at 0x10FFFF, the most the last branch is meant for.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | ((cp >> 18) & 0x07));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

// A value is written in quotes when it holds a character the reader would otherwise take as
// syntax (, ; = " \ #), a control character, or blanks at either end (the reader trims them).
// Inside the quotes, control characters are written as \n \t \r or \xHH; a hex digit that
// follows an \xHH escape is escaped too, as QSettings does, so a reader that takes every hex
// digit after \x reads the same value.
std::string IniEscapeValue(const std::string& value) {
  std::string v = value;
  // The reader drops one '@' of a leading pair, so "@x" is stored as "@@x". This precedes the
  // quoting, as the reader undoes it after unquoting.
  if (!v.empty() && v[0] == '@') v.insert(0, "@");
  bool quote = !v.empty() && (IsEdgeSpace(v.front()) || IsEdgeSpace(v.back()));
  for (char c : v)
    if (c == ',' || c == ';' || c == '=' || c == '"' || c == '\\' || c == '#' ||
        IsControl(static_cast<unsigned char>(c)))
      quote = true;
  if (!quote) return v;
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  bool afterHexEscape = false;
  for (char c : v) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Byte 0x01 followed by "ab" becomes \x01\x61\x62: each escaped digit sets the flag again, so
    // the next digit is escaped as well. Any other character ends the chain.
    const bool hexNext = afterHexEscape && IsHexDigit(c);
    afterHexEscape = false;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      default: break;
    }
    if (IsControl(u) || hexNext) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0x0F];
      afterHexEscape = true;
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

// Only quoted text is decoded; unquoted text keeps its backslashes. Anything after the closing
// quote is ignored, and a missing closing quote is accepted.
std::string IniUnescapeValue(const std::string& raw) {
  std::string t = Trim(raw);
  std::string out;
  if (!t.empty() && t[0] == '"') {
    for (std::size_t i = 1; i < t.size(); ++i) {
      char c = t[i];
      if (c == '"') break;
      if (c == '\\' && i + 1 < t.size()) {
        char n = t[++i];
        switch (n) {
          case 'n': out += '\n'; break;
          case 't': out += '\t'; break;
          case 'r': out += '\r'; break;
          case '0': out += '\0'; break;
          case 'a': out += '\a'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'v': out += '\v'; break;
          case 'x': {
            // Every hex digit that follows belongs to the escape (QSettings reads it so).
            unsigned long cp = 0;
            bool any = false;
            while (i + 1 < t.size() && IsHexDigit(t[i + 1])) {
              // Capping at every step keeps a long run of digits from overflowing `cp`.
              cp = std::min<unsigned long>((cp << 4) | static_cast<unsigned long>(HexValue(t[++i])),
                                           0x10FFFF);
              any = true;
            }
            if (!any) {
              out += 'x';
            } else if (cp <= 0xFF) {
              // Up to 0xFF the escape is one raw byte, which matches the bytewise \xHH that
              // IniEscapeValue writes; larger numbers become UTF-8.
              out += static_cast<char>(cp);
            } else {
              AppendUtf8(out, cp);
            }
            break;
          }
          // Covers \" and \\; an unknown escape simply loses its backslash.
          default: out += n; break;
        }
        continue;
      }
      out += c;
    }
  } else {
    out = t;
  }
  if (out.size() >= 2 && out[0] == '@' && out[1] == '@') out.erase(0, 1);
  return out;
}

std::string SettingsFileProblem(const std::string& path) {
  IniFile ini;
  std::string why;
  return ini.Load(path, &why) ? std::string() : why;
}

// A missing file counts as success so that a first Save can create it. After a false result no
// lines are held, so the caller must not Save over the file.
bool IniFile::Load(const std::string& path, std::string* error) {
  lines_.clear();
  problem_.clear();
  std::string text, why;
  switch (ReadBoundedFile(path, kSettingsFileMaxBytes, text, &why)) {
    case BoundedReadStatus::Missing: return true;
    case BoundedReadStatus::Failed:
      if (error) *error = why;
      return false;
    case BoundedReadStatus::Ok: break;
  }
  Parse(text);
  if (!problem_.empty()) {
    if (error) *error = "not a settings file: " + problem_;
    lines_.clear();
    return false;
  }
  return true;
}

void IniFile::Parse(const std::string& text) {
  lines_.clear();
  problem_.clear();
  if (text.find('\0') != std::string::npos) problem_ = "it holds a zero byte (not a text file)";
  std::string current = "General";
  std::size_t number = 0;
  std::size_t from = 0;
  // A final '\n' does not start another empty line. Text without one gains it in Format, which
  // ends every line.
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    Line line;
    line.text = text.substr(from, end - from);
    from = end + 1;
    ++number;
    const std::string t = Trim(line.text);
    if (!t.empty() && t[0] == '[' && t.back() == ']') {
      // t has at least two characters here, since '[' and ']' cannot be the same one; "[]" gives
      // General.
      current = Trim(t.substr(1, t.size() - 2));
      if (current.empty()) current = "General";
      line.header = true;
    } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
      const std::size_t eq = t.find('=');
      std::string key = eq == std::string::npos ? std::string() : Trim(t.substr(0, eq));
      if (key.empty()) {
        // Only the first problem is kept, and a zero byte found above takes precedence. Parsing
        // goes on, so every line is still held.
        if (problem_.empty())
          problem_ = "line " + std::to_string(number) +
                     " is not a setting, a [section] or a comment";
      } else {
        line.key = std::move(key);
      }
    }
    // Blank lines and comments get a section too, but their empty key keeps them from being taken
    // for settings.
    line.section = current;
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::Format() const {
  std::string out;
  for (const Line& line : lines_) out += line.text + "\n";
  return out;
}

bool IniFile::Save(const std::string& path, std::string* error) const {
  // A bare file name has no folder part, and MakeFolders accepts the empty string.
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  if (!MakeFolders(folder)) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  // The file holds password hashes: it stays readable by its owner only. A file found looser
  // (group or others may read it) is tightened by this write.
  const AtomicWriteOutcome written = WriteFileAtomically(path, Format(), AtomicWriteMode::ReplacePrivate);
  if (!written.ok()) {
    if (error) *error = written.detail;
    return false;
  }
  return true;
}

std::optional<std::string> IniFile::Get(const std::string& section, const std::string& key) const {
  const std::string name = SectionName(section);
  // Searched from the end so that the last duplicate wins, also when a section's header appears
  // twice. Names are compared with letter case.
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
    if (it->section != name || it->key != key) continue;
    const std::string t = Trim(it->text);
    // A line with a key has an '=', and the first one ends the key; later ones belong to the
    // value.
    return IniUnescapeValue(t.substr(t.find('=') + 1));
  }
  return std::nullopt;
}

void IniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
  const std::string name = SectionName(section);
  Line entry;
  // The key is written unescaped, so it must hold no '=' or line break. Replacing a line also
  // drops any spacing it had around '='.
  entry.text = key + "=" + IniEscapeValue(value);
  entry.section = name;
  entry.key = key;
  // The setting's own line when it has one (its last, which is the one read) ...
  for (auto it = lines_.rbegin(); it != lines_.rend(); ++it)
    if (it->section == name && it->key == key) {
      *it = std::move(entry);
      return;
    }
  // ... else after the last setting (or the header) of its section ...
  for (std::size_t i = lines_.size(); i-- > 0;)
    if (lines_[i].section == name && (lines_[i].header || !lines_[i].key.empty())) {
      // With "[ui]", "A=1" and a blank line at 0 to 2, the new line goes in at 2, ahead of the
      // blank that sets off the next section.
      lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(entry));
      return;
    }
  // ... else in a new section at the end, after a blank line.
  if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{"", lines_.back().section, "", false});
  lines_.push_back(Line{"[" + name + "]", name, "", true});
  lines_.push_back(std::move(entry));
}

// `key` must not be empty: headers, comments and blank lines hold an empty key and would match.
bool IniFile::Remove(const std::string& section, const std::string& key) {
  const std::string name = SectionName(section);
  const std::size_t before = lines_.size();
  // Every duplicate goes; erasing only the last would bring an earlier value back into effect.
  lines_.erase(std::remove_if(lines_.begin(), lines_.end(),
                              [&](const Line& l) { return l.section == name && l.key == key; }),
               lines_.end());
  return lines_.size() != before;
}

}  // namespace marvolen
