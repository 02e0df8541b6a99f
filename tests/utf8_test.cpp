// Names decoded from bytes and encoded back, byte for byte.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace quennet
