#include "term/keydecode.h"

#include <chrono>
#include <set>

#include "console/cp437.h"
#include "console/keys.h"

namespace qw {

// ============================================================================
// The tokenizer
// ============================================================================

namespace {

constexpr unsigned char EscByte = 0x1B;
// How a bracketed paste ends.
constexpr char PasteTerminator[] = "\x1b[201~";
constexpr int PasteTerminatorLen = 6;
// An OSC/DCS/APC string longer than this is abandoned.
constexpr std::size_t StringMax = 64 * 1024;
// Parameter values are capped here (nothing we decode is anywhere near).
constexpr int ParamMax = 1 << 24;

}  // namespace

void VtTokenizer::StartSequence(State s, bool alt) {
  state_ = s;
  seq_.alt = alt;
  seq_.priv = 0;
  seq_.inter = 0;
  seq_.nparams = 0;
  seq_.overflow = false;
  seqStarted_ = false;
  paramOpen_ = false;
  subIndex_ = 0;
}

void VtTokenizer::Raw(unsigned char byte) {
  if (seq_.rawLen < 0) return;
  if (seq_.rawLen >= VtToken::MaxRaw) {
    seq_.rawLen = -1;
    return;
  }
  seq_.raw[seq_.rawLen++] = byte;
}

void VtTokenizer::Emit(VtToken::Kind kind, char32_t code, std::vector<VtToken>& out) {
  using K = VtToken::Kind;
  if (kind == K::Csi || kind == K::Ss3 || kind == K::LinuxFn || kind == K::Alt) {
    // A device-attributes answer comes after the version answer (the
    // queries go in that order): no version string is to be expected now.
    if (kind == K::Csi && code == 'c' && (seq_.priv == '?' || seq_.priv == '>'))
      expectVersion_ = false;
    VtToken t = seq_;
    t.kind = kind;
    t.code = code;
    out.push_back(t);
    return;
  }
  VtToken t;
  t.kind = kind;
  t.code = code;
  if (kind == K::Osc || kind == K::Version) t.text = stringText_;
  out.push_back(t);
}

void VtTokenizer::StartString(bool version) {
  state_ = State::String;
  stringLen_ = 0;
  stringIsVersion_ = version;
  stringText_.clear();
}

void VtTokenizer::EndString(std::vector<VtToken>& out) {
  state_ = State::Ground;
  Emit(stringIsVersion_ ? VtToken::Kind::Version : VtToken::Kind::Osc, 0, out);
  stringText_.clear();
}

// Parameter bytes 0x30-0x3F of a CSI or SS3 sequence.
void VtTokenizer::Param(unsigned char byte) {
  if (byte >= '<' && byte <= '?') {
    if (!seqStarted_ && state_ == State::Csi)
      seq_.priv = static_cast<char>(byte);
    else
      seq_.overflow = true;  // a marker in the middle: malformed
    return;
  }
  if (!paramOpen_) {
    paramOpen_ = true;
    seq_.nparams = 1;
    seq_.params[0] = -1;
    seq_.sub[0] = -1;
  }
  int at = seq_.nparams - 1;
  if (byte == ';') {
    if (seq_.nparams >= VtToken::MaxParams) {
      seq_.overflow = true;
      subIndex_ = 2;  // digits of further parameters are ignored
      return;
    }
    ++seq_.nparams;
    seq_.params[at + 1] = -1;
    seq_.sub[at + 1] = -1;
    subIndex_ = 0;
    return;
  }
  if (byte == ':') {
    ++subIndex_;
    return;
  }
  // A digit.
  int* slot = subIndex_ == 0 ? &seq_.params[at] : subIndex_ == 1 ? &seq_.sub[at] : nullptr;
  if (!slot) return;
  int v = *slot < 0 ? 0 : *slot;
  v = v * 10 + (byte - '0');
  if (v > ParamMax) {
    v = ParamMax;
    seq_.overflow = true;
  }
  *slot = v;
}

void VtTokenizer::Ground(unsigned char b, std::vector<VtToken>& out) {
  using K = VtToken::Kind;
  if (utf8Need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      utf8_ = (utf8_ << 6) | (b & 0x3F);
      if (--utf8Need_ > 0) return;
      // Reject overlong forms, surrogates and values past Unicode.
      static constexpr char32_t Min[5] = {0, 0, 0x80, 0x800, 0x10000};
      bool ok =
          utf8_ >= Min[utf8Len_] && utf8_ <= 0x10FFFF && !(utf8_ >= 0xD800 && utf8_ <= 0xDFFF);
      if (ok) {
        if (altUtf8_)
          Emit(K::Alt, utf8_, out);
        else
          Emit(paste_ ? K::PasteText : K::Text, utf8_, out);
      }
      altUtf8_ = false;
      return;
    }
    utf8Need_ = 0;  // a broken character is dropped; this byte starts afresh
    altUtf8_ = false;
  }
  if (b < 0x80) {
    if (b == EscByte) {
      if (paste_) {
        state_ = State::PasteEnd;
        pasteMatch_ = 1;
        return;
      }
      seq_.rawLen = 0;
      Raw(b);
      state_ = State::Esc;
      return;
    }
    if (b < 0x20 || b == 0x7F)
      Emit(paste_ ? K::PasteControl : K::Control, b, out);
    else
      Emit(paste_ ? K::PasteText : K::Text, b, out);
    return;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    utf8_ = b & 0x1F;
    utf8Need_ = utf8Len_ = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    utf8_ = b & 0x0F;
    utf8Need_ = utf8Len_ = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    utf8_ = b & 0x07;
    utf8Need_ = utf8Len_ = 3;
  }
  // Anything else (a stray continuation byte, 0xC0, 0xC1, 0xF5-0xFF) is dropped.
  if (utf8Need_ > 0) ++utf8Len_;
}

