// Key words of typed characters, for the tests' key tables.
#pragma once

#include <cstdint>

#include "console/keys.h"

namespace qwtest {

// The key word a US keyboard gives the printable ASCII character c (Shift
// where needed), as the BIOS delivers it.
inline std::uint16_t Typed(char c) { return qw::AsciiKeyWord(static_cast<unsigned char>(c)); }

}  // namespace qwtest
