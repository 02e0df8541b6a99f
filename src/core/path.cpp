// The path rules of each style.
#include "path.h"

#include <algorithm>

namespace quennet {

namespace {

bool IsBareDrive(std::u16string_view path) {
  bool letter = !path.empty() &&
                ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
  return path.size() == 2 && letter && path[1] == u':';
}

}  // namespace

bool JoinsWithSeparator(std::u16string_view path, PathStyle style) {
  if (path.empty()) return true;
  if (IsSeparator(path.back(), style)) return false;
  return !(style == PathStyle::kWindows && IsBareDrive(path));
}

std::size_t RootLength(std::u16string_view path, PathStyle style) {
  if (style == PathStyle::kPosix) {
    std::size_t length = 0;
    while (length < path.size() && path[length] == u'/') ++length;
    return length;
  }
  // "\\?\" and "\\.\" hold a "?" or a "." that is no folder's name.
  if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return 4;
  if (path.rfind(u"\\\\", 0) == 0) return 2;
  std::size_t length = path.size() >= 2 && path[1] == u':' ? 2 : 0;
  if (length < path.size() && path[length] == u'\\') ++length;
  return length;
}

bool HoldsUnnameableUnit(std::u16string_view path, PathStyle style) {
  char16_t least_named = style == PathStyle::kWindows ? u'\x20' : u'\x01';
  return std::any_of(path.begin(), path.end(), [&](char16_t c) { return c < least_named; });
}

std::size_t NameStart(std::u16string_view path, PathStyle style) {
  std::size_t separator =
      style == PathStyle::kWindows ? path.find_last_of(u"\\/") : path.rfind(u'/');
  std::size_t after = separator == std::u16string_view::npos ? 0 : separator + 1;
  if (style == PathStyle::kPosix) return after;
  return std::max(after, std::min(RootLength(path, style), path.size()));
}

}  // namespace quennet
