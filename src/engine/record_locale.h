// A record's text as the locale of the run that wrote it made it: names as
// standard output shows them, a saved record's bytes read back as text,
// and a name the record shows only in part found again.
#ifndef QUENNET_ENGINE_RECORD_LOCALE_H_
#define QUENNET_ENGINE_RECORD_LOCALE_H_

#include <string>
#include <string_view>

namespace quennet {

// What standard output shows of `name`: Printable, then the locale's
// encoding, as Write shows it.
std::u16string ShownName(std::u16string_view name);

// The bytes of a saved record as text: UTF-8 or UTF-16 after a byte-order
// mark; else UTF-8 where they are valid UTF-8 and not plain ASCII, as some
// shells save without a mark and text in another encoding of Japanese names
// almost never is; else the locale's encoding, as the run wrote it.
// `encoding`, where given, names the one read.
std::u16string DecodeRecord(std::string_view bytes, std::u16string* encoding = nullptr);

// The name the fold started from, given the folder's name now, `new_name`,
// and both names as the record shows them: at each "?" of `old_shown`, the
// folder's own character where the new name shows "?" too, which the fold
// leaves alone, else the full-width form of the character shown. Empty
// where `new_name` does not print as `new_shown` after all.
std::u16string OldName(std::u16string_view old_shown, std::u16string_view new_shown,
                       std::u16string_view new_name);

}  // namespace quennet

#endif  // QUENNET_ENGINE_RECORD_LOCALE_H_
