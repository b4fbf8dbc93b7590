// Browser key events to PC key words. A page hands over what the browser
// reports of a key press (KeyboardEvent.code, .key and the modifiers) and
// gets the key word the BIOS would deliver for it on a US PC keyboard, the
// same word the terminal's decoder gives for that key, or 0 when the key has
// none (a modifier alone, F11, a dead key, a shortcut with the Meta key).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace qw {

// code: the key's position ("KeyA", "Numpad1", "F10"); key: what it means
// with the modifiers and the layout applied ("a", "A", "é", "ArrowUp",
// "End" for the keypad's 1 with Num Lock off), as UTF-8; mods: keymod bits
// (console/keys.h; Other for the Meta key).
std::uint16_t WebKeyWord(std::string_view code, std::string_view key, int mods);

// What the page does with a key press. The editor gets the keys it has a key
// word for, except those it has no use for in any of its states that the
// browser has: reload (F5), find (Ctrl+F), the zoom (Ctrl with -, =, + or 0),
// the developer tools (Ctrl+Shift+I) and the address bar (Alt+D). The page
// keeps three for itself: Ctrl+Shift+C copies the page's text, Ctrl+Shift+V
// and Shift+Insert paste (the browser's paste, which the page then types),
// F6 moves the focus between the screen and the files beside it.
enum class WebKeyUse { Editor, Browser, CopyText, Paste, Focus };
WebKeyUse WebKeyUseOf(std::string_view code, std::string_view key, int mods);

// The key words that pasted text (UTF-8) types, one character after another
// as a terminal's bracketed paste types them (PastedKeyWord); bytes that are
// not UTF-8 type nothing.
std::vector<std::uint16_t> WebPastedKeyWords(std::string_view utf8);

}  // namespace qw
