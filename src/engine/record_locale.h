// A record's text as the locale of the run that wrote it made it: a saved
// record's bytes read back as text, and a name the record shows only in
// part, in whatever locale it was made, found again.
#ifndef QUENNET_ENGINE_RECORD_LOCALE_H_
#define QUENNET_ENGINE_RECORD_LOCALE_H_

#include <string>
#include <string_view>

namespace quennet {

// Whether some locale prints `name` as `shown`: each "?" of `shown` one unit
// that a locale may fail to show (any character but printable ASCII, a "?",
// a byte that is not UTF-8, a control character), a character past U+FFFF
// one "?" or two; every other character of `shown` the name's own. Never
// how the name prints in the locale of this run.
bool ShowsAs(std::u16string_view shown, std::u16string_view name);

// What a name and every way a locale prints it share, for looking names up
// by: each unit that a "?" may stand for, and each run of them, one "?".
std::u16string ShownSkeleton(std::u16string_view text);

// The bytes of a saved record as text: UTF-8 or UTF-16 after a byte-order
// mark; else UTF-8 where they are valid UTF-8 and not plain ASCII, as some
// shells save without a mark and text in another encoding of Japanese names
// almost never is; else the locale's encoding, as the run wrote it, where
// every byte is valid in it; else the first of EUC-JP and Shift_JIS in
// which every byte is, as a run in another locale wrote it; else the
// locale's encoding all the same. `encoding`, where given, names the one
// read.
std::u16string DecodeRecord(std::string_view bytes, std::u16string* encoding = nullptr);

// Whether the record `bytes` says it is UTF-8, by its mark; and its text
// after the mark, which DecodeRecord would decode as a name is.
bool IsUtf8Record(std::string_view bytes);
std::string_view Utf8RecordText(std::string_view bytes);

// DecodeRecord where the user names the encoding of a record with no
// byte-order mark: `name`, as DecodeNamed takes it; a mark still decides.
// False, with no text, where the system has no encoding of that name.
// `encoding` names the one read.
bool DecodeRecordIn(std::string_view bytes, std::string_view name, std::u16string& text,
                    std::u16string& encoding);

// The name the fold started from, given the folder's name now, `new_name`,
// and both names as the record shows them: at each "?" of `old_shown`, the
// folder's own character where the new name shows "?" too, which the fold
// leaves alone, else the full-width form of the character shown. Empty
// where `new_name` does not show as `new_shown` after all.
std::u16string OldName(std::u16string_view old_shown, std::u16string_view new_shown,
                       std::u16string_view new_name);

}  // namespace quennet

#endif  // QUENNET_ENGINE_RECORD_LOCALE_H_
