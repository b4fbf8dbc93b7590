/*
 * Translates page image bytes to and from the DOS text form used in page files. Encoding copies
 * the runs between line feeds and writes each line feed as CR LF; decoding works byte by byte. The
 * decoder's position lives in the caller's taken, so a file can be fed in pieces split anywhere,
 * even between a CR and its LF.
 */
#include "files/pagecodec.h"

#include <cstring>

namespace qw {

std::size_t EncodeInto(const unsigned char* bytes, std::size_t n, unsigned char* out) {
  // Runs without a line feed are copied whole.
  std::size_t len = 0;
  const unsigned char* p = bytes;
  const unsigned char* end = bytes + n;
  while (p < end) {
    const auto* lf =
        static_cast<const unsigned char*>(std::memchr(p, 0x0A, static_cast<std::size_t>(end - p)));
    std::size_t run = static_cast<std::size_t>((lf ? lf : end) - p);
    std::memcpy(out + len, p, run);
    len += run;
    p += run;
    // For 'A', LF, 'B' the runs are 1 and 1 long, giving 4 bytes.
    if (lf) {
      out[len++] = '\r';
      out[len++] = '\n';
      p++;
    }
  }
  return len;
}

std::size_t EncodedLength(const unsigned char* bytes, std::size_t n) {
  std::size_t len = n;
  const unsigned char* end = bytes + n;
  for (const unsigned char* p = bytes;
       (p = static_cast<const unsigned char*>(
            std::memchr(p, 0x0A, static_cast<std::size_t>(end - p)))) != nullptr;
       ++p)
    ++len;
  return len;
}

std::size_t EncodePageFileInto(const unsigned char* page, unsigned char* out) {
  return EncodeInto(page, PageFileBytes, out);
}

std::string EncodePageFile(const unsigned char* page) {
  unsigned char bytes[PageFileMaxBytes];
  std::size_t len = EncodePageFileInto(page, bytes);
  return std::string(reinterpret_cast<const char*>(bytes), len);
}

bool DecodePageFileChunk(const unsigned char* data, std::size_t size, unsigned char* page,
                         int& taken) {
  for (std::size_t n = 0; n < size; n++) {
    // Tested before the store, so a full page is never written past.
    if (taken >= PageFileBytes) return false;
    unsigned char b = data[n];
    if (b == 0x0D) continue;
    if (b == 0x1A) return false;
    page[taken++] = b;
  }
  // False as soon as the page fills, which spares ReadPageFile another read.
  return taken < PageFileBytes;
}

int DecodePageFile(const unsigned char* data, std::size_t size, unsigned char* page) {
  int taken = 0;
  DecodePageFileChunk(data, size, page, taken);
  return taken;
}

}  // namespace qw
