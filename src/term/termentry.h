// A terminal's description, as its terminfo entry gives it.
#pragma once

#include <map>
#include <set>
#include <string>

namespace qw {

// A terminal description as terminfo holds it: boolean, numeric and string
// capabilities by their terminfo names (strings as the bytes to send, delay
// padding `$<..>` included).
struct TermEntry {
  bool known = false;  // terminfo has an entry for the name
  std::set<std::string> flags;
  std::map<std::string, int> numbers;
  std::map<std::string, std::string> strings;

  bool Flag(const std::string& name) const { return flags.count(name) != 0; }
  int Number(const std::string& name) const;                 // -1 when absent
  const std::string* String(const std::string& name) const;  // nullptr when absent
};

}  // namespace qw
