// Terminal input to PC key words, in two pure layers: a resumable tokenizer
// that splits the terminal's bytes into characters, control bytes and escape
// sequences, and a table-driven decoder that turns those into the key words
// of a US PC keyboard as the BIOS's "read key" service gives them (scan code
// << 8 | character code). Neither touches the OS: the tty layer feeds bytes
// and the clock readings, and asks when a pending partial sequence times out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qw {

// A lone ESC byte is the Esc key once this long has passed with no byte
// behind it; a byte arriving sooner makes it the Alt prefix of that byte.
// Long enough for a sequence split by a slow link (SSH, a serial line)
// to come together, short enough for Esc to feel immediate.
inline constexpr int LoneEscDelayMs = 100;
// Once a sequence introducer (ESC [, ESC O, ESC ] ...) has arrived, the rest
// of the sequence may take this long (SSH and slow links split writes). A
// partial sequence is never taken for Esc.
inline constexpr int SequenceTimeoutMs = 1000;

// One unit of terminal input.
struct VtToken {
  enum class Kind : std::uint8_t {
    Text,          // a character (code point in `code`)
    Control,       // a C0 control byte or DEL (in `code`), ESC aside
    Escape,        // a lone ESC whose pause ran out
    Alt,           // ESC then a character or control byte (in `code`)
    AltEscape,     // ESC ESC with nothing behind it
    Csi,           // ESC [ params final (final in `code`)
    Ss3,           // ESC O params final
    LinuxFn,       // ESC [ [ letter: the Linux console's F1-F5 (letter in `code`)
    PasteStart,    // ESC [ 200 ~
    PasteEnd,      // ESC [ 201 ~, or a paste that went quiet
    PasteText,     // a character inside a bracketed paste
    PasteControl,  // a control byte inside a bracketed paste
    Osc,           // ESC ] ... BEL or ST: a string the terminal sent (its text in `text`)
    Version,       // ESC P > | ... ST: the terminal's name and version (in `text`)
  };
  static constexpr int MaxParams = 8;
  static constexpr int MaxRaw = 32;

  Kind kind = Kind::Text;
  char32_t code = 0;
  bool alt = false;            // Csi/Ss3/LinuxFn came behind an extra ESC (Alt)
  char priv = 0;               // CSI private marker: '?', '>', '<', '=' or 0
  char inter = 0;              // last intermediate byte (0x20-0x2F) or 0
  int nparams = 0;             // parameters seen (an empty one counts, as -1)
  int params[MaxParams] = {};  // first sub-parameter of each, -1 when empty
  int sub[MaxParams] = {};     // second sub-parameter of each, -1 when absent
  bool overflow = false;       // too many or too long parameters
  // The sequence's bytes as they came (for terminfo lookups), when short.
  unsigned char raw[MaxRaw] = {};
  int rawLen = 0;    // -1 when the sequence was longer than MaxRaw
  std::string text;  // an Osc or Version string's text (its first StringKeep bytes)
  static constexpr std::size_t StringKeep = 256;

  // Parameter i, or `def` when absent or empty.
  int Param(int i, int def) const { return i < nparams && params[i] >= 0 ? params[i] : def; }
  std::string Raw() const {
    return rawLen > 0
               ? std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(rawLen))
               : std::string();
  }
};

// The resumable tokenizer. Bytes go in one at a time; a token comes out as
// soon as it is complete. State survives between calls, so a sequence split
// across reads decodes as if it came whole.
class VtTokenizer {
 public:
  // Which clock a pending partial input waits on.
  enum class Wait : std::uint8_t { None, LoneEsc, Sequence };

  void Feed(unsigned char byte, std::vector<VtToken>& out);
  // What is pending: nothing, an ESC that may still be Alt, or a partial
  // sequence/character (or a paste that has not ended).
  Wait Pending() const;
  // The wait ran out: emit what the pending input means on its own (Esc for
  // a lone ESC, Alt+[ or Alt+O for a bare introducer, the end of a paste)
  // and drop any partial sequence.
  void Flush(std::vector<VtToken>& out);
  // While set, ESC P > | starts the terminal's version string (the answer to
  // a query this program sent); otherwise, and for any other byte behind
  // ESC P, ESC P is Alt+P.
  void ExpectVersion(bool on) { expectVersion_ = on; }

 private:
  enum class State : std::uint8_t {
    Ground,
    Esc,
    EscEsc,
    Csi,
    Ss3,
    LinuxFn,
    String,
    StringEsc,
    PasteEnd,
    DcsStart,
    DcsBar,  // ESC P, then ESC P >: perhaps the version string
  };
  void Ground(unsigned char byte, std::vector<VtToken>& out);
  void Emit(VtToken::Kind kind, char32_t code, std::vector<VtToken>& out);
  void StartSequence(State s, bool alt);
  void Raw(unsigned char byte);
  void Param(unsigned char byte);
  void StartString(bool version);
  void EndString(std::vector<VtToken>& out);

