// Terminal bytes to PC key words: legacy, terminfo, kitty and modifyOtherKeys
// forms, split reads, Esc timing on a fake clock, pastes.
#include "term/keydecode.h"
#include "console/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/typed.h"

namespace {

using qwtest::Typed;

using Keys = std::vector<std::uint16_t>;

// Key words of the enhanced keyboard, which this keyboard does not have.
constexpr std::uint16_t AltEsc = 0x0100, F11 = 0x8500;

// A decoder on a clock the test moves by hand.
struct FakeClock {
  // In milliseconds, as the tests add the decoder's delay constants to it. It is declared before
  // the decoder, so it already has its value if the decoder's constructor reads the clock.
  std::int64_t now = 1000;
  // The callback captures this and reads now afresh at each call. A copied or moved FakeClock
  // would hold a decoder still reading the first object's now, so the tests keep theirs in place
  // as a local variable.
  qw::KeyDecoder decoder{[this] { return now; }};
};

// Feed the bytes in the given pieces, then let any pending input time out.
Keys DecodePieces(const std::vector<std::string>& pieces) {
  // A new decoder for each call, so that an open paste, a half-read sequence or a changed delay
  // cannot leak from one case into the next.
  FakeClock c;
  Keys out;
  // The clock stands still between pieces, so however the bytes are split, no pause can end a
  // sequence here.
  for (const std::string& p : pieces) c.decoder.Feed(p, out);
  // Ends what is pending although no time has passed. A lone "\x1b" gives its Esc key at this
  // point, since Feed alone holds it back, and a cut-off "\x1b[1;" gives nothing.
  c.decoder.Timeout(out);
  return out;
}

// One row of the table: a name for the failure message, the bytes a terminal sends and the key
// words they must become.
struct Case {
  const char* name;
  // Built from a literal, this stops at the first NUL. The row that starts with \0 therefore
  // passes its length, 5, to the string constructor.
  std::string bytes;
  // In order of arrival. An empty list is a real expectation: the bytes must be swallowed without
  // giving a key.
  Keys keys;
};

// Built at the first call and shared by the four table tests, so a new row is checked whole, byte
// by byte, at each split point and for producible key words. Some literals are written in two
// parts because a hex escape takes in all hex digits that follow: "\x1bf" would be one escape, not
// ESC and f.
const std::vector<Case>& Cases() {
  // In CSI sequences the modifier parameter is one more than a bit mask: Shift 1, Alt 2, Ctrl 4,
  // Caps Lock 64, Num Lock 128. So 5 is 4 + 1, Ctrl; 67 is 64 + 2 + 1, Caps Lock and Alt, which
  // must give plain Alt+A; and 133 is 128 + 4 + 1, Num Lock and Ctrl, which must give Ctrl+I.
  static const std::vector<Case> cases = {
      // Printable ASCII on the main keyboard.
      {"letters and digits", "aZ0", {Typed('a'), Typed('Z'), Typed('0')}},
      {"punctuation", "+ &~", {Typed('+'), Typed(' '), Typed('&'), Typed('~')}},
      // Control bytes.
      {"enter", "\r", {qw::kw::Enter}},
      {"tab", "\t", {qw::kw::Tab}},
      {"backspace as DEL", "\x7f", {qw::kw::Backspace}},
      {"backspace as BS", "\x08", {qw::kw::Backspace}},
      {"ctrl letters",
       "\x13\x11\x16\x1a\x03\x01",
       {qw::kw::CtrlS, qw::kw::CtrlQ, qw::kw::CtrlV, qw::kw::CtrlZ, qw::kw::CtrlC, qw::kw::CtrlA}},
      {"ctrl+j (line feed)", "\n", {qw::kw::CtrlJ}},
      {"ctrl+@ and others",
       std::string("\0\x1c\x1d\x1e\x1f", 5),
       {qw::kw::Ctrl2, qw::kw::CtrlBackslash, qw::kw::CtrlRightBracket, qw::kw::Ctrl6,
        qw::kw::CtrlMinus}},
      // Esc and Alt.
      {"lone esc", "\x1b", {qw::kw::Esc}},
      {"alt letters",
       "\x1b"
       "f\x1b"
       "X\x1b"
       "h\x1bP",
       {qw::kw::AltF, qw::kw::AltX, qw::kw::AltH, qw::kw::AltP}},
      {"alt digits, minus, equals",
       "\x1b"
       "1\x1b"
       "0\x1b-\x1b=\x1b!",
       {qw::kw::Alt1, qw::kw::Alt0, qw::kw::AltMinus, qw::kw::AltEquals, qw::kw::Alt1}},
      {"alt with enhanced-only keys is dropped", "\x1b[\x1b;\x1b\r\x1b\x7f", {}},
      {"esc esc is alt+esc, dropped", "\x1b\x1b", {}},
      {"esc o alone is alt+o", "\x1bO", {qw::kw::AltO}},
      // Cursor block, legacy and application cursor mode.
      {"arrows csi",
       "\x1b[A\x1b[B\x1b[C\x1b[D",
       {qw::kw::Up, qw::kw::Down, qw::kw::Right, qw::kw::Left}},
      {"arrows ss3",
       "\x1bOA\x1bOB\x1bOC\x1bOD",
       {qw::kw::Up, qw::kw::Down, qw::kw::Right, qw::kw::Left}},
      {"home end forms",
       "\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
       {qw::kw::Home, qw::kw::End, qw::kw::Home, qw::kw::End, qw::kw::Home, qw::kw::End,
        qw::kw::Home, qw::kw::End}},
      {"insert delete pgup pgdn",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
       {qw::kw::Insert, qw::kw::Del, qw::kw::PgUp, qw::kw::PgDn}},
      {"shift arrows are arrows", "\x1b[1;2A\x1b[1;2D", {qw::kw::Up, qw::kw::Left}},
      {"ctrl cursor keys",
       "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
       {qw::kw::CtrlLeft, qw::kw::CtrlRight, qw::kw::CtrlHome, qw::kw::CtrlEnd, qw::kw::CtrlPgUp,
        qw::kw::CtrlPgDn}},
      {"ctrl+up has no key word", "\x1b[1;5A\x1b[3;5~", {}},
      {"alt arrows have no key word", "\x1b[1;3A\x1b\x1b[A", {}},
      // Function keys.
      {"f1-f4 ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {qw::kw::F1, qw::kw::F2, qw::kw::F3, qw::kw::F4}},
      {"f1-f4 csi (kitty)",
       "\x1b[P\x1b[Q\x1b[R\x1b[S",
       {qw::kw::F1, qw::kw::F2, qw::kw::F3, qw::kw::F4}},
      {"f1-f5 vt220 / putty",
       "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
       {qw::kw::F1, qw::kw::F2, qw::kw::F3, qw::kw::F4, qw::kw::F5}},
      {"f6-f10",
       "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
       {qw::kw::F6, qw::kw::F7, qw::kw::F8, qw::kw::F9, qw::kw::F10}},
      {"linux console f1-f5",
       "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
       {qw::kw::F1, qw::kw::F2, qw::kw::F3, qw::kw::F4, qw::kw::F5}},
      {"modified function keys",
       "\x1b[1;2P\x1b[21;5~\x1b[15;3~\x1bO5Q",
       {qw::kw::ShiftF1, qw::kw::CtrlF10, qw::kw::AltF5, qw::kw::CtrlF2}},
      {"f11 f12 have no key word", "\x1b[23~\x1b[24~", {}},
      {"shift+tab", "\x1b[Z", {qw::kw::ShiftTab}},
      // Application keypad.
      {"keypad ops and enter",
       "\x1bOk\x1bOm\x1bOj\x1bOM\x1bOo",
       {qw::kw::KeypadPlus, qw::kw::KeypadMinus, qw::kw::KeypadStar, qw::kw::Enter, Typed('/')}},
      {"keypad digits",
       "\x1bOp\x1bOw\x1bOy\x1bOn",
       {qw::kw::Keypad0, qw::kw::Keypad7, qw::kw::Keypad9, qw::kw::KeypadPoint}},
      {"keypad centre is nothing", "\x1b[E\x1bOE\x1b[G", {}},
      // Kitty keyboard protocol (disambiguate).
      {"kitty ctrl+i is not tab", "\x1b[105;5u\t", {qw::kw::CtrlI, qw::kw::Tab}},
      {"kitty ctrl letters",
       "\x1b[115;5u\x1b[99;5u\x1b[118;5u\x1b[122;5u",
       {qw::kw::CtrlS, qw::kw::CtrlC, qw::kw::CtrlV, qw::kw::CtrlZ}},
      {"kitty esc", "\x1b[27u", {qw::kw::Esc}},
      {"kitty alt letters", "\x1b[102;3u\x1b[120;4u", {qw::kw::AltF, qw::kw::AltX}},
      {"kitty shift keeps the shifted character", "\x1b[97;2u\x1b[49;2u", {Typed('A'), Typed('!')}},
      {"kitty enter, backspace, tab chords",
       "\x1b[13;5u\x1b[127;5u\x1b[9;2u\x1b[9;5u",
       {qw::kw::CtrlEnter, qw::kw::CtrlBackspace, qw::kw::ShiftTab}},
      {"kitty caps and num lock ignored",
       "\x1b[97;67u\x1b[105;133u",
       {qw::kw::AltA, qw::kw::CtrlI}},
      {"kitty keypad",
       "\x1b[57413u\x1b[57412u\x1b[57411u\x1b[57414u\x1b[57399u\x1b[57425u\x1b[57423;5u",
       {qw::kw::KeypadPlus, qw::kw::KeypadMinus, qw::kw::KeypadStar, qw::kw::Enter, qw::kw::Keypad0,
        qw::kw::Insert, qw::kw::CtrlHome}},
      {"kitty release events ignored", "\x1b[97;1:3u\x1b[97;1:1u", {Typed('a')}},
      {"kitty super chords and lock keys ignored", "\x1b[97;9u\x1b[57358u", {}},
      {"kitty f3 with mods", "\x1b[1;5R", {qw::kw::CtrlF3}},
      // xterm modifyOtherKeys level 2 and its CSI u format.
      {"mok ctrl+i", "\x1b[27;5;105~", {qw::kw::CtrlI}},
      {"mok ctrl+s, ctrl+shift+a, alt+x",
       "\x1b[27;5;115~\x1b[27;6;65~\x1b[27;3;120~",
       {qw::kw::CtrlS, qw::kw::CtrlA, qw::kw::AltX}},
      {"mok ctrl+tab has no key word", "\x1b[27;5;9~", {}},
      // Replies and strings are swallowed.
      {"kitty and DA1 replies",
       "\x1b[?1u\x1b[?62;22c\x1b[>4;2m"
       "a",
       {Typed('a')}},
      {"osc with bel and st",
       "\x1b]11;rgb:0/0/0\x07"
       "b\x1b]52;c;Zm9v\x1b\\c",
       {Typed('b'), Typed('c')}},
      {"decscusr echo and unknown csi", "\x1b[2 q\x1b[99x", {}},
      // Sequences cut short by other input.
      {"esc cuts a csi short", "\x1b[1;\x1b[A", {qw::kw::Up}},
      {"control byte aborts a csi", "\x1b[1\ra", {qw::kw::Enter, Typed('a')}},
      {"overlong parameters", "\x1b[1;2;3;4;5;6;7;8;9;10;11A\x1b[99999999999999~", {}},
      // UTF-8.
      {"cp437 upper half",
       "\xc3\xa9\xe2\x95\x90\xc2\xa0",
       {qw::kw::CharOnly(0x82), qw::kw::CharOnly(0xCD), qw::kw::CharOnly(0xFF)}},
      {"beta typed for sharp s", "\xce\xb2", {qw::kw::CharOnly(0xE1)}},
      {"no cp437 form: dropped",
       "\xe2\x82\xac\xf0\x9f\x98\x80"
       "a",
       {Typed('a')}},
      {"low glyphs are not typed", "\xe2\x99\xaa\xe2\x86\x90", {}},
      {"broken utf-8 dropped",
       "\xc3"
       "a\xa9\xff\xe2\x95"
       "b\xc0\xaf",
       {Typed('a'), Typed('b')}},
      {"overlong utf-8 and surrogates", "\xe0\x80\xaf\xed\xa0\x80", {}},
      {"alt with a non-ascii character", "\x1b\xc3\xa9", {}},
      // Bracketed paste.
      {"paste in order",
       "\x1b[200~ab\r\ncd\nx\r\x1b[201~",
       {Typed('a'), Typed('b'), qw::kw::Enter, Typed('c'), Typed('d'), qw::kw::Enter, Typed('x'),
        qw::kw::Enter}},
      {"paste with tab, escapes and controls",
       "\x1b[200~a\t\x1b[Ab\x03\x1b[20x\x1b\x1b[201~c",
       {Typed('a'), qw::kw::Tab, Typed('['), Typed('A'), Typed('b'), Typed('['), Typed('2'),
        Typed('0'), Typed('x'), Typed('c')}},
      {"paste of non-ascii", "\x1b[200~\xc3\xa9\xe2\x82\xac\x1b[201~", {qw::kw::CharOnly(0x82)}},
      {"stray paste end", "\x1b[201~a", {Typed('a')}},
      // A paste whose end never comes ends at a lone ESC, which is the Esc key.
      {"unterminated paste ends at a lone esc",
       "\x1b[200~ab\x1b",
       {Typed('a'), Typed('b'), qw::kw::Esc}},
      {"unterminated paste cut by a partial end", "\x1b[200~a\x1b[20", {Typed('a')}},
      // So does an OSC string; ESC and another byte end it too.
      {"unterminated osc ends at a lone esc", "\x1b]2;title\x1b", {qw::kw::Esc}},
      {"osc ended by esc and a key", "\x1b]2;title\x1bx", {qw::kw::AltX}},
      {"osc ended by a bare esc before a sequence",
       "\x1b]4;0;rgb:0/0/0\x1b\x1b[?1;2c"
       "a",
       {Typed('a')}},
      // Answers to the start-up queries are no keys.
      {"device attributes answers",
       "\x1b[>85;95;0c\x1b[?1;2c\x1b[>41;379;0c\x1b[?64;1;2;6c"
       "a",
       {Typed('a')}},
      {"kitty flags answer",
       "\x1b[?1u\x1b[?0u"
       "b",
       {Typed('b')}},
      {"colour answers",
       "\x1b]12;rgb:0000/0000/0000\x1b\\\x1b]4;0;rgb:cdcd/0000/0000\x07"
       "c",
       {Typed('c')}},
      // Unasked, ESC P is Alt+P whatever follows.
      {"esc p > | unasked is alt+p",
       "\x1bP>|x",
       {qw::kw::AltP, Typed('>'), Typed('|'), Typed('x')}},
  };
  return cases;
}

// The simplest reading, with the rest of a sequence already at hand when its ESC is met. If a row
// fails here as well as in the split tests, the mapping is at fault rather than the state kept
// between reads.
TEST(KeyDecoder, TableWhole) {
  for (const Case& c : Cases()) EXPECT_EQ(DecodePieces({c.bytes}), c.keys) << c.name;
}

// The hardest split: "\x1b[1;5D" takes six Feed calls, and the decoder must carry its state over
// the five gaps between them.
TEST(KeyDecoder, TableByteByByte) {
  for (const Case& c : Cases()) {
    std::vector<std::string> pieces;
    // The count and character constructor makes a string of length one even for a NUL byte, which
    // a C string would lose.
    for (char b : c.bytes) pieces.emplace_back(1, b);
    EXPECT_EQ(DecodePieces(pieces), c.keys) << c.name;
  }
}

// Two pieces, neither empty: a row of six bytes is run five times, and a row of one byte not at
// all. This finds faults tied to a single boundary, with the remainder arriving in one block.
TEST(KeyDecoder, TableSplitAtEveryPoint) {
  for (const Case& c : Cases())
    for (std::size_t at = 1; at < c.bytes.size(); ++at)
      EXPECT_EQ(DecodePieces({c.bytes.substr(0, at), c.bytes.substr(at)}), c.keys)
          << c.name << " split at " << at;
}

// Checks the table's expectations and not the decoder: together with the tests above, which hold
// the decoder to the table, it shows that the rows give no word this keyboard lacks.
TEST(KeyDecoder, EveryResultIsProducible) {
  for (const Case& c : Cases())
    for (std::uint16_t k : c.keys)
      EXPECT_TRUE(qw::IsProducibleKeyWord(k)) << c.name << " " << std::hex << k;
  // Zero is what KeyWordOfCode returns for no key, as the next test uses it, so it must not pass
  // as a key word.
  EXPECT_FALSE(qw::IsProducibleKeyWord(0));
  EXPECT_FALSE(qw::IsProducibleKeyWord(AltEsc));                  // Alt+Esc: enhanced keyboard only
  EXPECT_FALSE(qw::IsProducibleKeyWord(F11));                     // F11
  EXPECT_FALSE(qw::IsProducibleKeyWord(qw::kw::CharOnly(0x0D)));  // a low glyph with scan code 0
}

// Calls the code-to-key mapping directly, without the byte decoder, and asks of any nonzero result
// that the keyboard could have produced it. Which key it is does not matter here; the table checks
// that.
TEST(KeyDecoder, EveryCodePointGivesAProducibleKeyWord) {
  // 16 modifier values times 0x11000 (69632) codes make 1114112 calls, which cover the whole Basic
  // Multilingual Plane and the 4096 codes above it.
  for (int mods = 0; mods < 16; ++mods)
    for (std::uint32_t code = 0; code < 0x11000; ++code) {
      std::uint16_t k = qw::KeyWordOfCode(code, mods);
      // Zero means that the code has no key word with these modifiers, which is a valid answer.
      if (k) {
        // An ASSERT, so that the first bad code ends the test; with EXPECT a broken mapping could
        // print a failure for a great part of the million calls.
        ASSERT_TRUE(qw::IsProducibleKeyWord(k)) << code << " " << mods;
      }
    }
  // The first six lie inside the sweep above, but were tried there with 16 modifier values and
  // here with 256. The last two lie beyond it: the highest Unicode code point and the highest
  // value the type can hold.
  for (std::uint32_t code :
       {0xE000u, 0xE0FFu, 57358u, 57399u, 57427u, 63743u, 0x10FFFFu, 0xFFFFFFFFu})
    for (int mods = 0; mods < 256; ++mods) {
      std::uint16_t k = qw::KeyWordOfCode(code, mods);
      if (k) {
        ASSERT_TRUE(qw::IsProducibleKeyWord(k)) << code << " " << mods;
      }
    }
}

TEST(KeyDecoder, EveryPrintableAsciiKey) {
  for (int c = 0x20; c < 0x7F; ++c) {
    Keys k = DecodePieces({std::string(1, static_cast<char>(c))});
    // Must stop the test on failure, because the next lines read k[0], which an empty result does
    // not have.
    ASSERT_EQ(k.size(), 1u) << c;
    // A key word has the character in its low byte and the scan code in its high byte. The scan
    // code must not be zero here: these characters come from real keys, unlike the character-only
    // words of the CP437 rows.
    EXPECT_EQ(k[0] & 0xFF, c);
    EXPECT_NE(k[0] >> 8, 0) << c;
  }
}

TEST(KeyDecoder, RandomInputSplitAnywhereDecodesAlike) {
  // Bytes drawn mostly from the pieces of escape sequences, fed whole and in
  // random pieces: the same key words, every one a key word of the keyboard.
  const std::string alphabet = std::string(
      "\x1b\x1b\x1b[[[O;;:~u012579AHPZ \r\n\t\x7f\x03\xc3\xa9\xe2\x95\x90\x80\xff]\x07\\");
  // A fixed seed makes each run draw the same bytes and pieces, so the round number in a failure
  // message is enough to repeat it.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // A linear congruential generator. The arithmetic is unsigned, so it wraps modulo 2^32 with a
    // defined result on any platform.
    seed = seed * 1103515245u + 12345u;
    // Takes bits 16 to 30, giving 0 to 32767, since the low bits of such a generator repeat after
    // short periods. The first call gives 21468.
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    // The number of draws, from 1 to 60, not of bytes. In the first round it is 1 + 21468 % 60 =
    // 49.
    int len = 1 + static_cast<int>(next() % 60);
    for (int i = 0; i < len; ++i) {
      // About one draw in ten adds a whole sequence, since single bytes would rarely spell a paste
      // marker or a long CSI form by chance. The string can thus grow past 60 bytes.
      if (next() % 10 == 0) {
        const char* forms[] = {"\x1b[200~",      "\x1b[201~", "\x1b[105;5u",
                               "\x1b[27;5;105~", "\x1b[1;5D", "\x1bOk"};
        bytes += forms[next() % 6];
      } else {
        // ESC and [ stand three times each in the alphabet, and ; twice, so they are drawn more
        // often and many sequences begin, break off and run into each other.
        bytes += alphabet[next() % alphabet.size()];
      }
    }
    // There is no table of right answers for random bytes; the decoding in one piece serves as the
    // reference for the split one.
    Keys whole = DecodePieces({bytes});
    for (std::uint16_t k : whole) ASSERT_TRUE(qw::IsProducibleKeyWord(k)) << std::hex << k;
    std::vector<std::string> pieces;
    // The step is in the body because its length is random, 1 to 5 bytes. substr cuts the last
    // piece at the end of the string: with 7 bytes and draws of 5 and 4, the second piece has 2
    // bytes and at ends at 9, which stops the loop.
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t n = 1 + next() % 5;
      pieces.push_back(bytes.substr(at, n));
      at += n;
    }
    ASSERT_EQ(DecodePieces(pieces), whole) << "round " << round;
  }
}

