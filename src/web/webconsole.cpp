// The browser back end. The program runs as WebAssembly on the page; every
// wait (a key, a delay) suspends it through Asyncify and hands control back
// to the browser, which draws the screen and delivers the keys. The page's
// script (web/page.js) is Module.qwPage: these calls are all it is told.
//
// The working directory is the browser's store, put in place by the page
// (web/store.js) before the program starts; the page writes each file that
// changed back to the browser's storage, one by one. Each tab has a slot of
// its own there for its unsaved work: while the page holds unsaved work the
// page as it stands is handed to the page at every wait where it changed, so
// that a closed tab loses nothing. At the next start the page puts the work
// that no live tab holds any more in the state directory as left-N.pg (N the
// slot), and the program makes each a recovery copy, which the page offers.
#include <dirent.h>
#include <emscripten.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "rescue/rescue.h"
#include "web/webconsole.h"
#include "web/webkeys.h"

// --- the page's side -----------------------------------------------------------

// The page puts the browser's store into dir; the program waits meanwhile.
EM_JS(void, qw_js_mount, (const char* dir), {
  return Asyncify.handleSleep(
      function(wakeUp) { Module.qwPage.mount(Module, UTF8ToString(dir), wakeUp); });
});

// The tab's slot number: the number of its recovery copies' names.
EM_JS(int, qw_js_slot_number, (), { return Module.qwPage.slotNumber(); });

// The unsaved work for the tab's slot: its page-file bytes and its name, or
// null when nothing is unsaved.
EM_JS(void, qw_js_slot, (const unsigned char* bytes, int n, const char* name), {
  Module.qwPage.slot(bytes ? HEAPU8.slice(bytes, bytes + n) : null,
                     bytes ? UTF8ToString(name) : null);
});

// The tables the page draws with (CP437 glyphs, the PC palette) and the
// store's directories it lists.
EM_JS(void, qw_js_setup,
      (const unsigned* glyphs, const unsigned* palette, const char* store, const char* state), {
        Module.qwPage.setup(HEAPU32.slice(glyphs >> 2, (glyphs >> 2) + 256),
                            HEAPU32.slice(palette >> 2, (palette >> 2) + 16), UTF8ToString(store),
                            UTF8ToString(state));
      });

// The directory of the recovery copies, and the copies made of the work
// earlier visits left unsaved, one path a line (null: none).
EM_JS(void, qw_js_copies, (const char* dir, const char* offer),
      { Module.qwPage.copies(UTF8ToString(dir), offer ? UTF8ToString(offer) : null); });

// Show the screen: 80x25 cells of (character, attribute), the cursor.
EM_JS(void, qw_js_present, (const unsigned char* cells, int x, int y, int shape, int unsaved),
      { Module.qwPage.present(HEAPU8.subarray(cells, cells + 4000), x, y, shape, unsaved != 0); });

// Wait for the next key word.
EM_JS(int, qw_js_wait_key, (),
      { return Asyncify.handleSleep(function(wakeUp) { Module.qwPage.waitKey(wakeUp); }); });

// The key press the page is asking about.
EM_JS(void, qw_js_press, (char* code, int codeMax, char* key, int keyMax), {
  stringToUTF8(Module.qwPage.press.code, code, codeMax);
  stringToUTF8(Module.qwPage.press.key, key, keyMax);
});

// The text pasted into the page: its length in UTF-8 bytes, and the text
// itself into a buffer of size bytes (the length and its terminating NUL).
EM_JS(int, qw_js_paste_size, (), { return lengthBytesUTF8(Module.qwPage.pasted); });
EM_JS(void, qw_js_paste_text, (char* text, int size),
      { stringToUTF8(Module.qwPage.pasted, text, size); });

// The next key word already waiting, without waiting (0: none).
EM_JS(int, qw_js_next_key, (), { return Module.qwPage.nextKey(); });

// Key words for the page's queue of keys.
EM_JS(void, qw_js_typed, (const std::uint16_t* words, int n),
      { Module.qwPage.typed(HEAPU16.slice(words >> 1, (words >> 1) + n)); });

EM_JS(void, qw_js_beep, (), { Module.qwPage.beep(); });

EM_JS(int, qw_js_today, (), { return Module.qwPage.today(); });

EM_JS(int, qw_js_print, (const char* text, int n),
      { return Module.qwPage.print(UTF8ToString(text, n)) ? 1 : 0; });

