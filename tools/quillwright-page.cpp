// quillwright-page: reads and makes page files outside the editor.
//
//   show FILE...            each page drawn in its colours and glyphs
//   text FILE...            each page's characters as UTF-8 text
//   html FILE               one standalone HTML page
//   make [--force] TEXTFILE PAGEFILE
//                           a page file from a UTF-8 text file
//
// Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.
// The page file is read and written with the editor's own codec, and glyphs
// and colours come from the editor's CP437 table and palette.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "editor/state.h"
#include "files/names.h"
#include "files/pagecodec.h"
#include "files/pagefile.h"

#ifndef QW_VERSION
#define QW_VERSION "unknown"
#endif

namespace qw {

namespace {

constexpr const char* Prog = "quillwright-page";

constexpr int ExitDone = 0;
constexpr int ExitFile = 1;
constexpr int ExitUsage = 2;

// More than any text that fits on a page (20 rows of 60 four-byte characters
// with their line ends); a longer text is judged by this much of it.
constexpr std::size_t TextLimit = 64u << 10;

const char UsageText[] =
    "Usage: quillwright-page show FILE...\n"
    "       quillwright-page text FILE...\n"
    "       quillwright-page html FILE\n"
    "       quillwright-page make [--force] TEXTFILE PAGEFILE\n"
    "       quillwright-page --help | --version\n";

const char HelpText[] =
    "Read and make Quillwright page files outside the editor.\n"
    "\n"
    "  show FILE...   draw each page, 60x20, in its colours and glyphs, with the\n"
    "                 file name above it; plain text when standard output is not\n"
    "                 a terminal or NO_COLOR is set\n"
    "  text FILE...   print each page's characters as UTF-8 text: 20 lines,\n"
    "                 trailing blanks trimmed, NUL shown as a blank\n"
    "  html FILE      print the page as one standalone HTML page\n"
    "  make TEXTFILE PAGEFILE\n"
    "                 make a page file from a UTF-8 text of at most 20 lines of\n"
    "                 at most 60 characters, typed as the editor types them;\n"
    "                 an existing PAGEFILE is kept unless --force is given\n"
    "\n"
    "  --force        let make replace an existing PAGEFILE\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "A FILE or TEXTFILE of - is standard input; a PAGEFILE of - is standard output.\n"
    "\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 wrong usage.\n";

// --- Messages --------------------------------------------------------------

// A file name as it may be shown in a message or on the terminal: control
// characters (C0, DEL, C1) and bytes that are not UTF-8 become '?', so a
// name cannot send escape sequences.
std::string Shown(const std::string& name) {
  if (name == "-") return "standard input";
  return PrintableName(name);
}

void Error(const std::string& what, const std::string& reason) {
  std::fprintf(stderr, "%s: %s: %s\n", Prog, what.c_str(), reason.c_str());
}

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "%s: %s\n%sTry '%s --help' for more information.\n", Prog, reason.c_str(),
               UsageText, Prog);
  return ExitUsage;
}

// --- Output ----------------------------------------------------------------

bool OutFailed = false;
int OutErrno = 0;

void Out(const std::string& s) {
  if (OutFailed || s.empty()) return;
  if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) {
    OutFailed = true;
    OutErrno = errno;
  }
}

// Flush standard output; a failure is the command's failure.
int FinishOutput(int status) {
  if (!OutFailed && std::fflush(stdout) != 0) {
    OutFailed = true;
    OutErrno = errno;
  }
  if (OutFailed) {
    Error("standard output", std::strerror(OutErrno ? OutErrno : EIO));
    return ExitFile;
  }
  return status;
}

// --- Reading ---------------------------------------------------------------

int OpenInput(const std::string& name) {
  if (name == "-") return 0;
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Error(Shown(name), std::strerror(errno));
  return fd;
}

// Read a piece of an open file; -1 (reported) on an error, 0 at its end.
ssize_t ReadSome(int fd, const std::string& name, char* buf, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, buf, size);
    if (got >= 0) return got;
    if (errno == EINTR) continue;
    Error(Shown(name), std::strerror(errno));
    return -1;
  }
}

// The bytes of a file ("-": standard input), at most limit of them.
bool ReadText(const std::string& name, std::size_t limit, std::string& data) {
  int fd = OpenInput(name);
  if (fd < 0) return false;
  data.clear();
  char chunk[65536];
  bool ok = true;
  while (data.size() < limit) {
    ssize_t got = ReadSome(fd, name, chunk, std::min(sizeof chunk, limit - data.size()));
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    data.append(chunk, static_cast<std::size_t>(got));
  }
  if (fd != 0) ::close(fd);
  return ok;
}