// --- Esc timing --------------------------------------------------------------

TEST(KeyDecoderTiming, LoneEscWaitsForItsPause) {
  FakeClock c;
  Keys out;
  c.decoder.Feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(c.decoder.MsUntilTimeout(), qw::LoneEscDelayMs);
  // One millisecond short of the pause. This and the single step below pin the limit exactly:
  // nothing at 99 ms, the key at 100.
  c.now += qw::LoneEscDelayMs - 1;
  // Expire goes by the clock, unlike the Timeout that DecodePieces calls, so it may be called
  // early without harm.
  c.decoder.Expire(out);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(c.decoder.MsUntilTimeout(), 1);
  c.now += 1;
  c.decoder.Expire(out);
  EXPECT_EQ(out, Keys{qw::kw::Esc});
  // With nothing pending there is no time to wait for, and the answer is -1 rather than 0, which
  // would mean that a time-out is due now.
  EXPECT_EQ(c.decoder.MsUntilTimeout(), -1);
}

TEST(KeyDecoderTiming, ByteWithinThePauseMakesAlt) {
  FakeClock c;
  Keys out;
  c.decoder.Feed("\x1b", out);
  // The last moment at which ESC and the next byte still count as one chord.
  c.now += qw::LoneEscDelayMs - 1;
  c.decoder.Feed("x", out);
  EXPECT_EQ(out, Keys{qw::kw::AltX});
}

