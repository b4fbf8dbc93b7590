// The File and Edit submenus.
#pragma once

#include <cstdint>

namespace qw {

// The character of the last key a submenu read: its hot key.
extern char Chars;
// No hot key yet, as at program load.
void ResetMenus();

std::int16_t FileSystem(std::int16_t Choice1, std::int16_t Key);
void EditSystem(std::int16_t Choice1, std::int16_t Key);

}  // namespace qw
