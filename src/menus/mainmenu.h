// The main menu and the Tool notice.
#pragma once

#include <cstdint>

namespace qw {

void MenuSystem(std::int16_t Choice, std::int16_t Key);
void ToolSystem();

}  // namespace qw
