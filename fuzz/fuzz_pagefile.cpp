// Page files of any bytes: the decoder against a plain model of a DOS text
// stream, read whole and in pieces; and, for a fixed share of the inputs
// (qwfuzz::ThroughFiles), Load on a file holding the bytes and Save of a
// text area holding them, which must write exactly the encoded page and
// leave the screen as it was.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/loop.h"
#include "console/console.h"
#include "editor/state.h"
#include "files/files.h"
#include "files/pagecodec.h"
#include "headless/headless.h"
#include "scratch.h"
#include "screen/frame.h"

namespace {

// Every buffer an input uses, made once: an allocation per input costs more
// than the checks. Each has exactly the bytes its writer may write, on the
// heap, so AddressSanitizer sees any stray store past it.
struct Buffers {
  unsigned char* page = new unsigned char[qw::PageFileBytes];    // decoded whole
  unsigned char* pieces = new unsigned char[qw::PageFileBytes];  // decoded in pieces
  unsigned char* want = new unsigned char[qw::PageFileBytes];    // the model of the input
  unsigned char* src = new unsigned char[qw::PageFileBytes];     // a page made of the input
  unsigned char* srcModel = new unsigned char[qw::PageFileBytes];
  unsigned char* file = new unsigned char[qw::PageFileMaxBytes];  // src encoded
  unsigned char* fileModel = new unsigned char[qw::PageFileBytes];
};
Buffers& Buf() {
  static Buffers& b = *new Buffers;
  return b;
}

// What a DOS text-mode reader makes of the bytes: 0x0D dropped, 0x1A ends
// the data, at most one page file's worth taken. Returns the length. (The
// runs between the 0x0D bytes are found with memchr and copied whole: a
// byte-by-byte loop was half of this fuzzer's time.)
int Model(const std::uint8_t* data, std::size_t size, unsigned char* out) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0x1A, size));
  if (!end) end = data + size;
  constexpr auto room = static_cast<std::size_t>(qw::PageFileBytes);
  std::size_t taken = 0;
  for (const std::uint8_t* p = data; p < end && taken < room;) {
    const auto* cr =
        static_cast<const std::uint8_t*>(std::memchr(p, 0x0D, static_cast<std::size_t>(end - p)));
    if (!cr) cr = end;
    std::size_t run = std::min(static_cast<std::size_t>(cr - p), room - taken);
    std::memcpy(out + taken, p, run);
    taken += run;
    if (cr == end) break;
    p = cr + 1;
  }
  return static_cast<int>(taken);
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "page file fuzzer: %s\n", what);
    std::abort();
  }
}

constexpr unsigned char Old = 0xEE;  // what the page held before
const unsigned char* Olds() {
  static const unsigned char* olds = [] {
    auto* o = new unsigned char[qw::PageFileBytes];
    std::memset(o, Old, qw::PageFileBytes);
    return o;
  }();
  return olds;
}

// n bytes of the input over and over (zeros for an empty input).
void Repeat(const std::uint8_t* data, std::size_t size, unsigned char* out, std::size_t n) {
  if (size == 0) {
    std::memset(out, 0, n);
    return;
  }
  for (std::size_t at = 0; at < n;) {
    std::size_t len = std::min(size, n - at);
    std::memcpy(out + at, data, len);
    at += len;
  }
}

// Returns the length of the encoded page in Buf().file.
std::size_t Decoder(const std::uint8_t* data, std::size_t size, const unsigned char* want,
                    int wantLen) {
  Buffers& b = Buf();
  unsigned char* page = b.page;
  std::memset(page, Old, qw::PageFileBytes);
  int n = qw::DecodePageFile(data, size, page);
  Check(n == wantLen, "decoded count differs from the model");
  Check(std::memcmp(page, want, static_cast<std::size_t>(wantLen)) == 0,
        "decoded bytes differ from the model");
  Check(std::memcmp(page + n, Olds(), static_cast<std::size_t>(qw::PageFileBytes - n)) == 0,
        "a byte past the data changed");

  // The same bytes in pieces whose sizes the data itself picks.
  unsigned char* pieces = b.pieces;
  std::memset(pieces, Old, qw::PageFileBytes);
  int taken = 0;
  std::size_t at = 0;
  bool more = true;
  while (at < size && more) {
    std::size_t len = 1 + (data[at] * 7u + at) % 97u;
    if (len > size - at) len = size - at;
    more = qw::DecodePageFileChunk(data + at, len, pieces, taken);
    at += len;
  }
  Check(taken == n, "decoding in pieces counts differently");
  Check(std::memcmp(pieces, page, qw::PageFileBytes) == 0, "decoding in pieces differs");

  // Encoding a page and decoding it gives the page back up to the first
  // byte a text stream cannot carry (0x0D is dropped, 0x1A ends the data).
  Repeat(data, size, b.src, qw::PageFileBytes);
  std::size_t len = qw::EncodePageFileInto(b.src, b.file);
  std::size_t lf = 0;
  for (int p = 0; p < qw::PageFileBytes; ++p) lf += b.src[p] == 0x0A;
  Check(len == qw::PageFileBytes + lf, "encoded length is not 2399 plus one per 0x0A");
  int fileLen = Model(b.file, len, b.fileModel);
  int srcLen = Model(b.src, qw::PageFileBytes, b.srcModel);
  Check(fileLen == srcLen &&
            std::memcmp(b.fileModel, b.srcModel, static_cast<std::size_t>(srcLen)) == 0,
        "an encoded page does not decode as a text stream would");
  return len;
}

