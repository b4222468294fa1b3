#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vaz-console on a real terminal (tmux): the input line is edited in place
# (cursor keys, Cyrillic inserted mid-line) and earlier lines come back with
# the up arrow. Pipes are console_e2e.sh's. Usage: console_tty_e2e.sh <vaz-console>
set -u

console=$1
command -v tmux >/dev/null || { echo "tmux is missing"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
socket=$work/tmux.sock
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

screen() { tmux -S "$socket" capture-pane -p -t vaz; }

# wait_for <text> [count]: until the screen shows count (1) lines that are
# exactly text.
wait_for() {
  for _ in $(seq 100); do
    [ "$(screen | grep -cxF -- "$1")" -ge "${2:-1}" ] && return 0
    sleep 0.1
  done
  fail "the screen never showed \"$1\" ${2:-1} times"
  screen >&2
  return 1
}

keys() { tmux -S "$socket" send-keys -t vaz "$@"; }
type_text() { tmux -S "$socket" send-keys -t vaz -l "$1"; }

tmux -S "$socket" -f /dev/null new-session -d -x 120 -y 40 -s vaz \
  "env LANG=C.UTF-8 LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$work/config \
   XDG_DATA_HOME=$work/data '$console'; echo \"exit status \$?\"; sleep 60"

# The start dialog of a first run asks on a terminal.
wait_for "Введите своё имя [Незнамо кто]:" || exit 1
type_text "Тест"; keys Enter
wait_for "Отображать при старте? (д/н) [д]:" || exit 1
type_text "н"; keys Enter
wait_for "[Известно фраз и выражений: 0]" || exit 1

type_text "привет"; keys Enter
wait_for "Zur: Введите свой вариант ответа на этот вопрос" || exit 1
type_text "мир"; keys Enter
wait_for "Zur: Запомнил!" || exit 1

# "пивет", then to the start, one right, and "р" inserted: "привет".
type_text "пивет"; keys Home Right; type_text "р"; keys Enter
wait_for "Zur: Мир." || exit 1

# Two lines back in the history is "мир", said a second time.
keys Up Up Enter
wait_for "Тест: Мир." 2 || exit 1

keys C-d
wait_for "exit status 0" || exit 1
[ -f "$work/data/vaz/zodOrad.rb" ] || fail "no base saved at exit"

# Ctrl-C at the prompt: what was taught is saved, the program ends with
# 130, and the terminal is handed back in its usual mode.
tmux -S "$socket" kill-session -t vaz
tmux -S "$socket" -f /dev/null new-session -d -x 120 -y 40 -s vaz \
  "env LANG=C.UTF-8 LC_ALL=C.UTF-8 XDG_CONFIG_HOME=$work/config \
   XDG_DATA_HOME=$work/data '$console'; echo \"exit status \$?\"; \
   stty -a | grep -o -- '-\\?icanon' | sed 's/^/mode /'; sleep 60"
wait_for "[Известно фраз и выражений: 1]" || exit 1
type_text "пока"; keys Enter
wait_for "Zur: Введите свой вариант ответа на этот вопрос" || exit 1
type_text "до завтра"; keys Enter
wait_for "Zur: Запомнил!" || exit 1
keys C-c
wait_for "exit status 130" || exit 1
wait_for "mode icanon" || exit 1
count=$(printf 'пока\n' | env XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" "$console" 2>&1 | grep -c '^Zur: До завтра.$')
[ "$count" = 1 ] || fail "the answer taught before Ctrl-C was lost"

exit $((failures > 0))
