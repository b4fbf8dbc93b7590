// Browser key events to PC key words. A page hands over what the browser
// reports of a key press (KeyboardEvent.code, .key and the modifiers) and
// gets the key word the BIOS would deliver for it on a US PC keyboard, the
// same word the terminal's decoder gives for that key, or 0 when the key has
// none (a modifier alone, F11, a dead key, a shortcut with the Meta key).
#pragma once

#include <cstdint>
#include <string_view>

namespace qw {

// code: the key's position ("KeyA", "Numpad1", "F10"); key: what it means
// with the modifiers and the layout applied ("a", "A", "é", "ArrowUp",
// "End" for the keypad's 1 with Num Lock off), as UTF-8; mods: keymod bits
// (console/keys.h; Other for the Meta key).
std::uint16_t WebKeyWord(std::string_view code, std::string_view key, int mods);

}  // namespace qw
