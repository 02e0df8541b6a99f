#!/usr/bin/env bash
# quennet.exe in a real Wine console, inside tmux, which is the only way Wine
# gives a program a console: in code page 1252 a Japanese name must show as
# itself on the screen (the console is written in UTF-16), a long run shows
# its progress line on the console and erases it at the end (and none while
# standard output is a pipe), a run on the console keeps its record in
# %LOCALAPPDATA% and says where, Ctrl+C stops the renames cleanly, even while
# the record waits on a reader, and quennet ends without waiting for Enter:
# the console is the terminal of the shell that started it.
# Nothing of the user's takes part: the tmux server is the test's own, on a
# socket in its folder, with a configuration of its own, and each console is
# handed the test's Wine prefix and locale by name. A server the user has
# running would start the consoles with its own environment, and Wine would
# use ~/.wine in a locale of the user's. Wine's menu builder, which writes
# the user's application menus when a prefix is made, is left out. At the
# end, on a failure too, the server and the prefix's wineserver are ended.
#   wine_console_test.sh WINE QUENNET_EXE WORK_FOLDER
set -euo pipefail
wine=$1
exe=$2
work=$3
session=console
wineserver=$(dirname "$wine")/wineserver
if [ ! -x "$wineserver" ]; then
  wineserver=$(command -v wineserver) || {
    echo "FAIL: no wineserver beside $wine or on PATH"
    exit 1
  }
fi
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d \
  LANG=en_US.UTF-8 LC_ALL=en_US.UTF-8
# The server outlives each console, so that the next one never meets it
# on its way out.
tmux() { command tmux -S "$work/tmux" -f "$work/tmux.conf" "$@"; }
stop_wineserver() {
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
}
# A run killed before its end may have left its servers behind.
tmux kill-server 2>/dev/null || true
stop_wineserver
rm -rf "$work"
mkdir -p "$work"
echo 'set -g exit-empty off' >"$work/tmux.conf"
finish() {
  tmux kill-server 2>/dev/null || true
  stop_wineserver
}
trap finish EXIT
trap 'exit 1' INT TERM HUP
"$wine" "$exe" --version >/dev/null 2>&1  # makes the prefix outside the console

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  tmux capture-pane -p -t "$session" || true
  exit 1
}

# Starts SCRIPT in a fresh console, with the test's environment. Ctrl+C
# reaches the whole console; bash goes on after a command that exits on it,
# as quennet.exe does, where sh would end with it.
new_console() {
  tmux kill-session -t "$session" 2>/dev/null || true
  tmux new-session -d -s "$session" -x 200 -y 50 \
    env WINEPREFIX="$WINEPREFIX" WINEDEBUG="$WINEDEBUG" WINEDLLOVERRIDES="$WINEDLLOVERRIDES" \
    LANG="$LANG" LC_ALL="$LC_ALL" "$BASH" -c "$1"
}

# Runs COMMAND in a fresh console; waits until it is done.
run_in_console() {
  new_console "$1; echo QUENNET-EXIT=\$?; sleep 600"
}

wait_done() {
  for _ in $(seq 1 1200); do
    screen=$(tmux capture-pane -p -t "$session")
    if grep -q 'QUENNET-EXIT=' <<<"$screen"; then return 0; fi
    grep -q "Press Enter" <<<"$screen" && fail "it asks for Enter in a console it shares"
    sleep 0.1
  done
  fail "the run did not end"
}

windows_path() { echo "Z:${1//\//\\}"; }

# Japanese names in code page 1252, on the console.
mkdir -p "$work/names/日本ＡＢ" "$work/names/x/ＣＤ"
run_in_console "'$wine' '$exe' '$(windows_path "$work/names")'"
wait_done
screen=$(tmux capture-pane -p -t "$session")
grep -qF "$(windows_path "$work/names")\\日本ＡＢ $(windows_path "$work/names")\\日本AB" <<<"$screen" ||
  fail "the Japanese name does not show as itself"