EM_JS(void, qw_js_ended, (int status), { Module.qwPage.ended(status); });

// The program has ended: it stays suspended for good (the page starts a new
// one when asked to).
EM_JS(void, qw_js_stall, (), { return Asyncify.handleSleep(function(wakeUp){}); });

namespace qw {

namespace {

// The work a slot no live tab holds any more, as the page puts it: the
// page-file bytes in left-N.pg, the name they went by in left-N.name, both
// with the slot's time. working.pg and working.name are where one tab kept
// its work before the slots (kept as slot 0).
struct LeftWork {
  std::string page, name;
  long slot;
};

std::vector<LeftWork> LeftWorkFound() {
  std::vector<LeftWork> found;
  std::string state = WebStateDir;
  if (DIR* d = ::opendir(WebStateDir)) {
    while (struct dirent* e = ::readdir(d)) {
      char* end = nullptr;
      std::string file = e->d_name;
      if (file.compare(0, 5, "left-") != 0) continue;
      long slot = std::strtol(file.c_str() + 5, &end, 10);
      if (end == file.c_str() + 5 || std::strcmp(end, ".pg") != 0) continue;
      found.push_back(
          {state + "/" + file, state + "/left-" + std::to_string(slot) + ".name", slot});
    }
    ::closedir(d);
  }
  found.push_back({state + "/working.pg", state + "/working.name", 0});
  return found;
}

// The name the left page went by, or NONAME.TXT.
std::string LeftName(const std::string& path) {
  std::string name;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) name.append(buf, n);
    std::fclose(f);
  }
  return name.empty() ? std::string("NONAME.TXT") : name;
}

// Left work becomes recovery copies in dir, named as the program names its
// copies (the slot's time, the slot's number): the copies' paths.
std::vector<std::string> KeepLeftWork(const std::string& dir) {
  std::vector<std::string> kept;
  for (const LeftWork& left : LeftWorkFound()) {
    struct stat st;
    if (::stat(left.page.c_str(), &st) != 0) continue;
    std::time_t when = st.st_mtime;
    struct tm local {};
    long offset = ::localtime_r(&when, &local) != nullptr ? local.tm_gmtoff : 0;
    std::string name = LeftName(left.name);
    for (int attempt = 1; attempt < 1000; ++attempt) {
      char file[256];
      if (!rescue::CopyName(name.c_str(), static_cast<long long>(when) + offset, left.slot, attempt,
                            file, sizeof file))
        break;
      std::string path = dir + "/" + file;
      if (::stat(path.c_str(), &st) == 0) continue;
      if (::rename(left.page.c_str(), path.c_str()) == 0) {
        kept.push_back(path);
        ::unlink(left.name.c_str());
      }
      break;
    }
  }
  return kept;
}

class WebConsole : public ConsoleBackend {
 public:
  std::uint16_t ReadKey() override {
    // Keys already waiting (a paste) are taken at once, as the terminal
    // takes a read's burst; the screen is shown once none is left.
    if (int key = qw_js_next_key()) return static_cast<std::uint16_t>(key);
    Present();
    return static_cast<std::uint16_t>(qw_js_wait_key());
  }
  void Beep() override { qw_js_beep(); }
  void Delay(unsigned ms) override {
    Present();
    emscripten_sleep(ms);
  }
  void Today(int& y, int& m, int& d) override {
    int v = qw_js_today();  // yyyymmdd
    y = v / 10000;
    m = v / 100 % 100;
    d = v % 100;
  }
  [[noreturn]] void Exit(int status) override {
    // The program's own end has just kept unsaved work as a recovery copy;
    // only when it could not is the working page left for the next start.
    if (rescue::KeptCount() > 0)
      DropWorking();
    else
      KeepWorking();
    rescue::Report(STDERR_FILENO);
    std::fflush(stdout);
    std::fflush(stderr);
    qw_js_ended(status);
    for (;;) qw_js_stall();
  }
  bool HasPrinter() override { return true; }
  bool Print(const char* utf8, std::size_t n) override {
    return qw_js_print(utf8, static_cast<int>(n)) != 0;
  }

 private:
  void Present() {
    KeepWorking();
    qw_js_present(&Con.cells[0][0][0], Con.curX, Con.curY, Con.cursorType, rescue::Offered());
  }

