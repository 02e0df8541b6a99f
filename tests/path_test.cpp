// The path rules of both styles, on whichever system the tests run: where a
// name joins a path, where the root ends, where the last name starts.
#include "path.h"

#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

namespace quennet {
namespace {

constexpr PathStyle kPosix = PathStyle::kPosix;
constexpr PathStyle kWindows = PathStyle::kWindows;

TEST(PathTest, EachStyleReadsAPathByItsOwnRules) {
  struct Case {
    PathStyle style;
    std::u16string path;
    bool joins;              // a name joined to it needs a separator
    std::size_t root;        // RootLength
    std::size_t name_start;  // NameStart
  } cases[] = {
      {kPosix, u"", true, 0, 0},
      {kPosix, u"/", false, 1, 1},
      {kPosix, u"//srv", true, 2, 2},
      {kPosix, u"/home/ｕ", true, 1, 6},
      {kPosix, u"T/", false, 0, 2},
      {kPosix, u"T", true, 0, 0},
      // A backslash is a character of a POSIX name, and "D:" a name.
      {kPosix, u"a\\b", true, 0, 0},
      {kPosix, u"D:", true, 0, 0},
      {kWindows, u"", true, 0, 0},
      {kWindows, u"D:", false, 2, 2},
      {kWindows, u"d:x", true, 2, 2},
      {kWindows, u"D:\\", false, 3, 3},
      {kWindows, u"D:\\Photos\\ＸＭＡＳ", true, 3, 10},
      // Only a backslash after the drive counts as its root.
      {kWindows, u"D:/Photos/x", true, 2, 10},
      {kWindows, u"\\Photos", true, 1, 1},
      {kWindows, u"\\\\host\\share", true, 2, 7},
      {kWindows, u"\\\\?\\D:\\x", true, 4, 7},
      {kWindows, u"\\\\.\\pipe", true, 4, 4},
      {kWindows, u"T\\", false, 0, 2},
      {kWindows, u"T/", false, 0, 2},
      // Not a drive: a drive's letter is a letter.
      {kWindows, u"1:", true, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.path) + (c.style == kWindows ? " (Windows)" : " (POSIX)"));
    EXPECT_EQ(JoinsWithSeparator(c.path, c.style), c.joins);
    EXPECT_EQ(RootLength(c.path, c.style), c.root);
    EXPECT_EQ(NameStart(c.path, c.style), c.name_start);
  }
}

// What no name holds, in either style; controls but U+0000, DEL and lone
// halves of a UTF-16 pair are a POSIX name's own.
TEST(PathTest, EachStyleKnowsWhatNoFileNameHolds) {
  using namespace std::string_literals;
  struct Case {
    PathStyle style;
    std::u16string path;
    bool unnameable;
  } cases[] = {
      {kPosix, u"", false},
      {kPosix, u"/a/ＡＢ", false},
      {kPosix, u"a\0/b"s, true},
      {kPosix, u"\0"s, true},
      {kPosix, u"a\x01\t\x1f\x7f\xDC80/b", false},
      {kWindows, u"D:\\a\x7f\xDC80\\b", false},
      {kWindows, u"\\\\?\\D:\\a", false},
      {kWindows, u"D:\\a\0\\b"s, true},
      {kWindows, u"D:\\a\x01", true},
      {kWindows, u"\\\\?\\D:\\a\x1f", true},
      {kWindows, u"a\t", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.path) + (c.style == kWindows ? " (Windows)" : " (POSIX)"));
    EXPECT_EQ(HoldsUnnameableUnit(c.path, c.style), c.unnameable);
  }
}

TEST(PathTest, EachStyleSeparatesWithItsOwnSeparators) {
  EXPECT_EQ(SeparatorOf(kPosix), u'/');
  EXPECT_EQ(SeparatorOf(kWindows), u'\\');
  EXPECT_TRUE(IsSeparator(u'/', kPosix));
  EXPECT_FALSE(IsSeparator(u'\\', kPosix));
  EXPECT_TRUE(IsSeparator(u'/', kWindows));
  EXPECT_TRUE(IsSeparator(u'\\', kWindows));
  EXPECT_EQ(kPathSeparator, testing::kSep);
}

}  // namespace
}  // namespace quennet
