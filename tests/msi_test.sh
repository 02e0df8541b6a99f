#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the test's own in a
# temporary folder: installed with msiexec /qn, it puts the exe, the licence
# and both READMEs in Program Files\quennet, that folder on the PATH that cmd
# finds quennet by, and the four keys of Explorer's entries, whose labels load
# in Japanese or English as the user interface is; each entry's command, run
# on a folder as Explorer runs it, previews or folds the leaves below it, on
# the background of a drive's root too; its uninstall entry names the folder
# and the exe's icon; another build of the same version, a product of its
# own, replaces it, and so does a newer package; and the uninstall leaves no
# file, key or PATH entry behind. Wine has no Explorer that shows the
# entries, so explorer_entry.exe reads and runs them.
#   msi_test.sh WINE QUENNET_EXE MSI VERSION REBUILT_MSI NEWER_MSI NEWER_VERSION
#     EXPLORER_ENTRY_EXE
set -uo pipefail
wine=$1
exe=$2
msi=$3
version=$4
rebuilt_msi=$5
newer_msi=$6
newer_version=$7
entry=$8
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-msi.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
# Whatever way the test ends, the prefix's own server ends with it.
trap '"$wineserver" -k 2>/dev/null' EXIT

fail() {
  echo "FAIL: $*"
  echo "the folder is kept: $work"
  exit 1
}