void VtTokenizer::Feed(unsigned char b, std::vector<VtToken>& out) {
  using K = VtToken::Kind;
  switch (state_) {
    case State::Ground:
      Ground(b, out);
      return;

    case State::Esc:
      Raw(b);
      if (b == '[') return StartSequence(State::Csi, false);
      if (b == 'O') return StartSequence(State::Ss3, false);
      // OSC: a string the terminal may send (colour reports). DCS, APC and
      // the like come only as replies to queries this program never sends,
      // so ESC P, ESC _ ... stay Alt keys.
      if (b == ']') {
        StartString(false);
        return;
      }
      if (b == 'P' && expectVersion_) {
        state_ = State::DcsStart;
        return;
      }
      if (b == EscByte) {
        state_ = State::EscEsc;
        return;
      }
      state_ = State::Ground;
      if (b < 0x80) {
        Emit(K::Alt, b, out);  // Alt+character, or Alt with a control byte
        return;
      }
      // ESC then a UTF-8 character: Alt with that character.
      Ground(b, out);
      if (utf8Need_ > 0) altUtf8_ = true;
      return;

    case State::EscEsc:
      Raw(b);
      if (b == '[') return StartSequence(State::Csi, true);
      if (b == 'O') return StartSequence(State::Ss3, true);
      state_ = State::Ground;
      Emit(K::AltEscape, 0, out);
      seq_.rawLen = 0;
      Feed(b, out);
      return;

    case State::Csi:
    case State::Ss3:
      if (b == EscByte) {  // a new sequence cuts this one short
        seq_.rawLen = 0;
        Raw(b);
        state_ = State::Esc;
        return;
      }
      if (b < 0x20 || b >= 0x7F) {  // not part of any sequence: drop the sequence
        state_ = State::Ground;
        Ground(b, out);
        return;
      }
      Raw(b);
      if (state_ == State::Csi && !seqStarted_ && b == '[') {
        seqStarted_ = true;
        state_ = State::LinuxFn;
        return;
      }
      if (b >= 0x30 && b <= 0x3F) {
        Param(b);
        seqStarted_ = true;
        return;
      }
      if (b < 0x30) {
        seq_.inter = static_cast<char>(b);
        seqStarted_ = true;
        return;
      }
      {
        // The final byte.
        bool csi = state_ == State::Csi;
        state_ = State::Ground;
        seqStarted_ = false;
        if (csi && b == '~' && !seq_.priv && !seq_.inter && seq_.nparams == 1 &&
            seq_.params[0] == 200) {
          paste_ = true;
          Emit(K::PasteStart, 0, out);
          return;
        }
        if (csi && b == '~' && !seq_.priv && !seq_.inter && seq_.nparams == 1 &&
            seq_.params[0] == 201)
          return;  // the end of a paste that was not going on
        Emit(csi ? K::Csi : K::Ss3, b, out);
      }
      return;

    case State::LinuxFn:
      state_ = State::Ground;
      seqStarted_ = false;
      if (b >= 0x40 && b <= 0x7E) {
        Raw(b);
        Emit(K::LinuxFn, b, out);
        return;
      }
      Ground(b, out);
      return;

    case State::DcsStart:  // ESC P: the version answer goes on with >
      if (b == '>') {
        state_ = State::DcsBar;
        return;
      }
      state_ = State::Ground;
      Emit(K::Alt, 'P', out);
      Feed(b, out);
      return;

    case State::DcsBar:  // ESC P >: and then |
      if (b == '|') {
        StartString(true);
        return;
      }
      state_ = State::Ground;
      Emit(K::Alt, 'P', out);
      Ground('>', out);
      Feed(b, out);
      return;

    case State::String:
      if (b == 0x07) {
        EndString(out);
      } else if (b == EscByte) {
        state_ = State::StringEsc;
      } else if (++stringLen_ > StringMax) {
        state_ = State::Ground;
        stringText_.clear();
      } else if (stringText_.size() < VtToken::StringKeep) {
        stringText_.push_back(static_cast<char>(b));
      }
      return;

    case State::StringEsc:
      // ESC \ ends the string; so does an ESC with anything else behind it
      // (some terminals end their answers with a bare ESC), which then
      // starts a sequence of its own.
      EndString(out);
      if (b == '\\') return;
      seq_.rawLen = 0;
      Raw(EscByte);
      state_ = State::Esc;
      Feed(b, out);
      return;

    case State::PasteEnd:
      if (b == static_cast<unsigned char>(PasteTerminator[pasteMatch_])) {
        if (++pasteMatch_ == PasteTerminatorLen) {
          paste_ = false;
          state_ = State::Ground;
          Emit(K::PasteEnd, 0, out);
        }
        return;
      }
      // Pasted text that only began like the terminator: the ESC is dropped
      // (it cannot be typed), the bytes behind it are text.
      state_ = State::Ground;
      for (int i = 1; i < pasteMatch_; ++i)
        Ground(static_cast<unsigned char>(PasteTerminator[i]), out);
      Ground(b, out);
      return;
  }
}