  State state_ = State::Ground;
  bool paste_ = false;
  // A UTF-8 character in progress (in Ground or in a paste).
  char32_t utf8_ = 0;
  int utf8Need_ = 0;
  int utf8Len_ = 0;
  bool altUtf8_ = false;  // the character in progress came behind an ESC
  // The sequence in progress.
  VtToken seq_;
  bool seqStarted_ = false;  // a byte has come after the introducer
  bool paramOpen_ = false;
  int subIndex_ = 0;
  std::size_t stringLen_ = 0;     // bytes of an OSC/DCS/APC string so far
  bool stringIsVersion_ = false;  // the string in progress is ESC P > | ...
  std::string stringText_;        // its first bytes
  bool expectVersion_ = false;
  int pasteMatch_ = 0;  // bytes of the paste terminator matched
};

// An answer of the terminal to one of the program's queries, taken out of
// the input (it is never a key).
struct TermReply {
  enum class Kind : std::uint8_t {
    PrimaryDa,    // CSI ? ... c
    SecondaryDa,  // CSI > Pp ; Pv ; Pc c
    KittyFlags,   // CSI ? flags u: the kitty keyboard protocol is there
    Version,      // DCS > | text ST (XTVERSION)
    Osc,          // OSC text (BEL or ST): colour reports
  };
  Kind kind = Kind::PrimaryDa;
  int nparams = 0;
  int params[VtToken::MaxParams] = {};  // -1 when empty
  std::string text;                     // Version and Osc
  int Param(int i, int def) const { return i < nparams && params[i] >= 0 ? params[i] : def; }
};

// Every key word the decoder can ever produce.
bool IsProducibleKeyWord(std::uint16_t keyWord);

// Bytes to key words. The clock is injected (milliseconds, monotonic) so
// that tests can drive the Esc timing.
class KeyDecoder {
 public:
  using Clock = std::function<std::int64_t()>;
  explicit KeyDecoder(Clock clock = nullptr);

  // Decode bytes that arrived now; complete key words are appended to out.
  // A partial input whose wait already ran out is resolved first.
  void Feed(const unsigned char* bytes, std::size_t n, std::vector<std::uint16_t>& out);
  void Feed(const std::string& bytes, std::vector<std::uint16_t>& out) {
    Feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  }
  // Milliseconds until the pending partial input times out (0: already), or
  // -1 when nothing is pending. The tty layer waits at most this long.
  int MsUntilTimeout() const;
  // Resolve the pending partial input if its wait has run out.
  void Expire(std::vector<std::uint16_t>& out);
  // Resolve the pending partial input now, whatever the clock says.
  void Timeout(std::vector<std::uint16_t>& out);
  bool Pending() const { return tokens_.Pending() != VtTokenizer::Wait::None; }

  // The wait for a lone ESC (default LoneEscDelayMs; the ESCDELAY setting).
  void SetLoneEscDelay(int ms);
  // A key sequence the terminal's description lists (terminfo). It wins
  // over the built-in forms for exactly these bytes. Only sequences that
  // start with ESC and key words the keyboard can produce are taken.
  void AddSequence(const std::string& bytes, std::uint16_t keyWord);

  // The key word of one token, or 0 when it is no key.
  std::uint16_t KeyOf(const VtToken& token) const;

  // The program has asked the terminal for its version (XTVERSION) and its
  // device attributes: until a device-attributes answer comes, or for
  // VersionReplyWaitMs at most, ESC P > | is taken as the version answer.
  void ExpectVersionReply();
  // Answers the terminal gave since the last call (moved out).
  bool HasReplies() const { return !replies_.empty(); }
  std::vector<TermReply> TakeReplies();
  // The wait for a lone ESC now (the kitty keyboard protocol's answer makes
  // it the full sequence time-out: there the Esc key never sends a lone ESC).
  int LoneEscDelay() const { return loneEscMs_; }

 private:
  void Decode(std::vector<std::uint16_t>& out);
  // A token that is one of the terminal's answers: recorded, true.
  bool TakeReply(const VtToken& token);
  std::int64_t Now() const;

  Clock clock_;
  VtTokenizer tokens_;
  std::vector<VtToken> pending_;
  std::int64_t lastByte_ = 0;
  int loneEscMs_ = LoneEscDelayMs;
  std::vector<std::pair<std::string, std::uint16_t>> extra_;
  bool lastPasteCr_ = false;  // a CR ended the last pasted line (CR LF is one Enter)
  std::vector<TermReply> replies_;
  std::int64_t versionUntil_ = -1;  // ExpectVersionReply's deadline, -1 when none
};

// How long the answer to a version query is waited for at most.
inline constexpr int VersionReplyWaitMs = 5000;

}  // namespace qw
