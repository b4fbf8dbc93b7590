// The terminal-input decoder on arbitrary bytes: it never crashes, every key
// word it gives is one the keyboard can produce, and the bytes give the same
// key words however they are split across reads. The clock stands still, so
// a lone ESC never times out between reads; the pending input is resolved
// once at the end.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "console/keys.h"
#include "term/keydecode.h"

namespace {

void Fail(const char* what, std::uint16_t key) {
  std::fprintf(stderr, "key decoder fuzzer: %s (%04X)\n", what, key);
  std::abort();
}

// Sequences a terminal description lists for xterm-256color, as the tty
// layer hands them on.
void AddTerminfo(qw::KeyDecoder& d) {
  d.AddSequence("\x1bOP", qw::kw::F1);
  d.AddSequence("\x1bOQ", qw::kw::F2);
  d.AddSequence("\x1b[2~", qw::kw::Insert);
  d.AddSequence("\x1b[3~", qw::kw::Del);
  d.AddSequence("\x1bOH", qw::kw::Home);
  d.AddSequence("\x1bOF", qw::kw::End);
  d.AddSequence("\x1b[21~", qw::kw::F10);
}

// A fresh decoder with the terminal's sequences, made once and copied for
// every decode (adding the sequences was a tenth of the time); `asked`: as
// after the start-up queries.
const qw::KeyDecoder& Fresh(bool asked) {
  static const qw::KeyDecoder* const fresh = [] {
    auto* d = new qw::KeyDecoder[2]{qw::KeyDecoder([] { return std::int64_t{1000}; }),
                                    qw::KeyDecoder([] { return std::int64_t{1000}; })};
    AddTerminfo(d[0]);
    AddTerminfo(d[1]);
    d[1].ExpectVersionReply();
    return d;
  }();
  return fresh[asked ? 1 : 0];
}

std::vector<std::uint16_t> Decode(const std::uint8_t* data, std::size_t size, std::uint32_t split,
                                  bool asked) {
  qw::KeyDecoder d = Fresh(asked);
  std::vector<std::uint16_t> out;
  std::size_t at = 0;
  while (at < size) {
    std::size_t len = size - at;
    if (split != 0) {
      // A small generator picks the piece sizes: 1 to 8 bytes.
      split = split * 1103515245u + 12345u;
      len = std::min<std::size_t>(len, 1 + (split >> 16) % 8);
    }
    d.Feed(data + at, len, out);
    at += len;
  }
  d.Timeout(out);
  if (d.Pending()) Fail("input still pending after the timeout", 0);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fresh(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  std::uint32_t seed = (std::uint32_t{data[0]} << 8 | data[1]) | 1;
  // Half the inputs are read as if the terminal had been asked its version.
  bool asked = (data[0] & 0x80) != 0;
  data += 2;
  size -= 2;
  std::vector<std::uint16_t> whole = Decode(data, size, 0, asked);
  for (std::uint16_t key : whole)
    if (!qw::IsProducibleKeyWord(key)) Fail("a key word the keyboard cannot produce", key);
  if (Decode(data, size, seed, asked) != whole) Fail("split input decodes differently", 0);
  // One byte at a time.
  qw::KeyDecoder d = Fresh(asked);
  std::vector<std::uint16_t> bytewise;
  for (std::size_t n = 0; n < size; ++n) d.Feed(data + n, 1, bytewise);
  d.Timeout(bytewise);
  if (bytewise != whole) Fail("byte-by-byte input decodes differently", 0);
  return 0;
}