TEST(KeyDecoderTiming, ByteAfterThePauseIsEscThenTheKey) {
  FakeClock c;
  Keys out;
  c.decoder.Feed("\x1b", out);
  c.now += qw::LoneEscDelayMs + 5;  // nobody called Expire in time
  // Feed must itself look at the clock before it takes the new byte. If it left that to Expire,
  // this would be Alt+X, as in the test above.
  c.decoder.Feed("x", out);
  // The extra parentheses keep the comma inside the braces from being read as one between macro
  // arguments.
  EXPECT_EQ(out, (Keys{qw::kw::Esc, Typed('x')}));
}

TEST(KeyDecoderTiming, SplitSequenceIsNeverEsc) {
  // The three arrays run in parallel and the loop's 7 is their length, so a new case needs an
  // entry in each and a higher count. The fifth case, for example, joins "\x1b[27;5;10" and "5~"
  // into code 105, the letter i, with Ctrl.
  const char* prefixes[] = {"\x1b[",        "\x1bO",  "\x1b[1;", "\x1b[105;5",
                            "\x1b[27;5;10", "\x1b[[", "\x1b[2"};
  const char* rests[] = {"A", "P", "5D", "u", "5~", "A", "~"};
  const Keys want[] = {{qw::kw::Up},    {qw::kw::F1}, {qw::kw::CtrlLeft}, {qw::kw::CtrlI},
                       {qw::kw::CtrlI}, {qw::kw::F1}, {qw::kw::Insert}};
  for (int i = 0; i < 7; ++i) {
    FakeClock c;
    Keys out;
    c.decoder.Feed(prefixes[i], out);
    // Once a byte has followed the ESC, the longer sequence time-out replaces the Esc pause. The +
    // 1 skips the ESC so that the failure message prints cleanly.
    EXPECT_EQ(c.decoder.MsUntilTimeout(), qw::SequenceTimeoutMs) << prefixes[i] + 1;
    c.now += qw::SequenceTimeoutMs - 1;  // far past the Esc pause
    c.decoder.Expire(out);
    EXPECT_TRUE(out.empty()) << prefixes[i] + 1;
    // The rest comes with one millisecond left and must still complete the key.
    c.decoder.Feed(rests[i], out);
    EXPECT_EQ(out, want[i]) << prefixes[i] + 1;
  }
}

