// The main menu, the File and Edit submenus, and the Tool notice.
#pragma once

#include <cstdint>

namespace qw {

// The character of the last key a submenu read: its hot key.
extern char Chars;

void MenuSystem(std::int16_t Choice, std::int16_t Key);
void ToolSystem();
std::int16_t FileSystem(std::int16_t Choice1, std::int16_t Key);
void EditSystem(std::int16_t Choice1, std::int16_t Key);

}  // namespace qw
