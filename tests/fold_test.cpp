#include <gtest/gtest.h>

#include <string>

#include "quennet.h"

namespace quennet {
namespace {

TEST(FoldTest, FoldsInPlaceAndReportsChange) {
  struct Case {
    std::u16string name;
    std::u16string folded;
  } cases[] = {
      {u"", u""},
      {u"ＡＢＣ１２３", u"ABC123"},
      {u"ａｚ", u"az"},
      {u"Ａ\u3000Ｂ", u"A B"},
      {u"（株）", u"（株）"},
      {u"ＡＢ：ＣＤ／Ｅ", u"AB：CD／E"},
      {u"Ｃ＼Ｄ", u"C＼D"},
      {u"～￥", u"～￥"},
      {u"＂", u"\""},
      {u"plain ascii", u"plain ascii"},
      {u"．．", u".."},
      // The edges of the folded block: U+FF00 and U+FF5E lie outside it.
      {u"\uFF00\uFF01\uFF5D\uFF5E", u"\uFF00!\uFF5D\uFF5E"},
      {u"\uFF01\uFF5C\uFF3F", u"!\uFF5C_"},
      // Kana, kanji, half-width katakana, other spaces and surrogates pass.
      {u"旅行ｶﾀ\u00A0\u2003\U0001F600", u"旅行ｶﾀ\u00A0\u2003\U0001F600"},
      {u"\xD800Ｘ\xDCFF", u"\xD800X\xDCFF"},
  };
  for (const Case& c : cases) {
    std::u16string name = c.name;
    bool changed = FoldToHalfWidth(name.data());
    EXPECT_EQ(name, c.folded) << ::testing::PrintToString(c.name);
    EXPECT_EQ(changed, c.name != c.folded) << ::testing::PrintToString(c.name);
  }
}

TEST(FoldTest, EveryCodeUnitOfTheBlockMapsAsTheRuleSays) {
  std::u16string kept(std::begin(KeepFullWidth), std::end(KeepFullWidth));
  int folded = 0;
  for (char32_t c = 0xFF00; c <= 0xFF60; ++c) {
    char16_t name[2] = {static_cast<char16_t>(c), 0};
    bool changed = FoldToHalfWidth(name);
    bool in_block = c >= 0xFF01 && c <= 0xFF5D;
    bool keep = kept.find(static_cast<char16_t>(c)) != std::u16string::npos;
    EXPECT_EQ(changed, in_block && !keep) << std::hex << c;
    EXPECT_EQ(name[0], changed ? c - 0xFEE0 : c) << std::hex << c;
    folded += changed;
  }
  EXPECT_EQ(folded, 93 - 14);
  EXPECT_EQ(kept, u"％＆（）＊／：＜＞？＼｛｜｝");
}

TEST(FoldTest, FoldsOnlyFromThePositionGiven) {
  std::u16string path = u"ＰＡＲＥＮＴ/ＸＭＡＳ";
  EXPECT_TRUE(FoldToHalfWidth(&path[7]));
  EXPECT_EQ(path, u"ＰＡＲＥＮＴ/XMAS");
}

}  // namespace
}  // namespace quennet