// A page file read into page (2400 bytes). What the file does not hold stays
// as on a fresh start of the editor: NUL characters in attribute 0; that
// includes the last cell's attribute, which no page file stores.
bool ReadPage(const std::string& name, unsigned char* page) {
  int fd = OpenInput(name);
  if (fd < 0) return false;
  std::memset(page, 0, PageBytes);
  int taken = 0;
  bool ok = true;
  unsigned char chunk[65536];
  for (;;) {
    ssize_t got = ReadSome(fd, name, reinterpret_cast<char*>(chunk), sizeof chunk);
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    if (!DecodePageFileChunk(chunk, static_cast<std::size_t>(got), page, taken)) break;
  }
  if (fd != 0) ::close(fd);
  if (ok && taken < PageFileBytes)
    Error(Shown(name), "warning: the page ends after " + std::to_string(taken) + " of its " +
                           std::to_string(PageFileBytes) + " bytes; the rest is shown empty");
  return ok;
}

// Rows and columns counted from 0, as CharOf counts them.
unsigned char AttrOf(const unsigned char* page, int row, int col) {
  return page[CellOffset(row + 1, col + 1) + 1];
}

// --- text ------------------------------------------------------------------

// One row of the page as UTF-8, trailing blanks trimmed.
std::string RowText(const unsigned char* page, int row) {
  int end = PageCols;
  while (end > 0 && Cp437ToUnicode(CharOf(page, row, end - 1)) == U' ') end--;
  std::string s;
  for (int col = 0; col < end; col++) AppendUtf8(s, Cp437ToUnicode(CharOf(page, row, col)));
  return s;
}

int Text(const std::vector<std::string>& files) {
  int status = ExitDone;
  unsigned char page[PageBytes];
  for (const std::string& f : files) {
    if (!ReadPage(f, page)) {
      status = ExitFile;
      continue;
    }
    for (int row = 0; row < PageRows; row++) Out(RowText(page, row) + "\n");
  }
  return FinishOutput(status);
}

// --- show ------------------------------------------------------------------

bool UseColour() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour && *noColour) return false;
  const char* term = std::getenv("TERM");
  if (term && std::strcmp(term, "dumb") == 0) return false;
  return ::isatty(1) == 1;
}

bool TrueColour() {
  const char* ct = std::getenv("COLORTERM");
  return ct && (std::strcmp(ct, "truecolor") == 0 || std::strcmp(ct, "24bit") == 0);
}

// The escape sequence that sets a cell attribute: foreground bits 0-3,
// background bits 4-6, blink bit 7.
std::string Sgr(unsigned char attr, bool rgb) {
  int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
  const char* blink = attr & 0x80 ? ";5" : "";
  char buf[64];
  if (rgb) {
    std::uint32_t f = PcColourRgb(fg), b = PcColourRgb(bg);
    std::snprintf(buf, sizeof buf, "\x1b[0%s;38;2;%u;%u;%u;48;2;%u;%u;%um", blink, f >> 16,
                  (f >> 8) & 0xFF, f & 0xFF, b >> 16, (b >> 8) & 0xFF, b & 0xFF);
  } else {
    int f = PcColourToAnsi(fg), b = PcColourToAnsi(bg);
    std::snprintf(buf, sizeof buf, "\x1b[0%s;%d;%dm", blink, f < 8 ? 30 + f : 90 + f - 8, 40 + b);
  }
  return buf;
}

int Show(const std::vector<std::string>& files) {
  int status = ExitDone;
  bool colour = UseColour();
  bool rgb = colour && TrueColour();
  unsigned char page[PageBytes];
  bool first = true;
  for (const std::string& f : files) {
    if (!ReadPage(f, page)) {
      status = ExitFile;
      continue;
    }
    if (!first) Out("\n");
    first = false;
    Out(Shown(f) + "\n");
    for (int row = 0; row < PageRows; row++) {
      if (!colour) {
        Out(RowText(page, row) + "\n");
        continue;
      }
      std::string line;
      int last = -1;
      for (int col = 0; col < PageCols; col++) {
        unsigned char a = AttrOf(page, row, col);
        if (a != last) line += Sgr(a, rgb);
        last = a;
        AppendUtf8(line, Cp437ToUnicode(CharOf(page, row, col)));
      }
      Out(line + "\x1b[0m\n");
    }
  }
  return FinishOutput(status);
}

// --- UTF-8 and HTML ----------------------------------------------------------