VtTokenizer::Wait VtTokenizer::Pending() const {
  switch (state_) {
    case State::Esc:
    case State::EscEsc:
    case State::StringEsc:  // a string ended by a lone ESC: that is the Esc key
    case State::DcsStart:
    case State::DcsBar:
      return Wait::LoneEsc;
    case State::PasteEnd:  // an ESC alone in a paste may be the Esc key
      return pasteMatch_ == 1 ? Wait::LoneEsc : Wait::Sequence;
    case State::Ground:
      return utf8Need_ > 0 || paste_ ? Wait::Sequence : Wait::None;
    default:
      return Wait::Sequence;
  }
}

void VtTokenizer::Flush(std::vector<VtToken>& out) {
  using K = VtToken::Kind;
  // A paste that has not ended ends here; an ESC that stands alone behind
  // it, or that cut a string short, is the Esc key.
  bool esc = (state_ == State::PasteEnd && pasteMatch_ == 1) || state_ == State::StringEsc;
  switch (state_) {
    case State::Esc:
      Emit(K::Escape, 0, out);
      break;
    case State::DcsStart:
      Emit(K::Alt, 'P', out);
      break;
    case State::DcsBar:
      Emit(K::Alt, 'P', out);
      Ground('>', out);
      break;
    case State::EscEsc:
      Emit(K::AltEscape, 0, out);
      break;
    case State::Csi:
      if (!seqStarted_ && !seq_.alt) Emit(K::Alt, '[', out);
      break;
    case State::Ss3:
      if (!seqStarted_ && !seq_.alt) Emit(K::Alt, 'O', out);
      break;
    default:
      break;
  }
  state_ = State::Ground;
  seqStarted_ = false;
  utf8Need_ = 0;
  altUtf8_ = false;
  stringText_.clear();
  if (paste_) {
    paste_ = false;
    Emit(K::PasteEnd, 0, out);
  }
  if (esc) Emit(K::Escape, 0, out);
}

// ============================================================================
// The key tables
// ============================================================================

