// Writing a whole file so that it is never seen half written: the text goes into a temporary
// file in the target's folder, is flushed to disk and then renamed over the target, so a failed
// write leaves any existing file as it was. An existing file keeps its permission bits; a link
// is followed (the file it points to is replaced, not the link).
#pragma once

#include <string>
#include <string_view>

namespace marvolen {

enum class AtomicWriteMode {
  Replace,       // an existing file is replaced (after the user agreed to it)
  KeepExisting,  // an existing file is never replaced, not even one created meanwhile
  NewPrivate,    // as KeepExisting, and the new file is readable and writable by its owner only
  ReplacePrivate,  // as Replace, and the file is left readable and writable by its owner only
                   // (an existing file keeps no group or other bits)
};

enum class AtomicWriteResult {
  Ok,
  Failed,  // the file could not be created, written or put in place; detail says why
  Exists,  // KeepExisting and the file exists: nothing written
};

struct AtomicWriteOutcome {
  AtomicWriteResult result = AtomicWriteResult::Ok;
  std::string detail;  // system error text for Failed, else empty
  bool ok() const { return result == AtomicWriteResult::Ok; }
};

// Writes `content` to `path` (not empty) as described above.
AtomicWriteOutcome WriteFileAtomically(const std::string& path, std::string_view content,
                                       AtomicWriteMode mode = AtomicWriteMode::Replace);

// True when something of that name exists (a file, a folder, a link that resolves).
bool PathExists(const std::string& path);

}  // namespace marvolen
