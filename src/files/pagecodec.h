// The page file format: 2399 bytes of a page image (the last attribute byte
// is never stored) written as a DOS text stream.
#pragma once

#include <cstddef>
#include <string>

namespace qw {

inline constexpr int PageFileBytes = 2399;

// The bytes of a page file holding page[0..2398]: every 0x0A as 0x0D 0x0A.
std::string EncodePageFile(const unsigned char* page);
// The same into out, which has room for PageFileMaxBytes; returns the length.
inline constexpr int PageFileMaxBytes = 2 * PageFileBytes;
std::size_t EncodePageFileInto(const unsigned char* page, unsigned char* out);
// A piece of the page image, n bytes of it, as it stands in the file: its
// length there, and its bytes into out (room for twice n).
std::size_t EncodedLength(const unsigned char* bytes, std::size_t n);
std::size_t EncodeInto(const unsigned char* bytes, std::size_t n, unsigned char* out);

// Decode a page file into page[0..2398]: 0x0D dropped, 0x1A or the end of the
// data ends it, at most 2399 bytes taken. Positions past the end of the data
// keep what they held. Returns the number of bytes decoded.
int DecodePageFile(const unsigned char* data, std::size_t size, unsigned char* page);

// The same, one piece of the file at a time: `taken` counts the bytes decoded
// so far and is advanced. Returns false once the data has ended (a 0x1A, or
// all 2399 bytes decoded), true while later pieces may still add to it.
bool DecodePageFileChunk(const unsigned char* data, std::size_t size, unsigned char* page,
                         int& taken);

}  // namespace qw
