// Fuzz target for FoldToHalfWidth: the input's bytes, two at a time, are the
// code units of a name. Checks the fold against a rule written out here
// independently, and that folding twice changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fold.h"
#include "leaf.h"
#include "walk.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

char16_t Expected(char16_t c) {
  static const std::u16string kKept = u"％＆（）＊／：＜＞？＼｛｜｝";
  if (c == 0x3000) return 0x20;
  if (c < 0xFF01 || c > 0xFF5D || kKept.find(c) != std::u16string::npos) return c;
  return static_cast<char16_t>(c - 0xFF01 + u'!');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string name;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    auto c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    name += c == 0 ? char16_t{1} : c;  // a zero would end the name early
  }
  std::u16string folded = name;
  bool changed = quennet::FoldToHalfWidth(folded.data());

  Check(folded.size() == name.size());
  Check(folded.c_str()[folded.size()] == 0);
  for (std::size_t i = 0; i < name.size(); ++i) Check(folded[i] == Expected(name[i]));
  Check(changed == (folded != name));

  std::u16string again = folded;
  Check(!quennet::FoldToHalfWidth(again.data()));
  Check(again == folded);
  return 0;
}