windows_path() { echo "Z:${1//\//\\}"; }
# A value as `reg query` shows it, "" where there is none: "    MUIVerb
# REG_SZ    @C:\…". NAME "" is the key's default value.
reg_value() {
  local key=$1 name=$2
  local args=(/v "$name")
  [ -z "$name" ] && args=(/ve)
  "$wine" reg query "$key" "${args[@]}" 2>/dev/null | tr -d '\r' |
    sed -n 's/^    [^ ].*    REG_[A-Z_]*    //p'
}
system_path() { reg_value 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' PATH; }
# The uninstall keys of the products named quennet, one a line; each key's
# last part is its product code.
products() {
  "$wine" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s | tr -d '\r' |
    awk '/^HKEY/ { key = $0 } /^    DisplayName    REG_SZ    quennet$/ { print key }'
}
# only_product WHEN: product is then the uninstall key of the one product
# named quennet; where there is not one, a failure names WHEN and those there.
only_product() {
  product=$(products)
  [ -n "$product" ] && [ "$(wc -l <<<"$product")" -eq 1 ] ||
    fail "$1, the products named quennet are [${product//$'\n'/ }]"
}
# What the machine holds that an install may change: its registry below
# HKLM\Software, in UTF-8, and the files of drive C. Left out: the network
# cards, which Wine itself writes there once a program first asks for them,
# whenever that is.
machine_state() {
  "$wine" reg export 'HKLM\Software' "$work/software.reg" /y >/dev/null 2>&1 ||
    fail "reg export HKLM\\Software failed"
  iconv -f UTF-16 -t UTF-8 "$work/software.reg" | tr -d '\r' |
    awk '/^\[/ { cards = index($0, "\\CurrentVersion\\NetworkCards") > 0 } !cards'
  (cd "$WINEPREFIX/drive_c" && find . -type f | sort)
}
installed="$WINEPREFIX/drive_c/Program Files/quennet"
classes='HKLM\Software\Classes\Directory'
entries=(shell/quennet.fold shell/quennet.preview Background/shell/quennet.fold
  Background/shell/quennet.preview)

"$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot could not make the prefix"
path_before=$(system_path)
[ -n "$path_before" ] || fail "no system PATH in a new prefix"
machine_state >"$work/before.txt"

# Installed.
"$wine" msiexec /i "$(windows_path "$msi")" /qn || fail "msiexec /i failed: status $?"
for file in quennet.exe LICENSE README.md README.ja.md; do
  [ -f "$installed/$file" ] || fail "Program Files\\quennet\\$file is not there"
done
cmp -s "$installed/quennet.exe" "$exe" || fail "the installed exe is not the one built"

# The uninstall entry: the folder installed to, and the exe's icon, of
# which the installer keeps a copy. Windows names the copy in the entry's
# DisplayIcon; Wine only in the product's ProductIcon.
only_product "after the install"
first_product=$product
[ "$(reg_value "$product" InstallLocation)" = 'C:\Program Files\quennet\' ] ||
  fail "the uninstall entry's InstallLocation is [$(reg_value "$product" InstallLocation)]"
icon=$(reg_value "$product" DisplayIcon)
[ -n "$icon" ] || icon=$("$wine" reg query 'HKLM\Software\Classes\Installer\Products' /s |
  tr -d '\r' | sed -n 's/^    ProductIcon    REG_SZ    //p' | grep -F "${product##*\\}")
icon_copy="$WINEPREFIX/drive_c/$(tr '\\' / <<<"${icon#[Cc]:\\}")"
[[ $icon == [Cc]:\\* ]] && cmp -s "$icon_copy" "$exe" ||
  fail "the uninstall entry's icon is [$icon], not a copy of the exe"

for key in "${entries[@]}"; do
  key="$classes\\${key//\//\\}"
  n=
  label=100
  if [[ $key == *preview ]]; then
    n='-n '
    label=101
  fi
  [ "$(reg_value "$key\\command" '')" = "\"C:\\Program Files\\quennet\\quennet.exe\" $n\"%V" ] ||
    fail "$key\\command holds [$(reg_value "$key\\command" '')]"
  [ "$(reg_value "$key" MUIVerb)" = "@C:\\Program Files\\quennet\\quennet.exe,-$label" ] ||
    fail "$key's MUIVerb is [$(reg_value "$key" MUIVerb)]"
done

# The labels, as Explorer loads them: Wine's user interface speaks the
# language of the host's locale.
label() { "$wine" "$entry" label "$1" | tr -d '\r'; }
[ "$(label 'Directory\shell\quennet.fold')" = "Fold full-width names with quennet" ] ||
  fail "the English label is [$(label 'Directory\shell\quennet.fold')]"
[ "$(LANG=de_DE.UTF-8 LC_ALL= label 'Directory\Background\shell\quennet.preview')" = \
  "Preview with quennet (renames nothing)" ] || fail "no English label where German is asked for"
if locale -a | grep -qix 'ja_JP.utf-\?8'; then
  [ "$(LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 label 'Directory\shell\quennet.fold')" = \
    "quennet で全角を半角に直す" ] || fail "no Japanese label where the user interface is Japanese"
  [ "$(LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 label 'Directory\Background\shell\quennet.preview')" = \
    "quennet で確かめる (変更しない)" ] || fail "no Japanese label for the preview"
else
  echo "missing locale ja_JP.UTF-8 (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8): the Japanese labels are not checked"
fi

# On the PATH, found by a new cmd.
found=$("$wine" cmd /c quennet --version | tr -d '\r')
[ "$found" = "quennet $version" ] || fail "cmd /c quennet --version printed [$found]"

# Each entry's command, run on a folder as Explorer runs it: prints what it
# printed on standard output, and ends with its status.
run_entry() {
  "$wine" "$entry" run "$1" "$2" >"$work/out.txt" 2>"$work/err.txt"
  local status=$?
  tr -d '\r' <"$work/out.txt"
  return $status
}
# The folders, one a user, where runs keep their records: %LOCALAPPDATA%\quennet.
kept_folders() { compgen -G "$WINEPREFIX/drive_c/users/*/AppData/Local/quennet"; }
# What a failed run left to tell by, for FOLDER: the run's standard error
# (Wine's own lines left out), the folders there, and the records kept.
what_ran() {
  echo "; standard error [$(tr -d '\r' <"$work/err.txt" | grep -v '^wine: ')]"
  echo "; the folders [$(cd "$1" && find . -mindepth 1 | sort | tr '\n' ' ')]"
  echo "; the kept records [$(kept_folders | while read -r kept; do ls "$kept"; done | tr '\n' ' ')]"
}
mkdir -p "$work/tree/a b/Ｘ/ＡＢ" "$work/drive/Ｙ/ＣＤ"
out=$(run_entry 'Directory\shell\quennet.preview' "$(windows_path "$work/tree/a b")") ||
  fail "the preview's status is not 0: [$out]$(what_ran "$work/tree")"
[ "$(tail -n 1 <<<"$out")" = "1 folder(s) would be changed." ] || fail "the preview printed [$out]"
[ -d "$work/tree/a b/Ｘ/ＡＢ" ] || fail "the preview renamed"
out=$(run_entry 'Directory\shell\quennet.fold' "$(windows_path "$work/tree/a b")") ||
  fail "the fold's status is not 0: [$out]$(what_ran "$work/tree")"
[ "$(tail -n 1 <<<"$out")" = "1 folder(s) changed." ] && [ -d "$work/tree/a b/Ｘ/AB" ] ||
  fail "the fold did not rename: [$out]$(what_ran "$work/tree")"
# The background of a drive's root: %V is Q:\, whose backslash would
# escape a closing quote.
ln -s "$work/drive" "$WINEPREFIX/dosdevices/q:"
out=$(run_entry 'Directory\Background\shell\quennet.fold' 'Q:\') ||
  fail "the fold of Q:\\ has a status that is not 0: [$out]$(what_ran "$work/drive")"
[ "$(tail -n 1 <<<"$out")" = "1 folder(s) changed." ] && [ -d "$work/drive/Ｙ/CD" ] ||
  fail "the fold of a drive's root did not rename: [$out]$(what_ran "$work/drive")"
rm "$WINEPREFIX/dosdevices/q:"
# Every run that renames keeps its record in %LOCALAPPDATA%\quennet, which
# an uninstall leaves, as the user's: these runs' own go before the machine
# is compared with what it was.
mapfile -t kept < <(kept_folders)
[ "${#kept[@]}" -gt 0 ] || fail "the folds kept no record in %LOCALAPPDATA%\quennet"
rm -r "${kept[@]}"

# replaced_by WHAT VERSION: the package WHAT replaced the one installed
# before it: one product, of VERSION, a product code of its own, the exe
# there, the folder on the PATH once and the entries there.
replaced_by() {
  only_product "after $1"
  [ "$product" != "$last_product" ] || fail "$1 has the product code of the one before it"
  [ "$(reg_value "$product" DisplayVersion)" = "$2" ] ||
    fail "after $1 the version is [$(reg_value "$product" DisplayVersion)], not $2"
  cmp -s "$installed/quennet.exe" "$exe" || fail "after $1 the exe is not the one built"
  [ "$(system_path | tr ';' '\n' | grep -cxF 'C:\Program Files\quennet\')" -eq 1 ] ||
    fail "after $1 the PATH is [$(system_path)]"
  [ -n "$(reg_value "$classes\\shell\\quennet.fold\\command" '')" ] ||
    fail "after $1 no entries are there"
  last_product=$product
}
last_product=$first_product

# Another build of the same version, a product of its own, replaces this
# one as a newer version does, rather than installing beside it.
"$wine" msiexec /i "$(windows_path "$rebuilt_msi")" /qn ||
  fail "another build of $version failed: status $?"
replaced_by "another build of $version" "$version"

# So does a newer package.
"$wine" msiexec /i "$(windows_path "$newer_msi")" /qn || fail "the newer package failed: status $?"
replaced_by "the newer package" "$newer_version"

# Uninstalled: as before the install, but for the installer's own empty
# keys of its bookkeeping.
"$wine" msiexec /x "$(windows_path "$newer_msi")" /qn || fail "msiexec /x failed: status $?"
[ "$(system_path)" = "$path_before" ] || fail "the PATH is [$(system_path)], not [$path_before]"
[ ! -e "$installed" ] || fail "Program Files\\quennet is still there"
machine_state >"$work/after.txt"
grep -i quennet "$work/after.txt" && fail "the machine still names quennet"
left=$(diff "$work/before.txt" "$work/after.txt" | grep '^[<>]' |
  grep -vE '^> (|\[HKEY_LOCAL_MACHINE\\Software\\(Classes\\Installer|Microsoft\\Windows\\CurrentVersion\\Installer)(\\[^]]*)?\])$')
[ -z "$left" ] || fail "the uninstall left [$left]"
"$wine" cmd /c quennet --version >/dev/null 2>&1 && fail "cmd still finds quennet"

"$wineserver" -k 2>/dev/null
"$wineserver" -w 2>/dev/null
rm -rf "$work"
echo "the installer installs, localizes, runs, is replaced and uninstalls as it should"