namespace {

using namespace kw;

// The modifier bits of a CSI parameter (1 + bits: shift 1, alt 2, ctrl 4,
// super 8, hyper 16, meta 32, caps lock 64, num lock 128). The lock bits
// say nothing about the key and are dropped.
int ModsOf(int param) {
  if (param <= 1) return 0;
  int bits = (param - 1) & ~(64 | 128);
  return (bits & 7) | ((bits & ~7) ? keymod::Other : 0);
}

constexpr bool Has(int mods, int m) { return (mods & m) != 0; }

// A control byte of the legacy encoding.
std::uint16_t ControlKey(unsigned char b) {
  switch (b) {
    case 0x00:
      return kw::Ctrl2;  // Ctrl+2 (Ctrl+@, Ctrl+Space)
    case 0x08:
    case 0x7F:
      return Backspace;
    case 0x09:
      return Tab;
    case 0x0D:
      return Enter;
    case 0x1B:
      return Esc;
    case 0x1C:
      return CtrlBackslash;
    case 0x1D:
      return CtrlRightBracket;
    case 0x1E:
      return Ctrl6;
    case 0x1F:
      return CtrlMinus;
    default:
      break;
  }
  if (b >= 0x01 && b <= 0x1A) return CtrlKeyWord(static_cast<unsigned char>('a' + b - 1));
  return 0;
}

// The application keypad's SS3 finals (and ESC O M, its Enter).
std::uint16_t Ss3KeypadKey(unsigned char final, int mods) {
  if (Has(mods, keymod::Alt | keymod::Other)) return 0;
  if (final == 'M') return Has(mods, keymod::Ctrl) ? CtrlEnter : Enter;
  if (Has(mods, keymod::Ctrl)) return 0;
  switch (final) {
    case 'j':
      return KeypadStar;
    case 'k':
      return KeypadPlus;
    case 'l':
      return KeypadPlus;  // the VT keypad's comma, sent for + by the Linux console
    case 'm':
      return KeypadMinus;
    case 'n':
      return KeypadPoint;
    case 'o':
      return Slash;
    case 'X':
      return Equals;
    default:
      break;
  }
  if (final >= 'p' && final <= 'y') return KeyWordOfCode(kittykey::Kp0 + (final - 'p'), mods);
  return 0;
}

// CSI or SS3 with a letter final: cursor keys, Home, End, F1-F4, Shift+Tab.
// The grey cursor block gives the key words of the keypad's cursor keys.
std::uint16_t LetterKey(unsigned char final, int mods) {
  switch (final) {
    case 'A':
      return KeyWordOfCode(kittykey::KpUp, mods);
    case 'B':
      return KeyWordOfCode(kittykey::KpDown, mods);
    case 'C':
      return KeyWordOfCode(kittykey::KpRight, mods);
    case 'D':
      return KeyWordOfCode(kittykey::KpLeft, mods);
    case 'H':
      return KeyWordOfCode(kittykey::KpHome, mods);
    case 'F':
      return KeyWordOfCode(kittykey::KpEnd, mods);
    case 'P':
      return FunctionKeyWord(1, mods);
    case 'Q':
      return FunctionKeyWord(2, mods);
    case 'R':
      return FunctionKeyWord(3, mods);
    case 'S':
      return FunctionKeyWord(4, mods);
    case 'Z':
      return Has(mods, keymod::Ctrl | keymod::Alt | keymod::Other) ? 0 : kw::ShiftTab;
    default:
      return 0;
  }
}

// CSI n ~ (VT220 and xterm numbering; 7 and 8 are rxvt's Home and End).
std::uint16_t TildeKey(int n, int mods) {
  switch (n) {
    case 1:
    case 7:
      return KeyWordOfCode(kittykey::KpHome, mods);
    case 2:
      return KeyWordOfCode(kittykey::KpInsert, mods);
    case 3:
      return KeyWordOfCode(kittykey::KpDelete, mods);
    case 4:
    case 8:
      return KeyWordOfCode(kittykey::KpEnd, mods);
    case 5:
      return KeyWordOfCode(kittykey::KpPageUp, mods);
    case 6:
      return KeyWordOfCode(kittykey::KpPageDown, mods);
    default:
      break;
  }
  if (n >= 11 && n <= 15) return FunctionKeyWord(n - 10, mods);
  if (n >= 17 && n <= 21) return FunctionKeyWord(n - 11, mods);
  return 0;  // F11 and beyond have no key word in the keyboard's basic set
}

std::set<std::uint16_t> BuildProducible() {
  std::set<std::uint16_t> set;
  auto add = [&set](std::uint16_t k) {
    if (k) set.insert(k);
  };
  for (int mods = 0; mods < 16; ++mods) {
    // ASCII, and the characters of CP437 (beyond ASCII only these can give
    // a key word: the upper half's glyphs and the aliases for them).
    for (std::uint32_t code = 0; code < 0x80; ++code) add(KeyWordOfCode(code, mods));
    for (int b = 0x80; b < 0x100; ++b)
      add(KeyWordOfCode(Cp437ToUnicode(static_cast<unsigned char>(b)), mods));
    for (std::uint32_t code = kittykey::Kp0; code <= kittykey::KpBegin; ++code)
      add(KeyWordOfCode(code, mods));
    for (int n = 0; n < 40; ++n) add(TildeKey(n, mods));
    for (int c = 0x40; c < 0x7F; ++c) {
      add(LetterKey(static_cast<unsigned char>(c), mods));
      add(Ss3KeypadKey(static_cast<unsigned char>(c), mods));
    }
  }
  for (int b = 0; b < 0x80; ++b) add(ControlKey(static_cast<unsigned char>(b)));
  for (int n = 1; n <= 5; ++n) add(FunctionKeyWord(n, 0));
  return set;
}

}  // namespace

