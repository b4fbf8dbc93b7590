// The SGR (attribute) sequences in a terminal program's output, for tests
// of which attributes it sent, and the rendition they set, as a terminal
// keeps it.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace qwtest {

// The parameters of one SGR sequence, the bytes between "ESC [" and "m"
// (an empty one as 0, an empty sequence as the one 0).
inline std::vector<int> SgrParamList(const std::string& body) {
  std::vector<int> ps;
  std::size_t at = 0;
  do {
    std::size_t semi = body.find(';', at);
    if (semi == std::string::npos) semi = body.size();
    ps.push_back(std::atoi(body.substr(at, semi - at).c_str()));
    at = semi + 1;
  } while (at <= body.size());
  return ps;
}

// The parameters of every SGR sequence in the bytes (an empty one as 0).
inline std::vector<int> SgrParams(const std::string& bytes) {
  std::vector<int> ps;
  for (std::size_t i = bytes.find("\x1b["); i != std::string::npos;
       i = bytes.find("\x1b[", i + 1)) {
    std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    for (int p : SgrParamList(bytes.substr(i + 2, end - i - 2))) ps.push_back(p);
  }
  return ps;
}

// An SGR parameter that sets a foreground or background colour.
inline bool IsColour(int p) {
  return (p >= 30 && p <= 38) || (p >= 40 && p <= 48) || (p >= 90 && p <= 97) ||
         (p >= 100 && p <= 107);
}

// The forms of SGR parameters a pen takes besides 0 (everything back to
// the default) and the sixteen colours (30-37, 90-97 and 40-47, as palette
// indexes 0-15 and 0-7).
namespace sgr {
inline constexpr unsigned Bold = 1;      // 1 and 22
inline constexpr unsigned Blink = 2;     // 5 and 25
inline constexpr unsigned Reverse = 4;   // 7 and 27
inline constexpr unsigned Defaults = 8;  // 39 and 49: the default colours
inline constexpr unsigned Indexed = 16;  // 38;5;n and 48;5;n
inline constexpr unsigned Rgb = 32;      // 38;2;r;g;b and 48;2;r;g;b
}  // namespace sgr

// A 24-bit colour as a pen holds it, told apart from the palette's indexes.
inline constexpr int RgbColour = 1 << 24;
inline bool IsRgb(int colour) { return colour >= RgbColour; }
inline unsigned RgbOf(int colour) { return static_cast<unsigned>(colour - RgbColour); }

// The rendition: colours -1 (the terminal's default), a palette index, or
// RgbColour + 0xRRGGBB.
struct SgrPen {
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false;

  // One sequence's parameters applied, in the forms given (sgr:: bits);
  // returns the parameters it did not take, in their order.
  std::vector<int> Apply(const std::vector<int>& ps, unsigned forms) {
    std::vector<int> unknown;
    for (std::size_t i = 0; i < ps.size(); ++i) {
      int p = ps[i];
      if (p == 0) {
        fg = bg = -1;
        bold = blink = reverse = false;
      } else if (p >= 30 && p <= 37) {
        fg = p - 30;
      } else if (p >= 90 && p <= 97) {
        fg = p - 90 + 8;
      } else if (p >= 40 && p <= 47) {
        bg = p - 40;
      } else if ((forms & sgr::Bold) && (p == 1 || p == 22)) {
        bold = p == 1;
      } else if ((forms & sgr::Blink) && (p == 5 || p == 25)) {
        blink = p == 5;
      } else if ((forms & sgr::Reverse) && (p == 7 || p == 27)) {
        reverse = p == 7;
      } else if ((forms & sgr::Defaults) && (p == 39 || p == 49)) {
        (p == 39 ? fg : bg) = -1;
      } else if ((forms & sgr::Indexed) && (p == 38 || p == 48) && i + 2 < ps.size() &&
                 ps[i + 1] == 5) {
        (p == 38 ? fg : bg) = ps[i + 2];
        i += 2;
      } else if ((forms & sgr::Rgb) && (p == 38 || p == 48) && i + 4 < ps.size() &&
                 ps[i + 1] == 2) {
        (p == 38 ? fg : bg) = RgbColour + (ps[i + 2] << 16 | ps[i + 3] << 8 | ps[i + 4]);
        i += 4;
      } else {
        unknown.push_back(p);
      }
    }
    return unknown;
  }
};

}  // namespace qwtest
