// Names decoded from bytes and encoded back, byte for byte.
#include "utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quennet {
namespace {

TEST(NameConversionTest, ValidUtf8DecodesToItsText) {
  EXPECT_EQ(DecodeName("abc"), u"abc");
  EXPECT_EQ(DecodeName("ＡＢＣ旅行"), u"ＡＢＣ旅行");
  EXPECT_EQ(DecodeName("\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"), u"\u0080\u07FF\u0800\uFFFF");
  EXPECT_EQ(DecodeName("\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"), u"\U00010000\U0010FFFF");
}

TEST(NameConversionTest, InvalidBytesBecomeEscapedUnits) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\xFF", u"\xDCFF"},                      // never valid
      {"a\x80z", u"a\xDC80z"},                  // stray continuation
      {"\xE3\x81", u"\xDCE3\xDC81"},            // truncated
      {"\xE3\x81z", u"\xDCE3\xDC81z"},          // cut short by ASCII
      {"\xC0\xAF", u"\xDCC0\xDCAF"},            // overlong "/"
      {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},  // overlong, three bytes
      {"\xF0\x80\x80\xAF", u"\xDCF0\xDC80\xDC80\xDCAF"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      {"\xEF\xBC\xA1\xFF", u"Ａ\xDCFF"},                  // valid then stray
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeName(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
  }
}

TEST(NameConversionTest, EveryByteStringSurvivesTheRoundTrip) {
  std::vector<std::string> samples = {"",
                                      "plain",
                                      "ＡＢＣ",
                                      "\xED\xB2\x80",
                                      "\xF0\x90\x82\x80",
                                      "\xC3",
                                      "\xE3\x81\x82\xE3",
                                      std::string("a\0b", 3)};
  // Every one- and two-byte string, and a spread of three-byte ones.
  for (int a = 0; a < 256; ++a) {
    samples.push_back(std::string(1, static_cast<char>(a)));
    for (int b = 0; b < 256; ++b) {
      samples.push_back({static_cast<char>(a), static_cast<char>(b)});
      samples.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(a ^ b)});
    }
  }
  for (const std::string& bytes : samples) {
    ASSERT_EQ(EncodeName(DecodeName(bytes)), bytes) << ::testing::PrintToString(bytes);
  }
}

TEST(NameConversionTest, FoldedTextEncodesAsUtf8) {
  EXPECT_EQ(EncodeName(u"XMAS旅行\U0001F600"), "XMAS旅行\xF0\x9F\x98\x80");
}

TEST(SurrogateTest, HalvesEndWhereTheirRangesDo) {
  struct Case {
    char32_t unit;
    bool high;
    bool low;
  } cases[] = {
      {0xD7FF, false, false}, {0xD800, true, false}, {0xDBFF, true, false},
      {0xDC00, false, true},  {0xDCFF, false, true}, {0xDFFF, false, true},
      {0xE000, false, false}, {u'A', false, false},  {0x1D800, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.unit));
    EXPECT_EQ(IsHighSurrogate(c.unit), c.high);
    EXPECT_EQ(IsLowSurrogate(c.unit), c.low);
    EXPECT_EQ(IsSurrogate(c.unit), c.high || c.low);
  }
}

TEST(SurrogateTest, APairStartsOnlyWhereBothHalvesStandInOrder) {
  struct Case {
    std::u16string_view text;
    std::size_t at;
    bool pair;
  } cases[] = {
      {u"\U0001F600", 0, true},                             // a pair and nothing else
      {u"\U0001F600", 1, false},                            // the second half starts nothing
      {u"a\U0001F600z", 1, true},                           // a pair inside a text
      {u"\xD800", 0, false},                                // the text ends after the first half
      {u"\xD800z", 0, false},                               // no second half follows
      {std::u16string_view(u"\xD800\xDC00", 1), 0, false},  // the second half lies past the end
      {u"\xD800\xD800", 0, false},                          // two first halves
      {u"\xDC00\xD800", 0, false},                          // the halves the wrong way round
      {u"\xD800\xDC80", 0, true},                           // an escaped byte is a second half too
      {u"\xDBFF\xDFFF", 0, true},                           // the last pair there is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairStartsAt(c.text, c.at), c.pair)
        << ::testing::PrintToString(std::u16string(c.text)) << " at " << c.at;
  }
}

TEST(SurrogateTest, CodePointsSplitIntoUnitsAndCombineBack) {
  struct Case {
    char32_t code_point;
    std::u16string units;
  } cases[] = {
      {u'A', u"A"},
      {0xFFFF, u"\uFFFF"},
      {0xDC80, u"\xDC80"},  // an escaped byte stays one unit
      {0x10000, u"\xD800\xDC00"},
      {0x1F600, u"\xD83D\xDE00"},
      {0x10FFFF, u"\xDBFF\xDFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    std::u16string out = u"x";
    AppendUtf16(c.code_point, out);
    EXPECT_EQ(out, u"x" + c.units);
    if (c.units.size() == 2) {
      EXPECT_TRUE(PairStartsAt(c.units, 0));
      EXPECT_EQ(CodePointOfPair(c.units[0], c.units[1]), c.code_point);
    }
  }
}

}  // namespace
}  // namespace quennet
