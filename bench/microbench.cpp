// The keystroke path: the whole editor from start-up on the headless
// console, and the terminal renderer turning each screen into bytes in
// memory. The console below renders the screen whenever the editor waits
// for a key (as the terminal back end does) and hands out the benchmark's
// keys one by one; each benchmark iteration is one key: the editor's work
// on it and the rendering of the screen it leaves.
//
// Counters: bytes/key, the terminal bytes one key costs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/loop.h"
#include "console/console.h"
#include "console/keys.h"
#include "editor/state.h"
#include "headless/headless.h"
#include "term/renderer.h"

namespace {

// The editor prepares its recovery directory at start-up: the benchmarks'
// goes to a scratch directory, never to the user's.
const bool stateHomeSet = [] {
  static std::string dir = "/tmp/qwbench-state-XXXXXX";
  if (!mkdtemp(dir.data())) return false;
  setenv("XDG_STATE_HOME", dir.c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  });
  return true;
}();

}  // namespace

namespace {

struct Done {};

// What a workload hands the console next: a key to time, or keys to play
// untimed first (to put the editor back into the state the timed key needs).
struct Step {
  std::uint16_t key = 0;
  std::vector<std::uint16_t> untimed;
};

// What the renderer is told on xterm-256color: 16 colours, cursor shapes,
// ESC 7 / ESC 8.
qw::RenderCaps XtermCaps() {
  qw::RenderCaps caps;
  caps.saveRestore = true;
  return caps;
}

class BenchConsole : public qw::HeadlessConsole {
 public:
  BenchConsole(benchmark::State& state, std::function<Step()> next)
      : state_(state), next_(std::move(next)), renderer_(XtermCaps()) {
    renderer_.SetSize(qw::ScreenCols, qw::ScreenRows);
  }

  void Untimed(const std::vector<std::uint16_t>& ks) {
    untimed_.insert(untimed_.end(), ks.begin(), ks.end());
  }

  std::uint16_t ReadKey() override {
    sink_.clear();
    renderer_.Render(qw::Con, sink_);
    benchmark::DoNotOptimize(sink_.data());
    if (timedPending_) {
      bytes_ += static_cast<double>(sink_.size());
      timedPending_ = false;
    }
    for (;;) {
      if (!untimed_.empty()) {
        std::uint16_t key = untimed_.front();
        untimed_.pop_front();
        return key;
      }
      if (!inIteration_) {
        if (paused_) {
          state_.ResumeTiming();
          paused_ = false;
        }
        if (!state_.KeepRunning()) throw Done{};
        inIteration_ = true;
      }
      Step step = next_();
      if (!step.untimed.empty()) {
        if (!paused_) {
          state_.PauseTiming();
          paused_ = true;
        }
        Untimed(step.untimed);
        continue;
      }
      if (paused_) {
        state_.ResumeTiming();
        paused_ = false;
      }
      inIteration_ = false;
      timedPending_ = true;
      return step.key;
    }
  }

  double bytes() const { return bytes_; }

