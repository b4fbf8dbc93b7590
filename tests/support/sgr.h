// The SGR (attribute) sequences in a terminal program's output, for tests
// of which attributes it sent.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace qwtest {

// The parameters of every SGR sequence in the bytes (an empty one as 0).
inline std::vector<int> SgrParams(const std::string& bytes) {
  std::vector<int> ps;
  for (std::size_t i = bytes.find("\x1b["); i != std::string::npos;
       i = bytes.find("\x1b[", i + 1)) {
    std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
    if (end == std::string::npos || bytes[end] != 'm') continue;
    std::string body = bytes.substr(i + 2, end - i - 2);
    std::size_t at = 0;
    do {
      std::size_t semi = body.find(';', at);
      if (semi == std::string::npos) semi = body.size();
      ps.push_back(std::atoi(body.substr(at, semi - at).c_str()));
      at = semi + 1;
    } while (at <= body.size());
  }
  return ps;
}

// An SGR parameter that sets a foreground or background colour.
inline bool IsColour(int p) {
  return (p >= 30 && p <= 38) || (p >= 40 && p <= 48) || (p >= 90 && p <= 97) ||
         (p >= 100 && p <= 107);
}

}  // namespace qwtest
