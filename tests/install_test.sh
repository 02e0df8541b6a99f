#!/usr/bin/env bash
# `cmake --install` of the build below /usr/local, the default prefix, and
# below /usr, the Debian package's, each into a folder of the test's own by
# DESTDIR: zsh's completion goes in a folder of the fpath that zsh starts
# with (zsh -f, so that no start-up file of the caller's adds one), and zsh
# loads it from there.
#   install_test.sh CMAKE BUILD_FOLDER
set -uo pipefail
cmake=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/quennet-install.XXXXXX")
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! command -v zsh >/dev/null; then
  echo "zsh is not installed: where its completion goes is not checked"
  rm -rf "$work"
  exit 77
fi
fpath=$(zsh -f -c 'print -l $fpath')

for prefix in /usr/local /usr; do
  if [ "$prefix" = /usr ] && ! grep -qxF /usr/share/zsh/vendor-completions <<<"$fpath"; then
    echo "this zsh is not Debian's: the Debian package's prefix is not checked"
    continue
  fi
  root="$work/root${prefix//\//-}"
  DESTDIR="$root" "$cmake" --install "$build" --prefix "$prefix" >"$work/install.txt" 2>&1 ||
    { fail "cmake --install --prefix $prefix failed: $(cat "$work/install.txt")"; continue; }
  found=$(cd "$root" && find . -name _quennet | sed 's/^\.//')
  if [ "$(wc -l <<<"$found")" -ne 1 ] || [ -z "$found" ]; then
    fail "below $prefix, _quennet is installed as [${found//$'\n'/ }]"
    continue
  fi
  folder=$(dirname "$found")
  grep -qxF "$folder" <<<"$fpath" ||
    fail "below $prefix, _quennet is in $folder, which is not on zsh -f's fpath"
  zsh -f -c 'fpath=("$1"); autoload -U +X _quennet' zsh "$root$folder" ||
    fail "zsh cannot load $folder/_quennet"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failed; the folder is kept: $work"
  exit 1
fi
rm -rf "$work"
echo "cmake --install puts zsh's completion where zsh looks for it"