TEST(KeyDecoderTiming, StalePartialSequenceIsDropped) {
  FakeClock c;
  Keys out;
  c.decoder.Feed("\x1b[1;5", out);
  // Exactly at the limit the partial sequence is given up. Its bytes vanish: neither an Esc nor
  // the characters [1;5 come out as keys.
  c.now += qw::SequenceTimeoutMs;
  c.decoder.Expire(out);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(c.decoder.Pending());
  c.decoder.Feed("A", out);  // after the drop, an A is just an A
  EXPECT_EQ(out, Keys{Typed('A')});
}

TEST(KeyDecoderTiming, ConfigurableLoneEscDelay) {
  FakeClock c;
  Keys out;
  c.decoder.SetLoneEscDelay(250);
  c.decoder.Feed("\x1b", out);
  // 210 ms is past the default pause of 100 and short of the 250 set above, so a decoder that
  // ignored the setting would fail here. The 40 ms added below make exactly 250.
  c.now += 210;
  c.decoder.Expire(out);
  EXPECT_TRUE(out.empty());
  c.now += 40;
  c.decoder.Expire(out);
  EXPECT_EQ(out, Keys{qw::kw::Esc});
}

TEST(KeyDecoderTiming, PasteThatNeverEndsEndsWhenQuiet) {
  FakeClock c;
  Keys out;
  c.decoder.Feed("\x1b[200~a", out);
  // Pasted text is delivered as it arrives and is not held back until the end marker, so a paste
  // that never ends loses nothing.
  EXPECT_EQ(out, Keys{Typed('a')});
  // A quiet spell of this length closes the paste without adding a key of its own, as the final
  // comparison shows.
  c.now += qw::SequenceTimeoutMs;
  c.decoder.Expire(out);
  c.decoder.Feed("\x1b", out);  // an Esc again, not pasted text
  c.now += qw::LoneEscDelayMs;
  c.decoder.Expire(out);
  EXPECT_EQ(out, (Keys{Typed('a'), qw::kw::Esc}));
}

