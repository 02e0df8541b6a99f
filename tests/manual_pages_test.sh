#!/usr/bin/env bash
# Each manual page formats without a single groff warning, at the width man
# uses off a terminal, whatever the caller's locale: in a UTF-8 locale; in
# the C locale, whose ASCII terminal has no glyph beyond ASCII; and as
# PostScript, whose fonts have no full-width or Japanese ones. Where the
# glyphs are there the English page shows each kept character beside its
# code point, where they are not the code point alone; and the Japanese page,
# which would be blank there, says in English where to read it.
#   manual_pages_test.sh ENGLISH_PAGE JAPANESE_PAGE
set -uo pipefail
english=$1
japanese=$2
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# format LOCALE PAGE [OPTION...]: the page as man formats it, its warnings
# on standard error.
format() { LC_ALL=$1 MANWIDTH=80 man --warnings "${@:3}" -l "$2"; }

for page in "$english" "$japanese"; do
  for setting in C.UTF-8 C 'C.UTF-8 -Tps'; do
    read -ra words <<<"$setting"
    warnings=$(format "${words[0]}" "$page" "${words[@]:1}" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page, formatted in $setting:"$'\n'"$warnings"
  done
done

# The formatted text on one line, each run of spaces one space.
text() { format "$@" 2>/dev/null | tr -s ' \n' '  '; }
# The kept characters, each with its code point, as the English page lists
# them.
kept=(％ FF05 ＆ FF06 （ FF08 ） FF09 ＊ FF0A ／ FF0F ： FF1A ＜ FF1C ＞ FF1E ？ FF1F ＼ FF3C ｛ FF5B
  ｜ FF5C ｝ FF5D)
kept_glyphs='always kept:'
kept_code_points='always kept:'
for ((i = 0; i < ${#kept[@]}; i += 2)); do
  kept_glyphs+=" ${kept[i]} (U+${kept[i + 1]}),"
  kept_code_points+=" (U+${kept[i + 1]}),"
done
kept_glyphs="${kept_glyphs%,}."
kept_code_points="${kept_code_points%,}."
text C.UTF-8 "$english" | grep -qF "$kept_glyphs" ||
  fail "in a UTF-8 locale $english does not show [$kept_glyphs]"
text C "$english" | grep -qF "$kept_code_points" ||
  fail "in the C locale $english does not show [$kept_code_points]"
text C "$japanese" | grep -qF "manual page in Japanese, which this output cannot show" ||
  fail "in the C locale $japanese does not say where to read it: [$(text C "$japanese")]"
text C.UTF-8 "$japanese" | grep -qF "末端フォルダーの名前" ||
  fail "in a UTF-8 locale $japanese does not show its Japanese"
exit $status
