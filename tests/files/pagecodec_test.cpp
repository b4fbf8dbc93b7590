// The page file codec: the on-disk form of a page and how it reads back.
#include "files/pagecodec.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Page = std::array<unsigned char, 2400>;

Page Filled(unsigned char v) {
  Page p;
  p.fill(v);
  return p;
}

// Built one byte at a time from the list, so a zero, as in NulIsData, is kept as data and counted
// in the size.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(PageCodecEncode, PlainPageIs2399BytesWithoutTheLastAttribute) {
  Page p;
  // The values run from 0x20 to 0x79, so no line feed, carriage return or 0x1A occurs, and each
  // file offset equals its page position.
  for (int n = 0; n < 2400; n++) p[n] = static_cast<unsigned char>(0x20 + n % 90);
  std::string f = qw::EncodePageFile(p.data());
  ASSERT_EQ(f.size(), 2399u);
  for (int n = 0; n < 2399; n++) ASSERT_EQ(static_cast<unsigned char>(f[n]), p[n]) << n;
}

TEST(PageCodecEncode, EveryLineFeedGetsACarriageReturnOthersUnchanged) {
  Page p = Filled('a');
  p[0] = 0x0A;     // first character
  p[7] = 0x0A;     // an attribute
  p[100] = 0x0D;   // stored unchanged
  p[101] = 0x1A;   // stored unchanged
  p[2398] = 0x0A;  // last stored byte
  p[2399] = 0x0A;  // never stored
  std::string f = qw::EncodePageFile(p.data());
  // The line feeds at 0, 7 and 2398 add one byte each, which gives 2402. The one at 2399 adds
  // nothing, because that position is not stored.
  ASSERT_EQ(f.size(), 2399u + 3u);
  EXPECT_EQ(f.substr(0, 3), Bytes({0x0D, 0x0A, 'a'}));
  // Page position 7 is found at offset 8, since the line feed at 0 has already put one extra byte
  // in front of it. By position 100 there are two extra bytes, hence offset 102 below.
  EXPECT_EQ(f.substr(8, 3), Bytes({0x0D, 0x0A, 'a'}));
  EXPECT_EQ(f.substr(102, 2), Bytes({0x0D, 0x1A}));
  EXPECT_EQ(f.substr(f.size() - 3), Bytes({'a', 0x0D, 0x0A}));
}

struct DecodeCase {
  // Also the test's name suffix in GoogleTest, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::string file;
  // Counts bytes put on the page, not bytes read from the file: CrLfBecomesLf has four file bytes
  // but takes 3.
  int taken;                                // bytes decoded
  std::vector<std::pair<int, int>> expect;  // (page position, value)
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class PageCodecDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PageCodecDecode, Table) {
  const DecodeCase& c = GetParam();
  // 0x77 is 'w', which no case has in its file, so a position that still holds it was not written.
  Page p = Filled(0x77);
  int n = qw::DecodePageFile(reinterpret_cast<const unsigned char*>(c.file.data()), c.file.size(),
                             p.data());
  EXPECT_EQ(n, c.taken);
  for (auto [pos, v] : c.expect) EXPECT_EQ(p[pos], v) << "position " << pos;
  // Everything from the end of the data on keeps what it held, including
  // the last attribute, which a page file never reaches.
  for (int pos = n; pos < 2400; pos++) ASSERT_EQ(p[pos], 0x77) << "position " << pos;
}

std::string Repeat(char ch, std::size_t n) { return std::string(n, ch); }

