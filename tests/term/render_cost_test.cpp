// What the editor's keystrokes cost on the terminal: the whole program runs
// headless, and before every key it waits for, the renderer brings a model
// terminal up to date, as the terminal back end does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/harness.h"
#include "term/renderer.h"

namespace {

// The headless console with the renderer in front of every key read.
class RenderingConsole : public qw::HeadlessConsole {
 public:
  qw::Renderer renderer;
  std::vector<std::size_t> frameBytes;  // bytes sent before each key
  std::string all;
  std::uint16_t ReadKey() override {
    std::string out;
    renderer.Render(qw::Con, out);
    frameBytes.push_back(out.size());
    all += out;
    return HeadlessConsole::ReadKey();
  }
};

// Run the editor from start-up over the keys; the frames' byte counts.
std::vector<std::size_t> RunEditor(RenderingConsole& c) {
  qwtest::ResetAll(c);
  try {
    qw::main();
  } catch (const qw::HeadlessOutOfKeys&) {
  } catch (const qw::HeadlessExit&) {}
  // One last frame for the screen the last key left.
  std::string out;
  c.renderer.Render(qw::Con, out);
  c.frameBytes.push_back(out.size());
  return c.frameBytes;
}

TEST(RenderCost, TypedCharacterInOverwriteModeCostsAFewBytes) {
  RenderingConsole c;
  const std::string text =
      "The quick brown fox jumps over the lazy dog and on past col";  // 59 characters
  c.Type(text);
  std::vector<std::size_t> frames = RunEditor(c);
  ASSERT_EQ(frames.size(), text.size() + 2);
  EXPECT_GT(frames[0], 2000u) << "the first frame draws the screen";
  std::size_t total = 0;
  for (std::size_t k = 1; k < frames.size(); ++k) total += frames[k];
  double perKey = static_cast<double>(total) / static_cast<double>(text.size());
  // The glyph, a move to the digits of "Char : %d " that change, the digits,
  // a move back, and one colour change (the typed text is white, the
  // digits grey): about 22 bytes.
  EXPECT_LE(perKey, 24.0);
  RecordProperty("bytes_per_key", std::to_string(perKey));
  std::printf("[ render ] %.1f terminal bytes per typed character\n", perKey);
}

TEST(RenderCost, TypedCharacterWithSaveAndRestoreCostsLess) {
  // Where the terminal saves and restores its cursor and rendition, the way
  // back is ESC 8 (2 bytes) and no colour change: the glyph, ESC 7, a move
  // to the digits, one colour change, the digits, ESC 8: about 19 bytes.
  const std::string text =
      "The quick brown fox jumps over the lazy dog and on past col";  // 59 characters
  double perKey[2];
  for (int saveRestore = 0; saveRestore < 2; ++saveRestore) {
    RenderingConsole c;
    qw::RenderCaps caps;
    caps.saveRestore = saveRestore != 0;
    c.renderer = qw::Renderer(caps);
    c.Type(text);
    std::vector<std::size_t> frames = RunEditor(c);
    ASSERT_EQ(frames.size(), text.size() + 2);
    std::size_t total = 0;
    for (std::size_t k = 1; k < frames.size(); ++k) total += frames[k];
    perKey[saveRestore] = static_cast<double>(total) / static_cast<double>(text.size());
    EXPECT_EQ(c.all.find("\x1b"
                         "7") != std::string::npos,
              saveRestore != 0);
  }
  EXPECT_LE(perKey[1], 19.5);
  EXPECT_LE(perKey[1] + 2.5, perKey[0]) << "save and restore must save bytes";
  std::printf("[ render ] %.1f terminal bytes per typed character with save and restore\n",
              perKey[1]);
}

TEST(RenderCost, CursorKeyCostsOnlyTheMoveAndTheDigits) {
  RenderingConsole c;
  for (int n = 0; n < 30; ++n) c.Press(qw::kw::Right);  // Right
  std::vector<std::size_t> frames = RunEditor(c);
  std::size_t total = 0;
  for (std::size_t k = 1; k < frames.size(); ++k) total += frames[k];
  double perKey = static_cast<double>(total) / 30.0;
  // A move to the digits, the digits, a move back: about 16 bytes.
  EXPECT_LE(perKey, 17.0);
  std::printf("[ render ] %.1f terminal bytes per cursor key\n", perKey);
}

}  // namespace
