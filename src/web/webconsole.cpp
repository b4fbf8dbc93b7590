// The browser back end. The program runs as WebAssembly on the page; every
// wait (a key, a delay) suspends it through Asyncify and hands control back
// to the browser, which draws the screen and delivers the keys. The page's
// script (web/page.js) is Module.qwPage: these calls are all it is told.
//
// The working directory is the browser's store (IndexedDB through the file
// system's IDBFS), loaded before the program starts; the page writes it back
// whenever the files in it change. While the page holds unsaved work, the
// page as it stands is kept in the store at every wait, so that a closed tab
// loses nothing: the next start makes it a recovery copy and offers it.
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

// Mount the store and load it from IndexedDB; the program waits meanwhile.
EM_JS(void, qw_js_mount, (const char* dir), {
  return Asyncify.handleSleep(function(wakeUp) {
    var path = UTF8ToString(dir);
    FS.mkdir(path);
    FS.mount(IDBFS, {}, path);
    FS.syncfs(
        true, function(err) {
          Module.qwPage.storeLoaded(Module, err);
          wakeUp();
        });
  });
});

// The tables the page draws with (CP437 glyphs, the PC palette) and the
// store's directories it lists.
EM_JS(void, qw_js_setup,
      (const unsigned* glyphs, const unsigned* palette, const char* store, const char* state), {
        Module.qwPage.setup(HEAPU32.slice(glyphs >> 2, (glyphs >> 2) + 256),
                            HEAPU32.slice(palette >> 2, (palette >> 2) + 16), UTF8ToString(store),
                            UTF8ToString(state));
      });

// The directory of the recovery copies, and the copy made of the work the
// last visit left unsaved (null: none).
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

// The page kept for a closed tab: its page-file bytes, and the name it goes by.
const std::string WorkingPage = std::string(WebStateDir) + "/working.pg";
const std::string WorkingName = std::string(WebStateDir) + "/working.name";

// The name the page on offer went by (what KeepWorking wrote), or
// NONAME.TXT.
std::string WorkingNameKept() {
  std::string name;
  if (std::FILE* f = std::fopen(WorkingName.c_str(), "rb")) {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) name.append(buf, n);
    std::fclose(f);
  }
  return name.empty() ? std::string("NONAME.TXT") : name;
}

// The working page a closed tab left becomes a recovery copy in dir, named
// as the program names its copies (its time the page's, process 0): the
// copy's path, or "" when there is none.
std::string KeepLeftWork(const std::string& dir) {
  struct stat st;
  if (::stat(WorkingPage.c_str(), &st) != 0) return "";
  std::time_t when = st.st_mtime;
  struct tm local {};
  long offset = ::localtime_r(&when, &local) != nullptr ? local.tm_gmtoff : 0;
  std::string name = WorkingNameKept();
  for (int attempt = 1; attempt < 1000; ++attempt) {
    char file[256];
    if (!rescue::CopyName(name.c_str(), static_cast<long long>(when) + offset, 0, attempt, file,
                          sizeof file))
      return "";
    std::string path = dir + "/" + file;
    if (::stat(path.c_str(), &st) == 0) continue;
    if (::rename(WorkingPage.c_str(), path.c_str()) != 0) return "";
    ::unlink(WorkingName.c_str());
    return path;
  }
  return "";
}

bool WriteFile(const std::string& path, const void* bytes, std::size_t n) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes, 1, n, f) == n;
  if (std::fclose(f) != 0) ok = false;
  return ok;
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

  // The page on offer (unsaved work) into the store, or out of it once the
  // work is saved; written only when it changed.
  void KeepWorking() {
    const unsigned char* bytes = nullptr;
    std::size_t n = 0;
    const char* name = nullptr;
    if (!rescue::OfferedPage(bytes, n, name)) {
      if (kept_) DropWorking();
      return;
    }
    std::string page(reinterpret_cast<const char*>(bytes), n);
    if (kept_ && page == keptPage_ && keptName_ == name) return;
    ::mkdir(WebStateDir, 0700);
    if (WriteFile(WorkingPage, page.data(), page.size()) &&
        WriteFile(WorkingName, name, std::strlen(name))) {
      kept_ = true;
      keptPage_ = page;
      keptName_ = name;
    }
  }

  void DropWorking() {
    ::unlink(WorkingPage.c_str());
    ::unlink(WorkingName.c_str());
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
  std::string offer = KeepLeftWork(dir);
  qw_js_copies(dir.c_str(), offer.empty() ? nullptr : offer.c_str());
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

// A page starts no processes: the system's print spooler is not there (the
// browser's print dialog takes the page instead, through Print).
int posix_spawnp(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                 char* const[], char* const[]) {
  return ENOSYS;
}

}  // extern "C"