// Text for HTML: markup characters escaped, bad UTF-8 and controls as U+FFFD.
std::string HtmlText(const std::string& s) {
  std::string out;
  for (std::size_t at = 0; at < s.size();) {
    Utf8Char c = DecodeUtf8(s, at);
    at += c.len == 0 ? 1 : c.len;
    long cp = c.len == 0 ? 0xFFFD : static_cast<long>(c.cp);
    if (cp == '&')
      out += "&amp;";
    else if (cp == '<')
      out += "&lt;";
    else if (cp == '>')
      out += "&gt;";
    else if (cp == '"')
      out += "&quot;";
    else if (cp == '\'')
      out += "&#39;";
    else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
      AppendUtf8(out, 0xFFFD);
    else
      AppendUtf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

std::string HexColour(int pc) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(PcColourRgb(pc)));
  return buf;
}

// --- html ------------------------------------------------------------------

int Html(const std::string& file) {
  unsigned char page[PageBytes];
  if (!ReadPage(file, page)) return ExitFile;
  std::string name = HtmlText(file == "-" ? std::string("standard input") : file);
  std::string h;
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<title>" + name + "</title>\n";
  h += "<style>\n"
       "body { background: #000000; color: #AAAAAA; margin: 1em; }\n"
       ".name { font-family: monospace; margin: 0 0 0.5em 0; }\n"
       ".page { font-family: \"DejaVu Sans Mono\", \"Liberation Mono\", monospace;"
       " line-height: 1.15; margin: 0; display: inline-block; }\n"
       ".blink { animation: blink 1.07s step-end infinite; }\n"
       "@keyframes blink { 50% { color: transparent; } }\n"
       "</style>\n</head>\n<body>\n";
  h += "<div class=\"name\">" + name + "</div>\n";
  h += "<pre class=\"page\">";
  for (int row = 0; row < PageRows; row++) {
    int col = 0;
    while (col < PageCols) {
      unsigned char a = AttrOf(page, row, col);
      std::string run;
      for (; col < PageCols && AttrOf(page, row, col) == a; col++) {
        unsigned char c = CharOf(page, row, col);
        if (c == '&')
          run += "&amp;";
        else if (c == '<')
          run += "&lt;";
        else if (c == '>')
          run += "&gt;";
        else
          AppendUtf8(run, Cp437ToUnicode(c));
      }
      h += "<span";
      if (a & 0x80) h += " class=\"blink\"";
      h += " style=\"color:" + HexColour(a & 0x0F) +
           ";background-color:" + HexColour((a >> 4) & 0x07) + "\">" + run + "</span>";
    }
    h += "\n";
  }
  h += "</pre>\n</body>\n</html>\n";
  Out(h);
  return FinishOutput(ExitDone);
}

// --- make ------------------------------------------------------------------