namespace {

const std::set<std::uint16_t>& ProducibleSet() {
  static const std::set<std::uint16_t> set = BuildProducible();
  return set;
}
bool producibleBuilt = false;

// The unmodified keys a terminal description names (the grey keys, F1-F10,
// Shift+Tab, Enter), found among what BuildProducible adds for them with no
// modifier, without building the set: the tty layer's AddSequence calls
// need no more.
bool IsUnmodifiedKeyWord(std::uint16_t keyWord) {
  if (keyWord == 0) return false;
  for (int n = 1; n <= 21; ++n)
    if (TildeKey(n, 0) == keyWord) return true;
  for (int c = 'A'; c <= 'Z'; ++c)
    if (LetterKey(static_cast<unsigned char>(c), 0) == keyWord) return true;
  return ControlKey('\r') == keyWord;
}

}  // namespace

bool IsProducibleKeyWord(std::uint16_t keyWord) {
  if (!producibleBuilt) {
    if (IsUnmodifiedKeyWord(keyWord)) return true;
    producibleBuilt = true;
  }
  return ProducibleSet().count(keyWord) != 0;
}

// ============================================================================
// The decoder
// ============================================================================

KeyDecoder::KeyDecoder(Clock clock) : clock_(std::move(clock)) { lastByte_ = Now(); }