TEST(KeyDecoderTiming, SequenceSplitFortyMillisecondsApartIsTheKey) {
  // ESC now and the rest 40 ms later, as a slow link splits them.
  const char* rests[] = {"[A", "OP", "[1;5D", "[105;5u"};
  const Keys want[] = {{qw::kw::Up}, {qw::kw::F1}, {qw::kw::CtrlLeft}, {qw::kw::CtrlI}};
  for (int i = 0; i < 4; ++i) {
    FakeClock c;
    Keys out;
    c.decoder.Feed("\x1b", out);
    c.now += 40;
    // Expire is called in the gap, as a reading loop might do; at 40 ms it must not yet turn the
    // ESC into a key.
    c.decoder.Expire(out);
    EXPECT_TRUE(out.empty()) << rests[i];
    c.decoder.Feed(rests[i], out);
    EXPECT_EQ(out, want[i]) << rests[i];
  }
  // Pins the value, because the 40 ms above are a fixed number: if the pause were cut to 40 or
  // less, split sequences would turn into Esc and stray characters.
  EXPECT_EQ(qw::LoneEscDelayMs, 100);
}

TEST(KeyDecoderTiming, PasteEndsAtALoneEscAfterTheEscPause) {
  FakeClock c;
  Keys out;
  c.decoder.Feed("\x1b[200~ab\x1b", out);
  // The letters are out already, but the ESC is held, since it may be the start of the paste's end
  // marker.
  EXPECT_EQ(out, (Keys{Typed('a'), Typed('b')}));
  // The short pause applies although a paste is open: as long as nothing has followed the ESC, it
  // is timed like a lone one.
  EXPECT_EQ(c.decoder.MsUntilTimeout(), qw::LoneEscDelayMs);
  c.now += qw::LoneEscDelayMs;
  c.decoder.Expire(out);
  EXPECT_EQ(out, (Keys{Typed('a'), Typed('b'), qw::kw::Esc}));
  c.decoder.Feed("c", out);  // typed, not pasted
  EXPECT_EQ(out, (Keys{Typed('a'), Typed('b'), qw::kw::Esc, Typed('c')}));
  EXPECT_FALSE(c.decoder.Pending());
}

