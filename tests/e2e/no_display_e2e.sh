#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window program started where there is no display: one Russian line
# that says so and names vaz-console, status 1, nothing made on disk. With
# a platform asked for, it starts as usual.
# Usage: no_display_e2e.sh <vaz>
set -u
export LC_ALL=C.UTF-8
vaz=$1
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$vaz" \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "status $status, not 1"
[ ! -s "$work/out" ] || fail "standard output: $(cat "$work/out")"
[ "$(wc -l <"$work/err")" = 1 ] || fail "not one line: $(cat "$work/err")"
grep -q '^vaz: нет дисплея' "$work/err" || fail "no Russian line: $(cat "$work/err")"
grep -q 'vaz-console' "$work/err" || fail "vaz-console not named"
[ ! -e "$work/data" ] || fail "the data folder was made"

# -platform is Qt's own choice of window system: the window starts (and is
# ended here by the time-out, the first run's dialogs being open).
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  timeout 3 "$vaz" -platform offscreen >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 124 ] || fail "with -platform: status $status: $(cat "$work/err")"
! grep -q 'нет дисплея' "$work/err" || fail "with -platform: said no display"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "no display: ok"
