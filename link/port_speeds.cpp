/*
 * Keeps a short list of device paths and speed indexes in a text file, most recent first. Nothing
 * is cached: Recall and Remember both read the file anew, and Remember writes the whole list back
 * when it changes. The speed is stored as a baud rate but handled as an index, so IndexOfBaud must
 * stay in step with BaudOfIndex.
 */
#include "link/port_speeds.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/bounded_file.h"
#include "base/debug_log.h"
#include "link/serial_link.h"

namespace marvolen {
namespace {

// Far more than kPortSpeedEntries lines of real device paths take.
constexpr std::size_t kPortSpeedsMaxBytes = 64 * 1024;

using Entry = std::pair<std::string, int>;

std::optional<int> IndexOfBaud(const std::string& text) {
  if (text == "1200") return 0;
  if (text == "9600") return 1;
  if (text == "19200") return 2;
  return std::nullopt;
}

// A line break in the path would split its entry in two. The length 3 is needed because the string
// would otherwise end before its NUL.
bool UsableKey(const std::string& device) {
  return !device.empty() && device.front() == '/' &&
         device.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

std::vector<Entry> ReadEntries(const std::string& path) {
  std::vector<Entry> entries;
  std::string text;
  if (ReadBoundedFile(path, kPortSpeedsMaxBytes, text) != BoundedReadStatus::Ok) return entries;
  std::size_t start = 0;
  while (start < text.size() && entries.size() < kPortSpeedEntries) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // Splitting at the last space keeps paths that contain spaces whole.
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    const std::string device = line.substr(0, space);
    const std::optional<int> index = IndexOfBaud(line.substr(space + 1));
    if (!index || !UsableKey(device)) continue;
    // The first line for a device wins, being the most recent one.
    bool seen = false;
    for (const Entry& e : entries) seen = seen || e.first == device;
    if (!seen) entries.emplace_back(device, *index);
  }
  return entries;
}

}  // namespace

std::string PortSpeeds::DefaultPath() {
  if (DataFolder().empty()) InitProcessFolders();
  return DataFolder() + kPortSpeedsFileName;
}

std::optional<int> PortSpeeds::Recall(const std::string& device) const {
  for (const Entry& e : ReadEntries(path_))
    if (e.first == device) return e.second;
  return std::nullopt;
}

bool PortSpeeds::Remember(const std::string& device, int baudIndex) {
  if (!UsableKey(device) || baudIndex < 0 || baudIndex > 2) return false;
  std::vector<Entry> entries = ReadEntries(path_);
  // Only an unchanged front entry skips the write; the same speed found further down still moves
  // to the front.
  if (!entries.empty() && entries.front() == Entry(device, baudIndex)) return true;
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (it->first == device) {
      entries.erase(it);
      break;
    }
  entries.insert(entries.begin(), Entry(device, baudIndex));
  // A new device on a full list makes 33 entries, and the oldest one drops off.
  if (entries.size() > kPortSpeedEntries) entries.resize(kPortSpeedEntries);
  std::string text;
  for (const Entry& e : entries) text += e.first + " " + std::to_string(BaudOfIndex(e.second)) + "\n";

  // The folder, as the other files of the data folder get it.
  const std::size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    const std::string folder = path_.substr(0, slash);
    // Creates each level in turn: for "/a/b" first "/a", then "/a/b". Results are ignored because
    // a level usually exists already; a folder that is really missing makes the write below fail.
    for (std::size_t i = 1; i <= folder.size(); ++i)
      if (i == folder.size() || folder[i] == '/') ::mkdir(folder.substr(0, i).c_str(), 0700);
  }
  const AtomicWriteOutcome written = WriteFileAtomically(path_, text, AtomicWriteMode::ReplacePrivate);
  if (!written.ok())
    DebugLogF("Cannot remember the port speed in %s: %s\n", path_.c_str(), written.detail.c_str());
  return written.ok();
}

}  // namespace marvolen