TEST(KeyDecoderTiming, OscStringEndsAtALoneEscWhichIsEsc) {
  FakeClock c;
  Keys out;
  // The last ESC could begin the string's terminator, ESC and a backslash, so it has to wait. The
  // title's own characters must not appear as keys.
  c.decoder.Feed("\x1b]0;a title that never ends\x1b", out);
  EXPECT_EQ(c.decoder.MsUntilTimeout(), qw::LoneEscDelayMs);
  c.now += qw::LoneEscDelayMs;
  c.decoder.Expire(out);
  EXPECT_EQ(out, Keys{qw::kw::Esc});
  EXPECT_FALSE(c.decoder.Pending());
}

// --- the terminal's answers ---------------------------------------------------------

using Kind = qw::TermReply::Kind;

TEST(KeyDecoderReplies, AnswersAreReportedAndGiveNoKeys) {
  // kitty 0.26's answers to the start-up queries, as measured, then a key.
  const std::string kitty =
      "\x1b[?1u\x1b]12;rgb:cccc/cccc/cccc\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26c\x1b[?62;c"
      "a";
  // Whole and byte by byte, each with a decoder of its own, because the expectation of a version
  // reply and the list of replies are state that a second pass would inherit.
  for (bool byteByByte : {false, true}) {
    FakeClock c;
    // Must come before the bytes. Without it ESC P is Alt+P, and the version text would be typed
    // as characters.
    c.decoder.ExpectVersionReply();
    Keys out;
    if (byteByByte)
      for (char b : kitty) c.decoder.Feed(std::string(1, b), out);
    else
      c.decoder.Feed(kitty, out);
    // The a after the last answer shows that the decoder has left its string and sequence states
    // and takes keys again.
    EXPECT_EQ(out, Keys{Typed('a')});
    ASSERT_TRUE(c.decoder.HasReplies());
    // Hands over the replies in order of arrival and empties the decoder's list, so a second call
    // would not see them again.
    std::vector<qw::TermReply> r = c.decoder.TakeReplies();
    EXPECT_FALSE(c.decoder.HasReplies());
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[0].kind, Kind::KittyFlags);
    EXPECT_EQ(r[0].Param(0, -1), 1);
    EXPECT_EQ(r[1].kind, Kind::Osc);
    // The text is kept without the leading ESC ] and without its terminator. For the version reply
    // below, the > and | of the introducer are left out as well.
    EXPECT_EQ(r[1].text, "12;rgb:cccc/cccc/cccc");
    EXPECT_EQ(r[2].kind, Kind::Version);
    EXPECT_EQ(r[2].text, "kitty(0.26.5)");
    EXPECT_EQ(r[3].kind, Kind::SecondaryDa);
    EXPECT_EQ(r[3].nparams, 3);
    EXPECT_EQ(r[3].Param(0, -1), 1);
    EXPECT_EQ(r[3].Param(1, -1), 4000);
    EXPECT_EQ(r[4].kind, Kind::PrimaryDa);
    // The answer is 62 followed by an empty parameter, so just the first one is checked.
    EXPECT_EQ(r[4].Param(0, -1), 62);
  }
}

