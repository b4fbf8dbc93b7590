// File names between the editor and the file system. Names typed in the
// dialogs are bytes of code page 437, as the screen shows them; paths are
// UTF-8.
#pragma once

#include <string>

namespace qw {

// The path for a typed name: each byte 0x80-0xFF as the UTF-8 of the glyph
// the screen shows for it; ASCII as it is.
std::string NameToPath(const std::string& name);

// A path as the screen can show it: each UTF-8 character as its CP437 byte,
// '?' for a character code page 437 does not have, for a control character
// and for a byte that is not part of a UTF-8 character.
std::string PathToName(const std::string& path);

// A path as a message on a terminal may show it: UTF-8 characters kept,
// but '?' for control characters (C0, DEL and C1, U+0080-U+009F) and for
// each byte that is not part of a UTF-8 character (a raw 0x9B among them),
// so a name cannot send a terminal escape sequences.
std::string PrintableName(const std::string& path);

}  // namespace qw