grep -qxF "2 folder(s) changed." <<<"$screen" || fail "no English closing line"
grep -qxF "QUENNET-EXIT=0" <<<"$screen" || fail "status is not 0"
# Nothing keeps a console's lines: the run keeps its record in the user's
# local application data, says where, and the record takes the run back.
kept=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/quennet/*.txt' | head -n 1)
[ -n "$kept" ] || fail "no record was kept in %LOCALAPPDATA%\\quennet"
# Started by its path, the hint names quennet by that path, quoted.
grep -q "record kept in .*quennet.*(to take the run back: \".*quennet.exe\" --undo " <<<"$(tr -d '\n' <<<"$screen")" ||
  fail "the last line does not say where the record is"
"$wine" "$exe" --undo "$(windows_path "$kept")" >/dev/null 2>&1 ||
  fail "the kept record did not take the run back"
[ -d "$work/names/日本ＡＢ" ] && [ -d "$work/names/x/ＣＤ" ] || fail "the undo left the tree renamed"

# A long run: the progress line appears, and is gone when the run is done.
# 15,000 leaves outlast the half second before the first draw even on many
# fast processors, where 1,500 did not.
python3 - "$work/big" <<'PY'
import os, sys
for i in range(15000):
    os.makedirs(os.path.join(sys.argv[1], "p%d" % (i % 30), "ＬＥＡＦ%d" % i))
PY
run_in_console "'$wine' '$exe' '$(windows_path "$work/big")' > '$work/out.txt'"
seen=""
for _ in $(seq 1 1200); do
  screen=$(tmux capture-pane -p -t "$session")
  if grep -qE '^(walking: [0-9]+ folders, [0-9]+ leaves|renaming: [0-9]+ / 15000)' <<<"$screen"; then
    seen=yes
  fi
  if grep -q 'QUENNET-EXIT=' <<<"$screen"; then break; fi
  sleep 0.05
done
[ -n "$seen" ] || fail "no progress line was seen"
screen=$(tmux capture-pane -p -t "$session")
grep -qE 'walking|renaming' <<<"$screen" && fail "the progress line was not erased"
grep -qxF "QUENNET-EXIT=0" <<<"$screen" || fail "status is not 0"
[ "$(tail -n 1 "$work/out.txt" | tr -d '\r')" = "15000 folder(s) changed." ] || fail "the record is wrong"
[ "$(wc -l <"$work/out.txt")" -eq 15001 ] || fail "the record has not 15001 lines"
# Ctrl+C in the console during the renames: they stop after those in flight,
# every rename has its line, and the status is STATUS_CONTROL_C_EXIT, of which
# a Linux shell sees the low byte, 58.
rm -rf "$work/big"
python3 - "$work/big" <<'PY'
import os, sys
for i in range(30000):
    os.makedirs(os.path.join(sys.argv[1], "p%d" % (i % 30), "ＬＥＡＦ%d" % i))
PY
run_in_console "'$wine' '$exe' '$(windows_path "$work/big")' > '$work/out.txt'"
for _ in $(seq 1 1200); do
  if tmux capture-pane -p -t "$session" | grep -qE '^renaming: '; then break; fi
  sleep 0.05
done
tmux send-keys -t "$session" C-c
wait_done
screen=$(tmux capture-pane -p -t "$session")
grep -qxF "interrupted" <<<"$screen" || fail "no line says the run was interrupted"
grep -qxF "QUENNET-EXIT=58" <<<"$screen" || fail "the status is not STATUS_CONTROL_C_EXIT"
renamed=$(find "$work/big" -name 'LEAF*' | wc -l)
[ "$renamed" -gt 0 ] && [ "$renamed" -lt 30000 ] || fail "$renamed renamed: not stopped in the renames"
[ "$(tail -n 1 "$work/out.txt" | tr -d '\r')" = "$renamed folder(s) changed." ] ||
  fail "the count does not tell the $renamed renames made"
[ "$(wc -l <"$work/out.txt")" -eq $((renamed + 1)) ] || fail "not every rename has its line"

# A record nobody reads: the run waits in its write until Ctrl+C ends the
# wait, within a second or so, with STATUS_CONTROL_C_EXIT. The reader ignores
# the interrupt and outlives the run.
rm -rf "$work/big"
python3 - "$work/big" <<'PY'
import os, sys
for i in range(30000):
    os.makedirs(os.path.join(sys.argv[1], "p%d" % (i % 30), "ＬＥＡＦ%d" % i))
PY
new_console "( '$wine' '$exe' '$(windows_path "$work/big")'; echo QUENNET-EXIT=\$? >&2 ) | (trap '' INT; sleep 20); sleep 600"
# Standard output is a pipe, so no progress line: the renames show on disk.
for _ in $(seq 1 1200); do
  if find "$work/big" -name 'LEAF*' -print -quit | grep -q .; then break; fi
  sleep 0.05
done
sleep 1  # the pipe is full by now
tmux capture-pane -p -t "$session" | grep -qE '^(walking|renaming): ' &&
  fail "a progress line shows while standard output is a pipe"
tmux send-keys -t "$session" C-c
for _ in $(seq 1 30); do
  if tmux capture-pane -p -t "$session" | grep -q 'QUENNET-EXIT='; then break; fi
  sleep 0.1
done
tmux capture-pane -p -t "$session" | grep -q 'QUENNET-EXIT=58' ||
  fail "Ctrl+C did not end a write that nobody reads within three seconds"

echo "the console shows names, progress and interrupts as it should"