 private:
  benchmark::State& state_;
  std::function<Step()> next_;
  qw::Renderer renderer_;
  std::string sink_;
  std::deque<std::uint16_t> untimed_;
  bool inIteration_ = false, paused_ = false, timedPending_ = false;
  double bytes_ = 0;
};

std::vector<std::uint16_t> Typed(const std::string& text) {
  std::vector<std::uint16_t> out;
  for (unsigned char c : text) out.push_back(qw::AsciiKeyWord(c));
  return out;
}

// Run the editor from start-up: the setup keys untimed, then the workload.
void Run(benchmark::State& state, const std::vector<std::uint16_t>& setup,
         std::function<Step()> next) {
  BenchConsole console(state, std::move(next));
  qw::ConsoleStart(&console);
  qw::ResetProgramState();
  console.Untimed(setup);
  try {
    qw::main();
  } catch (const Done&) {
  } catch (const qw::HeadlessExit&) {
    state.SkipWithError("the editor ended");
  } catch (const qw::HeadlessOutOfKeys&) {
    state.SkipWithError("out of keys");
  }
  state.counters["bytes/key"] =
      benchmark::Counter(console.bytes(), benchmark::Counter::kAvgIterations);
}

char Letter(std::uint64_t n) { return static_cast<char>('a' + n % 26); }

// 60 different-looking characters, so that moving a row's text changes
// every cell it passes.
std::string Row(std::uint64_t shift) {
  std::string row;
  for (std::uint64_t c = 0; c < 60; ++c)
    row.push_back(static_cast<char>(0x21 + (c * 7 + shift) % 94));
  return row;
}

// Overwrite mode from row 1, column 1 over the whole page; at the last cell
// the cursor goes back to the top (untimed).
void BM_OverwriteChar(benchmark::State& state) {
  std::uint64_t n = 0;
  Run(state, {}, [&] {
    if (qw::CurRow == 20 && qw::CurCol == 60) return Step{0, {qw::kw::PgUp, qw::kw::Home}};
    return Step{qw::AsciiKeyWord(static_cast<unsigned char>(Letter(n++))), {}};
  });
}
BENCHMARK(BM_OverwriteChar);

// Insert mode, a full row 5, each character inserted at column 30 (the
// cursor is put back there before each key).
void BM_InsertMidRow(benchmark::State& state) {
  std::vector<std::uint16_t> setup = {qw::kw::Enter, qw::kw::Enter, qw::kw::Enter, qw::kw::Enter};
  for (std::uint16_t k : Typed(Row(0))) setup.push_back(k);
  setup.push_back(qw::kw::Insert);
  std::uint64_t n = 0;
  Run(state, setup, [&] {
    qw::CurRow = 5;
    qw::CurCol = 30;
    return Step{qw::AsciiKeyWord(static_cast<unsigned char>(Letter(n++))), {}};
  });
}
BENCHMARK(BM_InsertMidRow);

// Del at column 30 of a full row 5; every 30 deletions the row's tail is
// typed again (untimed).
void BM_Del(benchmark::State& state) {
  std::vector<std::uint16_t> setup = {qw::kw::Enter, qw::kw::Enter, qw::kw::Enter, qw::kw::Enter};
  for (std::uint16_t k : Typed(Row(0))) setup.push_back(k);
  std::uint64_t n = 0;
  Run(state, setup, [&] {
    if (n % 30 == 29) {
      ++n;
      qw::CurRow = 5;
      qw::CurCol = 31;
      return Step{0, Typed(Row(n).substr(0, 29))};
    }
    ++n;
    qw::CurRow = 5;
    qw::CurCol = 30;
    return Step{qw::kw::Del, {}};
  });
}
BENCHMARK(BM_Del);

// Right across row 1 and Left back, every key timed.
void BM_CursorKey(benchmark::State& state) {
  std::uint64_t n = 0;
  Run(state, {}, [&] {
    std::uint64_t phase = n++ % 118;
    return Step{phase < 59 ? qw::kw::Right : qw::kw::Left, {}};
  });
}
BENCHMARK(BM_CursorKey);

// Alt+H opens the help viewer, Esc closes it, Esc leaves the main menu: the
// figures are per key of that cycle, over a page of text.
void BM_HelpOpenClose(benchmark::State& state) {
  std::vector<std::uint16_t> setup;
  for (int r = 0; r < 20; ++r)
    for (std::uint16_t k : Typed(Row(static_cast<std::uint64_t>(r)))) setup.push_back(k);
  setup.push_back(qw::kw::PgUp);
  static constexpr std::uint16_t cycle[] = {qw::kw::AltH, qw::kw::Esc, qw::kw::Esc};
  std::uint64_t n = 0;
  Run(state, setup, [&] { return Step{cycle[n++ % 3], {}}; });
}
BENCHMARK(BM_HelpOpenClose);

// Ctrl+L and the name typed untimed, then Enter: the timed key reads the
// page file and redraws the whole text area. Two files take turns, so that
// every load changes every cell.
void BM_LoadRedraw(benchmark::State& state) {
  char dir[] = "/tmp/qwbench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  // Names are at most 12 characters: load them from the directory itself.
  char* home = getcwd(nullptr, 0);
  if (!home || chdir(dir) != 0) {
    state.SkipWithError("chdir");
    std::free(home);
    return;
  }
  std::string a = "a.pg", b = "b.pg";
  for (const std::string& path : {a, b}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      state.SkipWithError("cannot write a page file");
      if (chdir(home) != 0) std::perror("chdir");
      std::free(home);
      return;
    }
    for (int n = 0; n < 1199; ++n) {
      std::fputc(path == a ? 'A' + n % 26 : 'z' - n % 26, f);
      std::fputc(path == a ? 0x1E : 0x4F, f);
    }
    std::fputc('.', f);
    std::fclose(f);
  }
  std::uint64_t n = 0;
  bool typed = false;
  Run(state, {}, [&] {
    if (!typed) {
      typed = true;
      std::vector<std::uint16_t> keys = {qw::kw::CtrlL};
      for (std::uint16_t k : Typed(n++ % 2 ? b : a)) keys.push_back(k);
      return Step{0, keys};
    }
    typed = false;
    return Step{qw::kw::Enter, {}};
  });
  std::remove(a.c_str());
  std::remove(b.c_str());
  if (chdir(home) != 0) std::perror("chdir");
  std::free(home);
  rmdir(dir);
}
BENCHMARK(BM_LoadRedraw);

}  // namespace

BENCHMARK_MAIN();
