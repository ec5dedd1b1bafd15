// Reading the files the tools are given (configuration files, the settings file) safely: the
// file is opened without blocking, so a FIFO or a device never stalls the program; only a
// regular file is read; and it is read up to a size bound fitting its kind, so /dev/zero or a
// huge file never eats the memory. Targets of a write are checked the same way before any work
// is done for them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace marvolen {

enum class BoundedReadStatus {
  Ok,
  Missing,  // no file of that name (ENOENT)
  Failed,   // anything else; the reason says why
};

// Reads the whole file into text. Refuses (Failed, reason set) a path that is not a regular
// file ("is a directory", "is a FIFO", ...), a file larger than maxBytes, and a file that cannot
// be opened or read (the system's error text). Never blocks on opening. With prefixOnly a
// larger file is not refused: its first maxBytes are read (for readers that never look further).
BoundedReadStatus ReadBoundedFile(const std::string& path, std::size_t maxBytes, std::string& text,
                                  std::string* reason = nullptr, bool prefixOnly = false);

// Why a path cannot be written as a new or replaced regular file, checked without writing
// anything: an existing target must be a regular file (links followed), its folder must exist,
// be a folder and be writable. Empty when the write may go ahead.
std::string WriteTargetProblem(const std::string& path);

// Why a path cannot be written in place as a file that grows line by line (a record or CSV
// file), checked without creating anything: an existing target must be a regular file that may
// be written (links followed); for a new one the folder must exist, be a folder and take new
// files. Empty when the file may be opened.
std::string StreamTargetProblem(const std::string& path);

// The kind of a file that is not a regular file, in words ("a directory", "a FIFO", ...).
std::string FileKindText(unsigned mode);

}  // namespace marvolen
