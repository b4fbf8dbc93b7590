// The frame, the title banner, the dialog and help boxes, and the three
// menu panels of the side panel.
#pragma once

#include <cstdint>

namespace qw {

void DrawBox();   // frame and banner
void DrawBox1();  // help box
void DrawBox2();  // dialog box

// The dialog window: the dialog box's interior (absolute).
inline constexpr int DialogLeft = 19, DialogTop = 10, DialogRight = 53, DialogBottom = 13;
// Open a dialog: draw the dialog box, select the dialog window, clear it
// (black on green, as the box leaves the attribute) and set white on green
// for the dialog's own texts.
void OpenDialog();

void MenuOption();
void FileOption();
void EditOption();
void Highlight(std::int16_t i, std::int16_t j);

// The frame's file-name slot begins here (absolute).
inline constexpr int NameSlotX = 24, NameSlotY = 3;

}  // namespace qw
