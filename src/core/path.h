// The rules a path is read and joined by, for each system's style, as pure
// functions: the system quennet runs on picks its own, and a test on one
// system tries the other's.
#ifndef QUENNET_CORE_PATH_H_
#define QUENNET_CORE_PATH_H_

#include <cstddef>
#include <string_view>

namespace quennet {

enum class PathStyle {
  kPosix,    // "/" alone separates; a root is a run of "/"
  kWindows,  // "\" and "/" separate; drives ("D:"), shares ("\\host") and "\\?\" are roots
};

// The style of the system this build is for; the build says which.
inline constexpr PathStyle kNativeStyle =
    QUENNET_WINDOWS_PATHS ? PathStyle::kWindows : PathStyle::kPosix;

// The separator a style joins path components with.
constexpr char16_t SeparatorOf(PathStyle style) {
  return style == PathStyle::kWindows ? u'\\' : u'/';
}
inline constexpr char16_t kPathSeparator = SeparatorOf(kNativeStyle);

// Whether `c` separates path components in `style`.
constexpr bool IsSeparator(char16_t c, PathStyle style = kNativeStyle) {
  return c == u'/' || (style == PathStyle::kWindows && c == u'\\');
}

// Whether a name joined to `path` needs a separator in between: not after
// one ("T/", "/", "D:\"), nor in Windows' style after a bare drive ("D:",
// the current folder of drive D, where "D:name" lies).
bool JoinsWithSeparator(std::u16string_view path, PathStyle style = kNativeStyle);

// How much of `path` names where it starts (the root, a drive, "\\?\")
// rather than a folder in it.
std::size_t RootLength(std::u16string_view path, PathStyle style = kNativeStyle);

// Where the last name in `path` begins: after its last separator, or after
// its root where it has none past that ("D:name" in Windows' style).
std::size_t NameStart(std::u16string_view path, PathStyle style = kNativeStyle);

// Whether `path` holds a unit that no file name can hold, so that the path
// cannot reach the system as it reads: U+0000, where every system call ends
// a path; and in Windows' style U+0001 to U+001F too, which no Windows file
// system takes in a name, through a "\\?\" path or any other.
bool HoldsUnnameableUnit(std::u16string_view path, PathStyle style = kNativeStyle);

}  // namespace quennet

#endif  // QUENNET_CORE_PATH_H_
