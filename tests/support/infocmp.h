// Terminfo strings as `infocmp` writes them, for tests that compare with
// the terminfo database.
#pragma once

#include <string>

namespace qwtest {

// A terminfo string as infocmp writes it, to its bytes.
inline std::string InfocmpUnescape(const std::string& v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    // A caret or backslash that ends the string has nothing to act on, so the bound on i + 1 sends
    // it to the last branch, which copies it as it is.
    if (c == '^' && i + 1 < v.size()) {
      char n = v[++i];
      // The mask keeps five bits: ^[ is 0x5B & 0x1F = 0x1B, ESC. ^? needs its own case, as the
      // mask would turn it into 0x1F and not DEL.
      out.push_back(n == '?' ? '\x7f' : static_cast<char>(n & 0x1f));
    } else if (c == '\\' && i + 1 < v.size()) {
      char n = v[++i];
      switch (n) {
        case 'E':
        case 'e':
          out.push_back('\x1b');
          break;
        case 'n':
        case 'l':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 's':
          out.push_back(' ');
          break;
        default:
          if (n >= '0' && n <= '7') {
            int octal = 0, k = 0;
            for (; k < 3 && i < v.size() && v[i] >= '0' && v[i] <= '7'; ++k, ++i)
              octal = octal * 8 + (v[i] - '0');
            // The digit loop stops one past the last digit, so without this step back the outer
            // ++i would skip a character.
            --i;
            // Terminfo strings end at NUL, so a zero is carried as 0x80; \033 gives 27, ESC.
            out.push_back(octal == 0 ? '\x80' : static_cast<char>(octal));
          } else {
            out.push_back(n);  // \\ \, \: \^
          }
      }
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace qwtest
