#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real window under a private X server: a question is taught and asked
# again with real key presses, the window is closed with Escape, and the
# chat log and the saved base are read back. A screenshot of the window is
# left at <screenshot>. It runs as on a GNOME desktop with the dark theme
# and a dark style sheet given on the command line, which the window must
# not take on.
#
# Nothing here waits a fixed time for the window. Text goes into the input
# field through the clipboard (typing Cyrillic makes xdotool remap a key
# for every letter, and a busy window reads some letters after the map has
# moved on), and each step is checked by selecting the field, which hands
# its text to the primary selection: the window has then handled every key
# sent before, and the field holds exactly what it should.
# Usage: window_e2e.sh <vaz> <vaz-console> <screenshot.png> <grab_window>
set -u
# xdotool types Cyrillic only under a UTF-8 locale; a bare machine may have
# none set. C.UTF-8 is always there.
export LC_ALL=C.UTF-8

vaz=$1
console=$2
screenshot=$3
grab=$4

for tool in Xvfb xdotool xclip; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed" >&2
    exit 77
  fi
done

source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
xvfb_pid=
vaz_pid=
cleanup() {
  [ -n "$vaz_pid" ] && kill "$vaz_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# await_end: waits up to ten seconds for vaz to end and sets status to its
# exit status; returns 1 while it still runs.
await_end() {
  local _
  for _ in $(seq 100); do
    kill -0 "$vaz_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$vaz_pid" 2>/dev/null && return 1
  wait "$vaz_pid"
  status=$?
  vaz_pid=
}

# A free display: the server picks the number and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" \
  2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
  exit 1
fi
export DISPLAY=:$(head -n1 "$work/display")

export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_CONFIG_HOME/vaz" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Not a first run (so no help page opens) and no start dialog.
printf '[Main]\r\nBaseFile=zodOrad.rb\r\nChatFile=varAzud.txt\r\nUserName=Tester\r\nSaveBase=1\r\nSaveChat=1\r\nContext=2\r\nViewStartDialog=1\r\nFinalUpdate=0\r\nAutoUpdatePeriod=0\r\n' \
  >"$XDG_CONFIG_HOME/vaz/vaz.INI"

dark_sheet=$(dirname "$0")/../fixtures/dark.qss
XDG_CURRENT_DESKTOP=GNOME GTK_THEME=Adwaita:dark \
  "$vaz" -stylesheet "$dark_sheet" >"$work/vaz.log" 2>&1 &
vaz_pid=$!

window=$(timeout 20 xdotool search --sync --onlyvisible --name '^vaz \(rir' |
  head -n1)
if [ -z "$window" ]; then
  echo "FAIL: the window did not appear: $(cat "$work/vaz.log")" >&2
  exit 1
fi
# A text no field will hold: while the primary selection still has it, the
# window has not yet handled the select-all.
sentinel="vaz-e2e-$$-none"

# Replaces the input field's text by $1 and waits until the field holds
# exactly that; retries a few times, re-focusing the window.
put_field() {
  local text=$1 got attempt
  for attempt in 1 2 3 4 5; do
    xdotool windowfocus --sync "$window" 2>/dev/null
    printf '%s' "$text" | xclip -selection clipboard
    printf '%s' "$sentinel" | xclip -selection primary
    xdotool key --clearmodifiers ctrl+a BackSpace ctrl+v ctrl+a
    got=$sentinel
    for _ in $(seq 300); do
      got=$(xclip -o -selection primary 2>/dev/null) || got=$sentinel
      [ "$got" != "$sentinel" ] && break
      sleep 0.05
    done
    [ "$got" = "$text" ] && return 0
    echo "retry $attempt: the field holds '$got' instead of '$text'" >&2
  done
  fail "could not put '$text' into the input field"
  return 1
}

say() {
  put_field "$1" && xdotool key --clearmodifiers Return
}
say 'как дела'
say 'отлично, спасибо'
say 'как дела'
# The last turn is done once the window has handled a later key: the field
# it emptied takes a marker, which is then cleared again.
put_field '.'
xdotool key --clearmodifiers ctrl+a BackSpace

# The view's ground in the window's last corner: the light grey it is
# drawn for, not the dark theme's.
corner=$("$grab" "$window" "$screenshot" -1 -1) || fail "no screenshot"
[ "$corner" = "#efefef" ] || fail "the window's ground is $corner, not #efefef"

xdotool key Escape
if ! await_end; then
  fail "vaz did not end after Escape"
else
  [ "$status" = 0 ] || fail "vaz ended with status $status"
fi

data=$XDG_DATA_HOME/vaz
log=$work/chat.utf8
if [ -f "$data/varAzud.txt" ]; then
  iconv -f CP1251 -t UTF-8 "$data/varAzud.txt" | tr -d '\r' >"$log"
  grep -qx 'Tester: Как дела.' "$log" || fail "chat log lacks the question"
  grep -qx 'Zur: Введите свой вариант ответа на этот вопрос' "$log" ||
    fail "chat log lacks the request for an answer"
  # The second time the taught answer comes back.
  [ "$(grep -c '^Zur: Отлично, спасибо.$' "$log")" = 1 ] ||
    fail "chat log lacks the taught answer"
  grep -q $'\r$' "$data/varAzud.txt" || fail "chat log lines lack CR LF"
else
  fail "no chat log"
fi

# The saved base, loaded by the console program, answers the same.
if [ -f "$data/zodOrad.rb" ]; then
  answer=$(printf 'как дела\n:quit\n' | "$console" 2>&1)
  echo "$answer" | grep -qx 'Zur: Отлично, спасибо.' ||
    fail "the saved base does not hold the taught record: $answer"
else
  fail "no base file"
fi

# --- Ctrl-C, a closed terminal and the system's stop keep what was taught ---

# Job control on, so that the background window keeps SIGINT as one started
# from a terminal has it.
set -m
# Questions with no word in common, each new to the base.
declare -A question=([TERM]='что нового' [INT]='куда идешь' [HUP]='какая погода')
declare -A reply=([TERM]='ничего' [INT]='домой' [HUP]='солнечно')
for sig in TERM INT HUP; do
  "$vaz" >"$work/vaz_$sig.log" 2>&1 &
  vaz_pid=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^vaz \(rir' |
    head -n1)
  if [ -z "$window" ]; then
    fail "SIG$sig: the window did not appear: $(cat "$work/vaz_$sig.log")"
    continue
  fi
  say "${question[$sig]}"
  say "${reply[$sig]}"
  put_field '.'
  xdotool key --clearmodifiers ctrl+a BackSpace
  kill -"$sig" "$vaz_pid"
  if ! await_end; then
    fail "vaz did not end after SIG$sig"
    continue
  fi
  expected=$((128 + $(kill -l "$sig")))
  [ "$status" = "$expected" ] || fail "vaz ended on SIG$sig with status $status"
  answer=$(printf '%s\n:quit\n' "${question[$sig]}" | "$console" 2>&1)
  echo "$answer" | grep -qx "Zur: ${reply[$sig]^}." ||
    fail "the answer taught before SIG$sig was lost: $answer"
  iconv -f CP1251 -t UTF-8 "$data/varAzud.txt" | tr -d '\r' |
    grep -qx "Tester: ${question[$sig]^}." ||
    fail "the chat log lacks the run stopped by SIG$sig"
done
set +m

[ -s "$work/vaz.log" ] && grep -v 'QStandardPaths' "$work/vaz.log" >&2
if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "window end to end: ok"
