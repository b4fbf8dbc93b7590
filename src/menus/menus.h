// The main menu, the File and Edit submenus, and the Tool notice.
#pragma once

#include <cstdint>

namespace qw {

inline constexpr std::int16_t EnterKeyWord = 0x1C0D;
inline constexpr std::int16_t EscKeyWord = 0x011B;
inline constexpr std::int16_t UpKeyWord = 0x4800;
inline constexpr std::int16_t DownKeyWord = 0x5000;

void MenuSystem(std::int16_t Choice, std::int16_t Key);
void ToolSystem();
std::int16_t FileSystem(std::int16_t Choice1, std::int16_t Key);
void EditSystem(std::int16_t Choice1, std::int16_t Key);

}  // namespace qw
