// A name found again from what a record made in any locale shows of it,
// the old name rebuilt from it, and a record's bytes read in the encoding
// of Japanese text that they are valid in.
#include "record_locale.h"

#include <gtest/gtest.h>

#include <string>

#include "console.h"
#include "test_util.h"
#include "utf8.h"

namespace quennet {
namespace {

using testing::U8;

TEST(RecordLocaleTest, AQuestionMarkStandsForWhatSomeLocaleCannotShow) {
  const std::u16string bad_byte(1, EscapedByte(0xFF));
  struct Case {
    std::u16string shown;
    std::u16string name;
    bool fits;
  } cases[] = {
      {u"????", u"２０１４", true},      // C
      {u"２０１４", u"２０１４", true},  // a locale that shows it
      {u"??１４", u"２０１４", true},
      {u"２０14", u"２０１４", false},  // shown, but another character
      {u"３０１４", u"２０１４", false},
      {u"???", u"２０１４", false},
      {u"?????", u"２０１４", false},
      {u"A?B", u"A?B", true},
      {u"A?B", u"AxB", false},  // every locale shows printable ASCII
      {u"A?B", u"A B", false},
      {u"A??", u"A\x01\x7f", true},
      {u"A?", u"A" + bad_byte, true},
      {u"A?", u"A\u202E", true},
      {u"?", u"？", true},
      // Past U+FFFF: one "?" for the character (POSIX) or one for each code
      // unit (Windows), and each such character on its own.
      {u"?X", u"\U0001F600X", true},
      {u"??X", u"\U0001F600X", true},
      {u"\U0001F600X", u"\U0001F600X", true},
      {u"???X", u"\U0001F600X", false},
      {u"??X", u"\U0001F600\U0001F600X", true},
      {u"???X", u"\U0001F600\U0001F600X", true},
      {u"????X", u"\U0001F600\U0001F600X", true},
      {u"?????X", u"\U0001F600\U0001F600X", false},
      {u"?\U0001F600", u"\U0001F600\U0001F600", true},
      {u"\U0001F600?", u"\U0001F601\U0001F600", false},
      {u"?", u"\xD83D", true},  // half a pair alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.shown) + " / " + U8(c.name));
    EXPECT_EQ(ShowsAs(c.shown, c.name), c.fits);
    // Names are looked up by the skeleton, which must never part the two.
    if (c.fits) {
      EXPECT_EQ(ShownSkeleton(c.shown), ShownSkeleton(c.name));
    }
  }
}

TEST(RecordLocaleTest, OldNameTakesTheFoldersOwnCharacterWhereBothNamesShowAQuestionMark) {
  struct Case {
    std::u16string old_shown;
    std::u16string new_shown;
    std::u16string new_name;
    std::u16string old_name;  // empty: the folder does not fit
  } cases[] = {
      {u"????", u"XMAS", u"XMAS", u"ＸＭＡＳ"},
      {u"???", u"?AB", u"旅AB", u"旅ＡＢ"},
      {u"?Ａ", u"?A", u"旅A", u"旅Ａ"},  // a locale that shows Ａ
      {u"??", u"A?", u"A\x01", u"Ａ\x01"},
      {u"??", u"?X", u"\U0001F600X", u"\U0001F600Ｘ"},
      {u"???", u"??X", u"\U0001F600X", u"\U0001F600Ｘ"},
      {u"????", u"???X", u"\U0001F600\U0001F600X", u"\U0001F600\U0001F600Ｘ"},
      {u"??", u"?Y", u"\U0001F600X", u""},
      {u"???", u"??X", u"旅X", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.old_shown) + " / " + U8(c.new_shown) + " / " + U8(c.new_name));
    EXPECT_EQ(U8(OldName(c.old_shown, c.new_shown, c.new_name)), U8(c.old_name));
  }
}

TEST(RecordLocaleTest, JapaneseTextIsReadOnlyInAnEncodingThatEveryByteIsValidIn) {
  // "Ｐ/２０１４" and the text around it.
  const std::string euc_jp = "\xA3\xD0/\xA3\xB2\xA3\xB0\xA3\xB1\xA3\xB4 \\~\n";
  const std::string shift_jis = "\x82\x6F/\x82\x51\x82\x4F\x82\x50\x82\x53 \\~\n";
  const std::u16string text = u"Ｐ/２０１４ \\~\n";
  std::u16string read;
  EXPECT_TRUE(DecodeText(euc_jp, TextEncoding::kEucJp, read));
  EXPECT_EQ(U8(read), U8(text));
  EXPECT_TRUE(DecodeText(shift_jis, TextEncoding::kCodePage932, read));
  EXPECT_EQ(U8(read), U8(text));
  EXPECT_FALSE(DecodeText("\xA3\xD0\xA3", TextEncoding::kEucJp, read));  // cut short
  EXPECT_FALSE(DecodeText("\x82\x6F\x82", TextEncoding::kCodePage932, read));
  // Where the locale's encoding cannot read them, the first of the two
  // that can; Shift_JIS's bytes would be C1 controls in EUC-JP.
  std::u16string encoding;
  if (!DecodeText(euc_jp, TextEncoding::kLocale, read)) {
    EXPECT_EQ(U8(DecodeRecord(euc_jp, &encoding)), U8(text));
    EXPECT_EQ(U8(encoding), U8(EncodingName(TextEncoding::kEucJp)));
  }
  if (!DecodeText(shift_jis, TextEncoding::kLocale, read)) {
    EXPECT_EQ(U8(DecodeRecord(shift_jis, &encoding)), U8(text));
    EXPECT_EQ(U8(encoding), U8(EncodingName(TextEncoding::kCodePage932)));
  }
}

// A record made in another code page than this run's is read in the one
// the user names, by the same names on every system; a byte-order mark
// still decides, and a name no encoding has is no guess.
TEST(RecordLocaleTest, RecordIsReadInTheEncodingTheUserNames) {
  // "café" and the folder it lies in, as code page 1252 writes them.
  const std::string cp1252 = "t\\caf\xE9 \xC0\n";
  const std::u16string text = u"t\\caf\u00E9 \u00C0\n";
  struct Case {
    std::string bytes;
    std::string name;
    bool known;
    std::u16string text;
  } cases[] = {
      {cp1252, "1252", true, text},
      {cp1252, "CP1252", true, text},
      {cp1252, "cp1252", true, text},
      {"\xA3\xD0/\xA3\xB2\n", "EUC-JP", true, u"Ｐ/２\n"},
      {"\x82\x6F/\x82\x51\n", "Shift_JIS", true, u"Ｐ/２\n"},
      {"\x82\x6F/\x82\x51\n", "932", true, u"Ｐ/２\n"},
      {"caf\xC3\xA9\n", "UTF-8", true, u"caf\u00E9\n"},
      // The mark outweighs the name.
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9\n",
       "1252", true, u"caf\u00E9\n"},
      {std::string("\xFF\xFE"
                   "c\0\xE9\0\n\0",
                   8),
       "932", true, u"c\u00E9\n"},
      // The last line, cut short, is not read in it.
      {cp1252 + "t\\\xE9", "1252", true, text + u"t\\" + EscapedByte(0xE9)},
      {cp1252, "no-such-encoding", false, u""},
      {cp1252, "0", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.bytes);
    std::u16string read = u"left over";
    std::u16string encoding;
    EXPECT_EQ(DecodeRecordIn(c.bytes, c.name, read, encoding), c.known);
    EXPECT_EQ(U8(read), U8(c.text));
    EXPECT_EQ(encoding.empty(), !c.known);
  }
}

}  // namespace
}  // namespace quennet