std::string Hex(unsigned v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

std::string CodePoint(long cp) {
  std::string s = "U+" + Hex(static_cast<unsigned>(cp), 4);
  if (cp >= 0x20 && !(cp >= 0x7F && cp < 0xA0)) {
    s += " '";
    AppendUtf8(s, static_cast<char32_t>(cp));
    s += "'";
  }
  return s;
}

// A fresh page: blanks in attribute 0x07.
void BlankPage(unsigned char* page) {
  for (int n = 0; n < PageRows * PageCols; n++) {
    page[2 * n] = 0x20;
    page[2 * n + 1] = 0x07;
  }
}

// The line of text that starts at `at`, without its line end (LF or CR LF);
// `at` moves on to the next line.
std::string TakeLine(const std::string& text, std::size_t& at) {
  std::size_t end = text.find('\n', at);
  std::size_t next = end == std::string::npos ? text.size() : end + 1;
  if (end == std::string::npos) end = text.size();
  if (end > at && text[end - 1] == '\r') end--;
  std::string line = text.substr(at, end - at);
  at = next;
  return line;
}

// The faults found in a text, each reported with its line number.
struct Faults {
  std::string where;
  bool any = false;
  void Report(int line, const std::string& why) {
    Error(where + ":" + std::to_string(line), why);
    any = true;
  }
};

// Why the character cp, CP437 byte `byte` (-1: none), cannot stand in column
// col of a page file; empty when it can.
std::string WhyNotTypeable(long cp, int byte, int col) {
  std::string at = "column " + std::to_string(col) + ": ";
  if (cp == '\t') return at + "a tab; a page holds only characters";
  if (byte < 0)
    return at + CodePoint(cp) +
           (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? " is a control character"
                                                   : " is not in code page 437");
  // A page file is read as a DOS text stream: 0x0D is dropped and 0x1A ends
  // the data, so the page would not load as made.
  if (byte == 0x0D || byte == 0x1A)
    return at + CodePoint(cp) + " (byte 0x" + Hex(static_cast<unsigned>(byte), 2) +
           ") cannot be kept in a page file";
  return "";
}

// One line of the text typed into row `line` of the page, each character its
// CP437 byte in attribute 0x0F. The first fault of the line ends it.
void TypeRow(const std::string& text, int line, unsigned char* page, Faults& faults) {
  std::size_t p = 0;
  int col = 0;
  while (p < text.size()) {
    Utf8Char c = DecodeUtf8(text, p);
    if (c.len == 0) {
      faults.Report(line, "not UTF-8 text (byte 0x" + Hex(static_cast<unsigned char>(text[p]), 2) +
                              " after " + std::to_string(col) + " characters)");
      return;
    }
    p += c.len;
    long cp = static_cast<long>(c.cp);
    col++;
    if (col > PageCols) continue;  // counted for the message below
    int byte = UnicodeToCp437(static_cast<char32_t>(cp));
    std::string why = WhyNotTypeable(cp, byte, col);
    if (!why.empty()) {
      faults.Report(line, why);
      return;
    }
    page[CellOffset(line, col)] = static_cast<unsigned char>(byte);
    page[CellOffset(line, col) + 1] = 0x0F;
  }
  if (col > PageCols)
    faults.Report(
        line, std::to_string(col) + " characters; a page row holds " + std::to_string(PageCols));
}

// The text's lines typed onto a fresh page (a byte order mark skipped).
// Every fault is reported with its line number; false if there was any.
bool TypeText(const std::string& name, const std::string& text, unsigned char* page) {
  BlankPage(page);
  Faults faults{Shown(name)};
  std::size_t at = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  int line = 0;
  while (at < text.size()) {
    line++;
    std::string row = TakeLine(text, at);
    if (line > PageRows) {
      faults.Report(line, "more than " + std::to_string(PageRows) + " lines; a page holds " +
                              std::to_string(PageRows));
      break;
    }
    TypeRow(row, line, page, faults);
  }
  return !faults.any;
}

int Make(const std::string& textFile, const std::string& pageFile, bool force) {
  bool toStdout = pageFile == "-";
  struct stat st;
  if (!toStdout && !force && ::lstat(pageFile.c_str(), &st) == 0) {
    Error(Shown(pageFile), "already exists (use --force to replace it)");
    return ExitFile;
  }
  std::string text;
  if (!ReadText(textFile, TextLimit, text)) return ExitFile;
  unsigned char page[PageBytes];
  if (!TypeText(textFile, text, page)) {
    Error(toStdout ? std::string("standard output") : Shown(pageFile), "not written");
    return ExitFile;
  }
  if (toStdout) {
    Out(EncodePageFile(page));
    return FinishOutput(ExitDone);
  }
  // Saved as the editor saves a page: a temporary file beside it, renamed.
  errno = 0;
  if (!WritePageFile(pageFile.c_str(), page)) {
    int err = errno;
    if (::stat(pageFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      Error(Shown(pageFile), "not a regular file");
    else
      Error(Shown(pageFile), err ? std::strerror(err) : "could not be written");
    return ExitFile;
  }
  return ExitDone;
}

}  // namespace

int PageTool(int argc, char** argv) {
  std::vector<std::string> args;
  bool force = false;
  bool optionsDone = false;
  for (int n = 1; n < argc; n++) {
    std::string a = argv[n];
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && a == "--help") {
      Out(std::string(UsageText) + "\n" + HelpText);
      return FinishOutput(ExitDone);
    } else if (!optionsDone && a == "--version") {
      Out(std::string(Prog) + " (Quillwright) " + QW_VERSION + "\n");
      return FinishOutput(ExitDone);
    } else if (!optionsDone && a == "--force") {
      force = true;
    } else if (!optionsDone && a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option '" + Shown(a) + "'");
    } else {
      args.push_back(a);
    }
  }
  if (args.empty()) return UsageError("no command given");
  std::string cmd = args[0];
  std::vector<std::string> files(args.begin() + 1, args.end());
  if (force && cmd != "make") return UsageError("--force belongs to make only");
  if (cmd == "show" || cmd == "text") {
    if (files.empty()) return UsageError(cmd + ": no FILE given");
    return cmd == "show" ? Show(files) : Text(files);
  }
  if (cmd == "html") {
    if (files.size() != 1) return UsageError("html: give exactly one FILE");
    return Html(files[0]);
  }
  if (cmd == "make") {
    if (files.size() != 2) return UsageError("make: give a TEXTFILE and a PAGEFILE");
    return Make(files[0], files[1], force);
  }
  return UsageError("unknown command '" + Shown(cmd) + "'");
}

}  // namespace qw

int main(int argc, char** argv) {
  // A file-size limit makes a write fail (EFBIG), which is reported, rather
  // than ending the tool half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  return qw::PageTool(argc, argv);
}
