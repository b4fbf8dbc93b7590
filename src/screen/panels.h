// The three menu panels of the side panel and the highlighted item.
#pragma once

#include <cstdint>

namespace qw {

void MenuOption();
void FileOption();
void EditOption();
void Highlight(std::int16_t i, std::int16_t j);

}  // namespace qw
