/*
 * Looks up numeric and string capabilities by name, never inserting absent ones.
 */
#include "term/termentry.h"

namespace qw {

int TermEntry::Number(const std::string& name) const {
  auto it = numbers.find(name);
  return it == numbers.end() ? -1 : it->second;
}

const std::string* TermEntry::String(const std::string& name) const {
  auto it = strings.find(name);
  // Points into the map, so it lasts only while that element does.
  return it == strings.end() ? nullptr : &it->second;
}

}  // namespace qw
