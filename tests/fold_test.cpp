// The fold, character by character and over whole names.
#include "fold.h"

#include <gtest/gtest.h>

#include <string>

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

// The record is read back through the inverse: every character the fold
// changes must come back, and nothing else may claim to fold.
TEST(FoldTest, UnfoldTakesBackEveryCharacterTheFoldChanges) {
  int changed = 0;
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    auto unit = static_cast<char16_t>(c);
    char16_t folded = FoldChar(unit);
    if (folded != unit) {
      ++changed;
      EXPECT_EQ(UnfoldChar(folded), unit) << std::hex << c;
    }
    char16_t wide = UnfoldChar(unit);
    if (wide != 0) {
      EXPECT_EQ(FoldChar(wide), unit) << std::hex << c;
    }
  }
  // The block's 93 characters but the 14 kept, and U+3000.
  EXPECT_EQ(changed, 93 - 14 + 1);
}

}  // namespace
}  // namespace quennet
