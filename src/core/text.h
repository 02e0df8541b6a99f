// Text forms that hold no words: numbers as decimal text, and paths made
// safe to print.
#ifndef QUENNET_CORE_TEXT_H_
#define QUENNET_CORE_TEXT_H_

#include <string>
#include <string_view>

namespace quennet {

std::u16string DecimalText(long long value);

// Control characters (tab, CR and ESC among them), and those that reorder
// or break the text around them.
bool IsUnsafeToPrint(char16_t c);

// `path` as it may be printed: every character that could forge a line or
// drive the terminal becomes "?". Only the printing changes; the folders
// keep their real names.
std::u16string Printable(std::u16string_view path);

}  // namespace quennet

#endif  // QUENNET_CORE_TEXT_H_