std::int64_t KeyDecoder::Now() const {
  if (clock_) return clock_();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void KeyDecoder::SetLoneEscDelay(int ms) {
  loneEscMs_ = ms < 0 ? 0 : ms > SequenceTimeoutMs ? SequenceTimeoutMs : ms;
}

void KeyDecoder::AddSequence(const std::string& bytes, std::uint16_t keyWord) {
  if (bytes.size() < 2 || bytes.size() > static_cast<std::size_t>(VtToken::MaxRaw) ||
      bytes[0] != '\x1b')
    return;
  if (!IsProducibleKeyWord(keyWord)) return;
  for (auto& e : extra_)
    if (e.first == bytes) {
      e.second = keyWord;
      return;
    }
  extra_.emplace_back(bytes, keyWord);
}

void KeyDecoder::ExpectVersionReply() {
  versionUntil_ = Now() + VersionReplyWaitMs;
  tokens_.ExpectVersion(true);
}

std::vector<TermReply> KeyDecoder::TakeReplies() {
  std::vector<TermReply> r;
  r.swap(replies_);
  return r;
}

void KeyDecoder::Feed(const unsigned char* bytes, std::size_t n, std::vector<std::uint16_t>& out) {
  if (n == 0) return;
  Expire(out);
  if (versionUntil_ >= 0 && Now() >= versionUntil_) {
    versionUntil_ = -1;
    tokens_.ExpectVersion(false);
  }
  for (std::size_t i = 0; i < n; ++i) tokens_.Feed(bytes[i], pending_);
  lastByte_ = Now();
  if (!pending_.empty()) Decode(out);
}

int KeyDecoder::MsUntilTimeout() const {
  VtTokenizer::Wait w = tokens_.Pending();
  if (w == VtTokenizer::Wait::None) return -1;
  std::int64_t wait = w == VtTokenizer::Wait::LoneEsc ? loneEscMs_ : SequenceTimeoutMs;
  std::int64_t left = lastByte_ + wait - Now();
  return left <= 0 ? 0 : left > wait ? static_cast<int>(wait) : static_cast<int>(left);
}

void KeyDecoder::Expire(std::vector<std::uint16_t>& out) {
  if (Pending() && MsUntilTimeout() == 0) Timeout(out);
}

void KeyDecoder::Timeout(std::vector<std::uint16_t>& out) {
  tokens_.Flush(pending_);
  Decode(out);
}

bool KeyDecoder::TakeReply(const VtToken& t) {
  using K = VtToken::Kind;
  using R = TermReply::Kind;
  TermReply r;
  if (t.kind == K::Osc || t.kind == K::Version) {
    r.kind = t.kind == K::Osc ? R::Osc : R::Version;
    r.text = t.text;
  } else if (t.kind == K::Csi && !t.inter && (t.priv == '?' || t.priv == '>') &&
             (t.code == 'c' || t.code == 'u')) {
    if (t.code == 'c')
      r.kind = t.priv == '?' ? R::PrimaryDa : R::SecondaryDa;
    else if (t.priv == '?')
      r.kind = R::KittyFlags;
    else
      return false;  // CSI > ... u: a push echoed, nothing to report
    r.nparams = t.nparams;
    for (int i = 0; i < t.nparams; ++i) r.params[i] = t.params[i];
  } else {
    return false;
  }
  // Under the kitty protocol's disambiguation (flag 1) the Esc key arrives
  // as CSI 27 u: a lone ESC byte is then only ever the start of a sequence
  // that a slow link split.
  if (r.kind == R::KittyFlags && (r.Param(0, 0) & 1)) loneEscMs_ = SequenceTimeoutMs;
  if (r.kind == R::PrimaryDa || r.kind == R::SecondaryDa) versionUntil_ = -1;
  constexpr std::size_t MaxReplies = 32;  // nobody asked for more
  if (replies_.size() < MaxReplies) replies_.push_back(std::move(r));
  return true;
}

void KeyDecoder::Decode(std::vector<std::uint16_t>& out) {
  using K = VtToken::Kind;
  for (const VtToken& t : pending_) {
    if (TakeReply(t)) continue;
    // Pasted lines end in CR, LF or CR LF: each end is one Enter.
    bool pasted = t.kind == K::PasteControl || t.kind == K::PasteText;
    std::uint16_t key = pasted ? PastedKeyWord(t.code, lastPasteCr_) : KeyOf(t);
    lastPasteCr_ = pasted && t.code == '\r';
    if (key) out.push_back(key);
  }
  pending_.clear();
}

std::uint16_t KeyDecoder::KeyOf(const VtToken& t) const {
  using K = VtToken::Kind;
  if (t.kind == K::Csi || t.kind == K::Ss3 || t.kind == K::LinuxFn || t.kind == K::Alt) {
    if (t.rawLen > 1 && !extra_.empty()) {
      std::string raw = t.Raw();
      for (const auto& e : extra_)
        if (e.first == raw) return e.second;
    }
  }
  int alt = t.alt ? keymod::Alt : 0;
  switch (t.kind) {
    case K::Text:
      return KeyWordOfCode(t.code, 0);
    case K::Control:
      return ControlKey(static_cast<unsigned char>(t.code));
    case K::Escape:
      return Esc;
    case K::Alt:  // none with a control byte, or with a character beyond ASCII
      return KeyWordOfCode(t.code, keymod::Alt);
    case K::Csi: {
      if (t.priv || t.inter || t.overflow) return 0;  // replies and private sequences
      unsigned char f = static_cast<unsigned char>(t.code);
      int mods = (t.nparams >= 2 ? ModsOf(t.Param(1, 1)) : 0) | alt;
      if (f == 'u') {
        if (t.nparams >= 2 && t.sub[1] == 3) return 0;  // a key release
        return KeyWordOfCode(static_cast<std::uint32_t>(t.Param(0, 0)), mods);
      }
      if (f == '~') {
        int n = t.Param(0, 0);
        if (n == 27)
          return t.nparams >= 3 ? KeyWordOfCode(static_cast<std::uint32_t>(t.Param(2, 0)), mods)
                                : 0;
        return TildeKey(n, mods);
      }
      return LetterKey(f, mods);
    }
    case K::Ss3: {
      if (t.priv || t.inter || t.overflow) return 0;
      unsigned char f = static_cast<unsigned char>(t.code);
      int mods = (t.nparams >= 2   ? ModsOf(t.Param(1, 1))
                  : t.nparams == 1 ? ModsOf(t.Param(0, 1))
                                   : 0) |
                 alt;
      if (std::uint16_t k = LetterKey(f, mods)) return k;
      return Ss3KeypadKey(f, mods);
    }
    case K::LinuxFn:
      if (t.code >= 'A' && t.code <= 'E')
        return FunctionKeyWord(static_cast<int>(t.code - 'A' + 1), alt);
      return 0;
    default:
      return 0;
  }
}

}  // namespace qw
