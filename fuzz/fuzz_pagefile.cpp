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
#include <memory>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "editor/editor.h"
#include "files/files.h"
#include "files/pagecodec.h"
#include "scratch.h"
#include "screen/screen.h"

namespace {

// What a DOS text-mode reader makes of the bytes: 0x0D dropped, 0x1A ends
// the data, at most one page file's worth taken.
std::string Model(const std::uint8_t* data, std::size_t size) {
  std::string out(std::min(size, static_cast<std::size_t>(qw::PageFileBytes)), '\0');
  std::size_t taken = 0;
  for (std::size_t n = 0; n < size && taken < out.size(); ++n) {
    if (data[n] == 0x0D) continue;
    if (data[n] == 0x1A) break;
    out[taken++] = static_cast<char>(data[n]);
  }
  out.resize(taken);
  return out;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "page file fuzzer: %s\n", what);
    std::abort();
  }
}

constexpr unsigned char Old = 0xEE;  // what the page held before

void Decoder(const std::uint8_t* data, std::size_t size, const std::string& want) {
  // Exactly the bytes the decoder may write, so ASan sees any stray store.
  auto page = std::make_unique<unsigned char[]>(qw::PageFileBytes);
  std::memset(page.get(), Old, qw::PageFileBytes);
  int n = qw::DecodePageFile(data, size, page.get());
  Check(n == static_cast<int>(want.size()), "decoded count differs from the model");
  Check(std::memcmp(page.get(), want.data(), want.size()) == 0,
        "decoded bytes differ from the model");
  for (int p = n; p < qw::PageFileBytes; ++p) Check(page[p] == Old, "a byte past the data changed");

  // The same bytes in pieces whose sizes the data itself picks.
  auto pieces = std::make_unique<unsigned char[]>(qw::PageFileBytes);
  std::memset(pieces.get(), Old, qw::PageFileBytes);
  int taken = 0;
  std::size_t at = 0;
  bool more = true;
  while (at < size && more) {
    std::size_t len = 1 + (data[at] * 7u + at) % 97u;
    if (len > size - at) len = size - at;
    more = qw::DecodePageFileChunk(data + at, len, pieces.get(), taken);
    at += len;
  }
  Check(taken == n, "decoding in pieces counts differently");
  Check(std::memcmp(pieces.get(), page.get(), qw::PageFileBytes) == 0,
        "decoding in pieces differs");

  // Encoding a page and decoding it gives the page back up to the first
  // byte a text stream cannot carry (0x0D is dropped, 0x1A ends the data).
  auto src = std::make_unique<unsigned char[]>(qw::PageFileBytes);
  for (int p = 0; p < qw::PageFileBytes; ++p)
    src[p] = size ? data[static_cast<std::size_t>(p) % size] : 0;
  std::string file = qw::EncodePageFile(src.get());
  std::size_t lf = 0;
  for (int p = 0; p < qw::PageFileBytes; ++p) lf += src[p] == 0x0A;
  Check(file.size() == qw::PageFileBytes + lf, "encoded length is not 2399 plus one per 0x0A");
  Check(Model(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()) ==
            Model(src.get(), qw::PageFileBytes),
        "an encoded page does not decode as a text stream would");
}

void LoadFile(const std::uint8_t* data, std::size_t size, const std::string& want) {
  FILE* f = std::fopen("page.qw", "wb");
  Check(f != nullptr, "cannot write the page file");
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);

  qw::HeadlessConsole console;
  qw::ConsoleStart(&console);
  qw::ResetEditorState();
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
  Check(std::memcmp(load, want.data(), want.size()) == 0, "the load page does not hold the file");
  // A short file shows only itself: past its data, blank cells in attribute 0.
  for (int p = static_cast<int>(want.size()); p < qw::PageBytes; ++p)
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

void SaveArea(const std::uint8_t* data, std::size_t size) {
  qw::HeadlessConsole console;
  qw::ConsoleStart(&console);
  qw::ResetEditorState();
  // The text area shows the bytes, characters and attributes alike.
  unsigned char area[qw::PageBytes];
  for (int p = 0; p < qw::PageBytes; ++p)
    area[p] = size ? data[static_cast<std::size_t>(p) % size] : 0;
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
  Check(ReadWhole("save.qw") == qw::EncodePageFile(area), "the saved file is not the encoded page");
  unsigned char screen[qw::PageBytes];
  qw::gettext(qw::TextLeft, qw::TextTop, qw::TextRight, qw::TextBottom, screen);
  Check(std::memcmp(screen, area, qw::PageBytes) == 0, "Save did not put the text area back");
  Check(qw::TextAt(qw::NameSlotX, 3, 8) == "SAVE.QW ", "the name slot does not show the name");
  std::remove("save.qw");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qwfuzz::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string want = Model(data, size);
  Decoder(data, size, want);
  if (qwfuzz::ThroughFiles(data, size)) {
    LoadFile(data, size, want);
    SaveArea(data, size);
  }
  return 0;
}