// The 2399 limit applies to page bytes: fifty dropped carriage returns in front still leave room
// for all 2399 letters. In the last case 2397 letters fill positions 0 to 2396, the carriage
// return is dropped and 'r' lands on 2397, so 2398 bytes are decoded and position 2398 keeps its
// old value.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageCodecDecode,
    ::testing::Values(
        DecodeCase{"Empty", "", 0, {}}, DecodeCase{"Short", "Hi", 2, {{0, 'H'}, {1, 'i'}}},
        DecodeCase{
            "CrLfBecomesLf", Bytes({'a', 0x0D, 0x0A, 'b'}), 3, {{0, 'a'}, {1, 0x0A}, {2, 'b'}}},
        DecodeCase{"LoneCrDroppedShiftsLaterBytes",
                   Bytes({'a', 0x0D, 'b', 'c'}),
                   3,
                   {{0, 'a'}, {1, 'b'}, {2, 'c'}}},
        DecodeCase{"SubEndsTheData", Bytes({'a', 'b', 0x1A, 'c', 'd'}), 2, {{0, 'a'}, {1, 'b'}}},
        DecodeCase{"SubFirstEndsAtOnce", Bytes({0x1A, 'a'}), 0, {}},
        DecodeCase{"NulIsData", Bytes({0, 0, 'x'}), 3, {{0, 0}, {1, 0}, {2, 'x'}}},
        DecodeCase{"Exactly2399", Repeat('q', 2399), 2399, {{0, 'q'}, {2398, 'q'}}},
        DecodeCase{"LongerFileTakesFirst2399", Repeat('q', 2399) + "zzzz", 2399, {{2398, 'q'}}},
        DecodeCase{"LineFeedsDoNotCountTheirCarriageReturns",
                   Repeat('\r', 50) + Repeat('q', 2399),
                   2399,
                   {{0, 'q'}, {2398, 'q'}}},
        DecodeCase{"CrOnPage2398LosesTheLastByte",
                   Repeat('q', 2397) + Bytes({0x0D, 'r'}),
                   2398,
                   {{2397, 'r'}}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(PageCodecRoundTrip, AnyPageWithoutCrOrSubComesBackWhole) {
  Page p;
  for (int n = 0; n < 2400; n++) {
    // 37 is odd, so every run of 256 positions goes through all 256 byte values. The two replaced
    // below would not survive decoding: a lone 0x0D is dropped and 0x1A ends the data.
    unsigned char v = static_cast<unsigned char>((n * 37 + 11) & 0xFF);
    if (v == 0x0D || v == 0x1A) v = 0x0A;  // plenty of line feeds
    p[n] = v;
  }
  std::string f = qw::EncodePageFile(p.data());
  // The page has 0xC6 at position 2399, so finding 0x55 there afterwards shows that the last
  // attribute was left alone.
  Page back = Filled(0x55);
  int n =
      qw::DecodePageFile(reinterpret_cast<const unsigned char*>(f.data()), f.size(), back.data());
  EXPECT_EQ(n, 2399);
  for (int pos = 0; pos < 2399; pos++) ASSERT_EQ(back[pos], p[pos]) << pos;
  EXPECT_EQ(back[2399], 0x55);
}

TEST(PageCodecRoundTrip, CrOnThePageShiftsEverythingAfterItOneEarlier) {
  Page p;
  for (int n = 0; n < 2400; n++) p[n] = static_cast<unsigned char>('A' + n % 26);
  p[10] = 0x0D;
  std::string f = qw::EncodePageFile(p.data());
  Page back = Filled(0x55);
  qw::DecodePageFile(reinterpret_cast<const unsigned char*>(f.data()), f.size(), back.data());
  for (int pos = 0; pos < 10; pos++) EXPECT_EQ(back[pos], p[pos]);
  // The lone carriage return is stored but dropped on reading, so the 'L' from position 11 lands
  // on 10. The last stored byte, from 2398, lands on 2397, and nothing is left to fill 2398.
  for (int pos = 10; pos < 2398; pos++) ASSERT_EQ(back[pos], p[pos + 1]) << pos;
  EXPECT_EQ(back[2398], 0x55);
}

TEST(PageCodecRoundTrip, SubOnThePageKeepsTheRestAsItWas) {
  Page p = Filled('x');
  p[300] = 0x1A;
  std::string f = qw::EncodePageFile(p.data());
  Page back = Filled(0x55);
  int n =
      qw::DecodePageFile(reinterpret_cast<const unsigned char*>(f.data()), f.size(), back.data());
  // The encoder stores 0x1A like other bytes, and the decoder stops there: positions 0 to 299 are
  // filled, which makes 300.
  EXPECT_EQ(n, 300);
  EXPECT_EQ(back[299], 'x');
  EXPECT_EQ(back[300], 0x55);
  EXPECT_EQ(back[2398], 0x55);
}

}  // namespace
