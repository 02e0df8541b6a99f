// The rules for new names that hold on every system, Windows' own, and the
// key that tells names apart where letter case does not count.
#include "names.h"

#include <gtest/gtest.h>

#include <string>

#include "fs.h"
#include "refusal.h"
#include "test_util.h"

namespace quennet {
namespace {

TEST(NamesTest, ANewNameKeepsTheRulesThatHoldEverywhere) {
  struct Case {
    std::u16string name;
    std::u16string new_name;
    std::error_code own;      // RefuseNewName
    std::error_code windows;  // WindowsNameRefusal of the new name
  } cases[] = {
      {u"ＡＢ", u"AB", {}, {}},
      {u"．．", u"..", MakeError(Refusal::kDotName), MakeError(Refusal::kNotKeptAsPrinted)},
      {u"．", u".", MakeError(Refusal::kDotName), MakeError(Refusal::kNotKeptAsPrinted)},
      {u"－ｎ", u"-n", MakeError(Refusal::kLeadingDash), {}},
      {u"-ｎ", u"-n", {}, {}},  // it began so already
      {u"．ｇｉｔ", u".git", MakeError(Refusal::kLeadingDot), {}},
      {u"ａ．", u"a.", {}, MakeError(Refusal::kNotKeptAsPrinted)},
      {u"ａ　", u"a ", {}, MakeError(Refusal::kNotKeptAsPrinted)},
      {u"ａ＂", u"a\"", {}, MakeError(Refusal::kForbiddenCharacter)},
      {u"ｃｏｎ", u"con", {}, MakeError(Refusal::kDeviceName)},
      {u"ＣＯＭ１．ｔｘｔ", u"COM1.txt", {}, MakeError(Refusal::kDeviceName)},
      {u"ＬＰＴ¹", u"LPT¹", {}, MakeError(Refusal::kDeviceName)},
      {u"ＣＯＭ０", u"COM0", {}, {}},
      {u"ＣＯＮＳＯＬＥ", u"CONSOLE", {}, {}},
      {u"ａ\uFFFD", u"a\uFFFD", {}, MakeError(Refusal::kUndecodedName)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.new_name));
    EXPECT_EQ(RefuseNewName(c.name, c.new_name), c.own);
    EXPECT_EQ(WindowsNameRefusal(c.new_name), c.windows);
  }
}

// Names alike but for letter case have one key; others keep theirs.
TEST(NamesTest, TheKeyOfANameIgnoresLetterCaseOnly) {
  struct Case {
    std::u16string name;
    std::u16string key;
    bool every_system = true;  // a system's own table gives this key too
  } cases[] = {
      {u"", u""},
      {u"abc-XYZ_09", u"ABC-XYZ_09"},
      {u"ｆｕｌｌ", u"ＦＵＬＬ"},
      {u"àéîõüÿ÷", u"ÀÉÎÕÜŸ÷"},
      {u"āĉĺňŷž", u"ĀĈĹŇŶŽ"},
      {u"αβγσ", u"ΑΒΓΣ"},
      // Windows' own table keeps the final sigma as it is.
      {u"ς", u"Σ", false},
      {u"жёђ", u"ЖЁЂ"},
      {u"写真ａ", u"写真Ａ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.name));
    EXPECT_EQ(testing::U8(SimpleUpperCase(c.name)), testing::U8(c.key));
    // The system's key agrees on these letters, whether it has a table of
    // its own or takes this one; without ignoring case the name is its key.
    if (c.every_system) {
      EXPECT_EQ(testing::U8(NameKey(c.name, true)), testing::U8(c.key));
    }
    EXPECT_EQ(testing::U8(NameKey(c.name, false)), testing::U8(c.name));
  }
}

}  // namespace
}  // namespace quennet
