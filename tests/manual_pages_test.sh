#!/usr/bin/env bash
# Each manual page formats without a single groff warning, at the width man
# uses off a terminal, in a UTF-8 locale of the test's own, whatever the
# caller's.
#   manual_pages_test.sh PAGE...
set -uo pipefail
status=0
for page in "$@"; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page:"
    echo "$warnings"
    status=1
  fi
done
exit $status
