#include "editor/validchar.h"

#include "console/keys.h"
#include "editor/state.h"

namespace qw {

namespace {

bool IsLetterOrDigit(unsigned c) {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A);
}

}  // namespace

int ValidChar() {
  unsigned low = static_cast<std::uint16_t>(Key) & 0xFF;
  if (IsLetterOrDigit(low)) return 1;
  // The punctuation table: the space bar and the punctuation keys, each by
  // its whole key word.
  std::uint16_t punctuation = PunctuationKeyWord(static_cast<unsigned char>(low));
  if (punctuation != 0 && punctuation == static_cast<std::uint16_t>(Key)) {
    Key = static_cast<std::int16_t>(low);
    return 1;
  }
  return 0;
}

}  // namespace qw