TEST(KeyDecoderReplies, RxvtUnicodeAndMltermAnswers) {
  struct A {
    const char* what;
    std::string bytes;
    // The answers in the order in which the terminal sends them.
    std::vector<Kind> kinds;
    int firstParam;  // of the secondary attributes
  } table[] = {
      {"rxvt-unicode 9.30",
       "\x1b]4;0;rgb:0000/0000/0000\x07\x1b[>85;95;0c\x1b[?1;2c",
       {Kind::Osc, Kind::SecondaryDa, Kind::PrimaryDa},
       85},
      {"mlterm 3.9",
       "\x1b[>24;279;0c\x1b[?63;1;2;3;4;6;7;15;18;22;29c",
       {Kind::SecondaryDa, Kind::PrimaryDa},
       24},
  };
  for (const A& a : table) {
    FakeClock c;
    // A version reply is awaited although neither terminal sends one; waiting for it must not
    // disturb the other answers.
    c.decoder.ExpectVersionReply();
    Keys out;
    c.decoder.Feed(a.bytes, out);
    EXPECT_TRUE(out.empty()) << a.what;
    std::vector<qw::TermReply> r = c.decoder.TakeReplies();
    // Has to stop the test on a mismatch, since the loop below uses the index of r for a.kinds as
    // well.
    ASSERT_EQ(r.size(), a.kinds.size()) << a.what;
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i].kind, a.kinds[i]) << a.what << " " << i;
      if (r[i].kind == Kind::SecondaryDa) {
        EXPECT_EQ(r[i].Param(0, -1), a.firstParam) << a.what;
      }
    }
  }
}

