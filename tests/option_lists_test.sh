#!/usr/bin/env bash
# The documents list the options of quennet's table, no more and no fewer,
# in its order and with the words it gives them, in each language: the
# manual page's OPTIONS and the README's table of options against the
# help's, and the manual page's SYNOPSIS against the usage (man formats
# it; the word for the folders is the page's own).
#   option_lists_test.sh QUENNET SOURCE_FOLDER
set -uo pipefail
quennet=$1
source=$2
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# compare WHAT EXPECTED GOT: one item a line.
compare() {
  [ "$2" = "$3" ] || fail "$1: [${3//$'\n'/ | }], not [${2//$'\n'/ | }]"
}

# The help's column of names: "  -n, --dry-run  ..." gives "-n, --dry-run".
help_options() {
  LC_ALL=$1 "$quennet" --help | sed -nE 's/^  (-[^ ]*( [^ ]+)*)  .*/\1/p'
}

# A manual page's tags of its OPTIONS (or オプション) section, each the
# macro line after .TP with its arguments joined as troff joins them:
# `.BI \-\-undo " record"` gives "--undo record".
page_options() {
  awk '/^\.SH / { inside = ($2 == "OPTIONS" || $2 == "オプション") } inside' "$1" |
    sed -n '/^\.TP$/{n;p}' | sed -E 's/^\.[A-Z]+ //' |
    while IFS= read -r tag; do xargs printf '%s\n' <<<"$tag" | tr -d '\n'; echo; done
}

# A README's table of options under its heading: "| `-n`, `--dry-run` |"
# gives "-n, --dry-run".
readme_options() {
  awk -v heading="$2" '/^## / { inside = ($0 == heading) } inside' "$1" |
    sed -nE 's/^\| (`-[^|]*`) \|.*/\1/p' | tr -d '`'
}

# The forms of the command line, spaced alike: "quennet [-n|--dry-run] ...",
# the folders' own word left out.
forms() {
  sed -E 's/^[[:space:]]+//; s/ *\| */|/g; s/  +/ /g; s/ [^ ]+\.\.\.$//'
}

for language in en ja; do
  if [ $language = en ]; then
    locale=C page=quennet.1 readme=README.md heading="## Options" synopsis=SYNOPSIS
  else
    locale=C.UTF-8 page=quennet.ja.1 readme=README.ja.md heading="## オプション" synopsis=書式
  fi
  options=$(help_options $locale)
  [ "$(wc -l <<<"$options")" -ge 10 ] || fail "too few options in the $language help: [$options]"
  compare "$page's options" "$options" "$(page_options "$source/$page")"
  compare "$readme's options" "$options" "$(readme_options "$source/$readme" "$heading")"
  if command -v man >/dev/null; then
    usage=$(LC_ALL=$locale "$quennet" -x t 2>&1 | sed -n 's/^\t//p' | forms)
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=1000 man -l "$source/$page" 2>/dev/null |
      awk -v name="$synopsis" '/^[^ ]/ { inside = ($0 == name); next } inside && NF' | forms)
    compare "$page's synopsis" "$usage" "$shown"
  else
    echo "man is not installed: the synopses are not read"
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "the manual pages and the READMEs list the options of the table"
