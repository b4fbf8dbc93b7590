/*
 * Converts file names between code page 437 bytes and UTF-8, one character at a time. PathToName
 * and PrintableName walk the path alike: NextUtf8 decodes at an index and reports a length, and a
 * length of 0 makes them emit one '?' and step a single byte, so the scan moves on past bad input.
 * NameToPath needs no decoding, since each of its input bytes is a whole character.
 */
#include "files/names.h"

#include "console/cp437.h"

namespace qw {

namespace {

// The UTF-8 character starting at s[at]: its code point and length, or a
// length of 0 when the bytes there are not one (a stray continuation byte,
// a cut-short or overlong sequence, a surrogate, beyond U+10FFFF).
char32_t NextUtf8(const std::string& s, std::size_t at, std::size_t& len) {
  unsigned char b = static_cast<unsigned char>(s[at]);
  len = 0;
  if (b < 0x80) {
    len = 1;
    return b;
  }
  std::size_t n;
  char32_t cp, min;
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; k++) {
    unsigned char c = static_cast<unsigned char>(s[at + k]);
    if ((c & 0xC0) != 0x80) return 0;
    // E2 82 AC gives 0x02, then 0x82, then 0x20AC.
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  len = n;
  return cp;
}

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
    std::size_t len;
    char32_t cp = NextUtf8(path, at, len);
    int byte = len == 0 || IsControl(cp) ? -1 : UnicodeToCp437(cp);
    // One byte per character, so LoadStartFile can cut the result by characters.
    name.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    at += len == 0 ? 1 : len;
  }
  return name;
}

std::string PrintableName(const std::string& path) {
  std::string out;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t len;
    char32_t cp = NextUtf8(path, at, len);
    if (len == 0 || IsControl(cp)) {
      out.push_back('?');
      at += len == 0 ? 1 : len;
    } else {
      out.append(path, at, len);
      at += len;
    }
  }
  return out;
}

}  // namespace qw
