// The frame, the title banner, the dialog and help boxes, and the three
// menu panels of the side panel.
#pragma once

#include <cstdint>

namespace qw {

void DrawBox();   // frame and banner
void DrawBox1();  // help box
void DrawBox2();  // dialog box

void MenuOption();
void FileOption();
void EditOption();
void Highlight(std::int16_t i, std::int16_t j);

// The frame's file-name slot begins here (absolute).
inline constexpr int NameSlotX = 24, NameSlotY = 3;

}  // namespace qw
