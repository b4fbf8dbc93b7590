/*
 * Converts file names between the screen's single-byte characters and UTF-8 paths. The way back
 * puts '?' for whatever cannot be shown, so its result is for display and may not lead to the same
 * file.
 */
#include "files/names.h"

#include <string>

#include "console/cp437.h"
#include "rescue/rescue.h"

namespace qw {

namespace {

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

std::string NameToPath(const std::string& name) {
  std::string path;
  for (unsigned char b : name) {
    if (b < 0x80) {
      path.push_back(static_cast<char>(b));
    } else {
      AppendUtf8(path, Cp437ToUnicode(b));
    }
  }
  return path;
}

std::string PathToName(const std::string& path) {
  std::string name;
  for (std::size_t at = 0; at < path.size();) {
    Utf8Char c = DecodeUtf8(path, at);
    int byte = c.len == 0 || IsControl(c.cp) ? -1 : UnicodeToCp437(c.cp);
    name.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    // A byte that does not decode has length 0 and must still be stepped over, or the loop would
    // never end.
    at += c.len == 0 ? 1 : c.len;
  }
  return name;
}

std::string PrintableName(const std::string& path) {
  // Never longer than the path: a character is kept or becomes one '?'.
  std::string out(path.size() + 1, '\0');
  rescue::Printable(path.c_str(), out.data(), out.size());
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

}  // namespace qw
