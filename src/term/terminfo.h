// A terminal's compiled terminfo description, read without the terminfo
// library: where its file is, and the capabilities this program uses from
// it. Pure: the files are read through a function the caller gives.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "term/termentry.h"

namespace qw {

// Where descriptions are looked for besides the system's directories: the
// environment's part, nullptr for a variable that is not set.
struct TerminfoPlaces {
  const char* terminfo = nullptr;      // TERMINFO: one directory, tried first
  const char* home = nullptr;          // HOME: its .terminfo next
  const char* terminfoDirs = nullptr;  // TERMINFO_DIRS: a colon-separated list
};

// The system's directories, tried last and in this order; the first is the
// one an empty element of TERMINFO_DIRS stands for. nullptr ends the list.
extern const char* const TerminfoSystemDirs[];

// A name that can be looked up: not empty, not "." or "..", no '/' (it could
// reach outside the directories) and no ':' (the lists' separator).
bool TerminfoNameAllowed(std::string_view name);

// The files that may hold the name's description, in the order they are
// tried: each directory with the name under its first character (x/xterm),
// then under that character's two hex digits (78/xterm). Empty for a name
// that is not allowed.
std::vector<std::string> TerminfoCandidates(std::string_view name, const TerminfoPlaces& places);

// The capabilities read from a description: their terminfo names, kinds and
// places in the standard tables (-1 for one that only the extended section
// holds, found there by its name).
enum class TerminfoKind : unsigned char { Flag, Number, String };
struct TerminfoCap {
  const char* name;
  TerminfoKind kind;
  int index;
};
extern const TerminfoCap TerminfoCaps[];
extern const std::size_t TerminfoCapCount;

// One compiled description (the file's bytes, either magic): false when the
// bytes are not one (wrong magic, a size that does not fit, cut short).
// Otherwise the entry holds those of TerminfoCaps that the description has
// (absent and cancelled ones left out) with `known` set, and names (when
// given) the description's names line.
bool ParseTerminfo(std::string_view file, TermEntry& entry, std::string* names = nullptr);

enum class TerminfoStatus : unsigned char {
  Found,
  NotFound,    // no candidate file could be read
  Unreadable,  // a file is there, but none holds a description
  BadName,     // the name is not allowed
};

// A file's bytes; false when it cannot be read.
using TerminfoReader = std::function<bool(const std::string& path, std::string& bytes)>;

// The name's description: the first candidate that is read and parsed (its
// path into `path` when given). The entry is left empty (not known) unless
// it is found.
TerminfoStatus FindTerminfo(std::string_view name, const TerminfoPlaces& places,
                            const TerminfoReader& read, TermEntry& entry,
                            std::string* path = nullptr);

// The largest description read (the terminfo library's own limit).
inline constexpr std::size_t TerminfoMaxSize = 32768;

}  // namespace qw