  // The page on offer (unsaved work) to the tab's slot, or out of it once
  // the work is saved; handed over only when it changed.
  void KeepWorking() {
    const unsigned char* bytes = nullptr;
    std::size_t n = 0;
    const char* name = nullptr;
    if (!rescue::OfferedPage(bytes, n, name)) {
      if (kept_) DropWorking();
      return;
    }
    if (kept_ && keptPage_.size() == n && std::memcmp(keptPage_.data(), bytes, n) == 0 &&
        keptName_ == name)
      return;
    keptPage_.assign(reinterpret_cast<const char*>(bytes), n);
    keptName_ = name;
    kept_ = true;
    qw_js_slot(bytes, static_cast<int>(n), name);
  }

  void DropWorking() {
    qw_js_slot(nullptr, 0, nullptr);
    kept_ = false;
  }

  bool kept_ = false;
  std::string keptPage_, keptName_;
};

}  // namespace

void StartWeb() {
  // The browser's file system starts with every permission masked off;
  // files are made as a shell's usual mask makes them.
  ::umask(022);
  static unsigned glyphs[256], palette[16];
  for (int b = 0; b < 256; ++b) glyphs[b] = Cp437ToUnicode(static_cast<unsigned char>(b));
  for (int c = 0; c < 16; ++c) palette[c] = PcColourRgb(c);
  qw_js_setup(glyphs, palette, WebStoreDir, WebStateDir);
  qw_js_mount(WebStoreDir);
  ::setenv("XDG_STATE_HOME", WebStateDir, 1);
  ::chdir(WebStoreDir);
  static WebConsole web;
  ConsoleStart(&web);
}

void WebCopies(const std::string& dir) {
  std::string offers;
  for (const std::string& path : KeepLeftWork(dir)) offers += (offers.empty() ? "" : "\n") + path;
  qw_js_copies(dir.c_str(), offers.empty() ? nullptr : offers.c_str());
}

std::string WebStartName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // A copy's name: its page's name is what stands before "-YYYYMMDD-HHMMSS-".
  char stamp[16];
  if (!rescue::IsCopyName(base.c_str(), stamp)) return path;
  return base.substr(0, base.rfind("-" + std::string(stamp) + "-"));
}

}  // namespace qw

// --- what the page calls ----------------------------------------------------------

extern "C" {

// The key word of the browser key press the page holds (Module.qwPage.press:
// KeyboardEvent.code and .key), 0 when it gives none, or, for a key that is
// not the editor's, minus its WebKeyUse (-1 the browser's, -2 copy the
// page's text, -3 paste, -4 move the focus). Called while the program waits,
// so directly, not through ccall, and without the stack.
EMSCRIPTEN_KEEPALIVE int qw_web_key(int mods) {
  static char code[64], key[64];
  qw_js_press(code, sizeof code, key, sizeof key);
  qw::WebKeyUse use = qw::WebKeyUseOf(code, key, mods);
  if (use != qw::WebKeyUse::Editor) return -static_cast<int>(use);
  return qw::WebKeyWord(code, key, mods);
}

// Type the text pasted into the page (Module.qwPage.pasted): its key words go
// to the page's queue of keys, as a terminal's bracketed paste types them.
EMSCRIPTEN_KEEPALIVE void qw_web_paste() {
  std::string text(static_cast<std::size_t>(qw_js_paste_size()), '\0');
  qw_js_paste_text(text.data(), static_cast<int>(text.size()) + 1);
  std::vector<std::uint16_t> words = qw::WebPastedKeyWords(text);
  qw_js_typed(words.data(), static_cast<int>(words.size()));
}

// Keep unsaved work as a recovery copy now (before the page starts the
// program anew on another file). The number of copies this run kept.
EMSCRIPTEN_KEEPALIVE int qw_web_keep() {
  qw::rescue::Refresh();
  qw::rescue::KeepNow();
  return qw::rescue::KeptCount();
}

// The program's process number is the tab's slot number: the copies it
// keeps are named by it (NAME-YYYYMMDD-HHMMSS-N.pg), one number per live tab.
pid_t getpid() { return qw_js_slot_number(); }

// A page starts no processes: the system's print spooler is not there (the
// browser's print dialog takes the page instead, through Print).
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const[], char* const[]) {
  return ENOSYS;
}

}  // extern "C"