// While a version reply is awaited, ESC P may be its beginning, so the decoder holds it back. If
// the bytes then differ, or stop coming, they must be given back as Alt+P and the characters typed
// after it. The last row shows that the answer to the secondary attributes query ends the waiting
// early.
TEST(KeyDecoderReplies, AltPStaysAKeyAroundTheVersionQuery) {
  struct A {
    const char* what;
    std::string bytes;
    Keys keys;
  } table[] = {
      {"alt+p then a letter", "\x1bPx", {qw::kw::AltP, Typed('x')}},
      {"alt+p then >", "\x1bP>a", {qw::kw::AltP, Typed('>'), Typed('a')}},
      {"alt+p alone", "\x1bP", {qw::kw::AltP}},
      {"alt+p, > alone", "\x1bP>", {qw::kw::AltP, Typed('>')}},
      {"after the attributes' answer: alt+p again",
       "\x1b[>41;379;0c\x1bP>|",
       {qw::kw::AltP, Typed('>'), Typed('|')}},
  };
  for (const A& a : table) {
    FakeClock c;
    c.decoder.ExpectVersionReply();
    Keys out;
    c.decoder.Feed(a.bytes, out);
    // The rows that end in the middle of a possible reply need this pause to be released; the Esc
    // pause is enough, without the longer sequence time-out.
    c.now += qw::LoneEscDelayMs;
    c.decoder.Expire(out);
    EXPECT_EQ(out, a.keys) << a.what;
  }
  // Not answered within its time: ESC P is Alt+P once more.
  FakeClock c;
  c.decoder.ExpectVersionReply();
  // The wait counts from ExpectVersionReply and is over at exactly this time, so even the full
  // introducer ESC P > | is read as keys.
  c.now += qw::VersionReplyWaitMs;
  Keys out;
  c.decoder.Feed("\x1bP>|", out);
  EXPECT_EQ(out, (Keys{qw::kw::AltP, Typed('>'), Typed('|')}));
}

TEST(KeyDecoderReplies, KittyAnswerMakesALoneEscWaitTheSequenceTimeOut) {
  for (int flags : {1, 0}) {
    FakeClock c;
    Keys out;
    c.decoder.Feed("\x1b[?" + std::to_string(flags) + "u", out);
    // Bit 0 of the flags means that the terminal reports the Esc key as ESC [27u. A bare ESC is
    // then more likely the start of a sequence split on the way, so it gets the longer time. Flags
    // 1 choose the sequence time-out, flags 0 keep the ordinary pause.
    int wait = flags & 1 ? qw::SequenceTimeoutMs : qw::LoneEscDelayMs;
    EXPECT_EQ(c.decoder.LoneEscDelay(), wait) << flags;
    c.decoder.Feed("\x1b", out);
    EXPECT_EQ(c.decoder.MsUntilTimeout(), wait) << flags;
    c.now += wait - 1;
    c.decoder.Expire(out);
    EXPECT_TRUE(out.empty()) << flags;
    c.now += 1;
    c.decoder.Expire(out);
    EXPECT_EQ(out, Keys{qw::kw::Esc}) << flags;
    // The Esc key itself, as the protocol sends it.
    c.decoder.Feed("\x1b[27u", out);
    // out still holds the Esc from the pause above, hence two. The second came at once, with no
    // time passing, because ESC [27u is complete in itself.
    EXPECT_EQ(out, (Keys{qw::kw::Esc, qw::kw::Esc})) << flags;
  }
}

// --- bursts and terminfo --------------------------------------------------------

TEST(KeyDecoder, LongBurstArrivesWhole) {
  // A thousand keys in one read, letters and cursor keys mixed.
  std::string burst;
  Keys want;
  for (int i = 0; i < 1000; ++i) {
    // True for i = 3, 10, 17 and so on up to 997, which makes 143 cursor keys among 857 letters,
    // or 1286 bytes in all.
    if (i % 7 == 3) {
      burst += "\x1b[C";
      want.push_back(qw::kw::Right);
    } else {
      char c = static_cast<char>('a' + i % 26);
      burst += c;
      want.push_back(static_cast<std::uint16_t>(qw::AsciiKeyWord(static_cast<unsigned char>(c))));
    }
  }
  FakeClock c;
  Keys out;
  c.decoder.Feed(burst, out);
  EXPECT_EQ(out, want);
  // No time-out was needed to get the last key out: the burst ends in a letter, as 999 % 7 is 5,
  // and nothing may be left waiting.
  EXPECT_FALSE(c.decoder.Pending());
}

TEST(KeyDecoder, TerminfoSequencesWin) {
  FakeClock c;
  Keys out;
  // The table above reads these same bytes as F1, so this shows that an added sequence goes before
  // the built-in meaning. The sequences must be added before the bytes are fed.
  c.decoder.AddSequence("\x1b[11~",
                        qw::kw::F2);  // a terminal whose F1 key sends what is F1 elsewhere, as F2
  c.decoder.AddSequence("\x1bOw", qw::kw::Home);  // keypad 7 listed as Home (ka1)
  c.decoder.AddSequence("\x1b[M", qw::kw::Del);   // an unusual Delete
  c.decoder.AddSequence("\x1b[25~", AltEsc);      // not a key word of this keyboard: refused
  c.decoder.AddSequence("x", qw::kw::AltX);       // not an escape sequence: refused
  // Five inputs give four keys: the refused ESC [25~ falls back to the built-in decoding, which
  // swallows it, and the x stays a plain letter.
  c.decoder.Feed("\x1b[11~\x1bOw\x1b[M\x1b[25~x", out);
  EXPECT_EQ(out, (Keys{qw::kw::F2, qw::kw::Home, qw::kw::Del, Typed('x')}));
}

}  // namespace