void LoadFile(const std::uint8_t* data, std::size_t size, const unsigned char* want, int wantLen) {
  FILE* f = std::fopen("page.qw", "wb");
  Check(f != nullptr, "cannot write the page file");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  qw::HeadlessConsole console;
  qw::ConsoleStart(&console);
  qw::ResetProgramState();
  std::memset(qw::Page(qw::LoadPage), Old, qw::PageBytes);
  std::memset(qw::Page(qw::WorkPage), 0x11, qw::PageBytes);
  console.Type("page.qw");
  console.Press(qw::kw::Enter);
  bool ended = false;
  try {
    qw::Load();
  } catch (const qw::HeadlessExit&) {
    ended = true;
  } catch (const qw::HeadlessOutOfKeys&) {
    ended = true;
  }
  Check(!ended, "Load asked for more keys or ended the program");

  const unsigned char* load = qw::Page(qw::LoadPage);
  Check(std::memcmp(load, want, static_cast<std::size_t>(wantLen)) == 0,
        "the load page does not hold the file");
  // A short file shows only itself: past its data, blank cells in attribute 0.
  for (int p = wantLen; p < qw::PageBytes; ++p)
    Check(load[p] == 0, "the load page holds something past the data");
  unsigned char screen[qw::PageBytes];
  qw::gettext(qw::TextLeft, qw::TextTop, qw::TextRight, qw::TextBottom, screen);
  Check(std::memcmp(screen, load, qw::PageBytes) == 0, "the text area does not show the load page");
  Check(std::memcmp(qw::Page(qw::WorkPage), load, qw::PageFileBytes) == 0,
        "the working page is not the load page");
  Check(qw::Page(qw::WorkPage)[qw::PageBytes - 1] == 0x11, "the working page's last byte changed");
  Check(qw::TextAt(qw::NameSlotX, 3, 8) == "PAGE.QW ", "the name slot does not show the name");
}

std::string ReadWhole(const char* name) {
  std::string out;
  FILE* f = std::fopen(name, "rb");
  Check(f != nullptr, "the saved page file is missing");
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  std::fclose(f);
  return out;
}

void SaveArea(const std::uint8_t* data, std::size_t size, const unsigned char* encodedBytes,
              std::size_t encodedLen) {
  qw::HeadlessConsole console;
  qw::ConsoleStart(&console);
  qw::ResetProgramState();
  // The text area shows the bytes, characters and attributes alike.
  unsigned char area[qw::PageBytes];
  Repeat(data, size, area, qw::PageBytes);
  qw::puttext(qw::TextLeft, qw::TextTop, qw::TextRight, qw::TextBottom, area);
  console.Type("save.qw");
  console.Press(qw::kw::Enter);
  bool ended = false;
  try {
    qw::Save();
  } catch (const qw::HeadlessExit&) {
    ended = true;
  } catch (const qw::HeadlessOutOfKeys&) {
    ended = true;
  }
  Check(!ended, "Save asked for more keys or ended the program");
  std::string encoded = qw::EncodePageFile(area);
  // The page the pure checks encoded is this area but its last byte.
  Check(encoded.size() == encodedLen && std::memcmp(encoded.data(), encodedBytes, encodedLen) == 0,
        "the encoder's string and buffer forms differ");
  Check(ReadWhole("save.qw") == encoded, "the saved file is not the encoded page");
  unsigned char screen[qw::PageBytes];
  qw::gettext(qw::TextLeft, qw::TextTop, qw::TextRight, qw::TextBottom, screen);
  Check(std::memcmp(screen, area, qw::PageBytes) == 0, "Save did not put the text area back");
  Check(qw::TextAt(qw::NameSlotX, 3, 8) == "SAVE.QW ", "the name slot does not show the name");
  std::remove("save.qw");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qwfuzz::ScratchDir();
  Buf();
  Olds();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Buffers& b = Buf();
  int wantLen = Model(data, size, b.want);
  std::size_t encodedLen = Decoder(data, size, b.want, wantLen);
  if (qwfuzz::ThroughFiles(data, size)) {
    LoadFile(data, size, b.want, wantLen);
    SaveArea(data, size, b.file, encodedLen);
  }
  return 0;
}
