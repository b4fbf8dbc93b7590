// The frame and the title banner, the dialog and help boxes.
#pragma once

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

// The frame's file-name slot begins here (absolute).
inline constexpr int NameSlotX = 24, NameSlotY = 3;

}  // namespace qw
