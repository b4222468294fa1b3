#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vaz-console on a pseudo-terminal (script(1)) in locales other than UTF-8:
# C and POSIX with LANG unset (a fresh system, an ssh session) are taken as
# UTF-8; KOI8-R and CP1251 terminals get their own bytes both ways; a byte
# that cannot be decoded becomes "?". Usage: console_locale_e2e.sh <vaz-console>
set -u

console=$1
command -v script >/dev/null || { echo "script(1) is missing"; exit 77; }
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

# Locales of other character sets, made in a folder of our own; a case whose
# locale cannot be made is skipped.
locales=$work/locales
mkdir -p "$locales"
for charset in KOI8-R CP1251; do
  localedef -i ru_RU -f "$charset" "$locales/ru_RU.$charset" 2>/dev/null ||
    echo "no ru_RU.$charset locale: its case is skipped"
done

# run_case <name> <charset> <env...>: types $work/<name>.in (UTF-8, turned
# into charset) and leaves the terminal's text, back in UTF-8, in
# $work/<name>.out.
run_case() {
  local name=$1 charset=$2
  shift 2
  rm -rf "$work/home"
  mkdir -p "$work/home"
  iconv -f UTF-8 -t "$charset" "$work/$name.in" > "$work/$name.typed"
  [ -f "$work/$name.raw" ] && cat "$work/$name.raw" >> "$work/$name.typed"
  printf ':quit\n' >> "$work/$name.typed"
  env -i PATH="$PATH" HOME="$work/home" TERM=xterm LOCPATH="$locales" \
    XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" "$@" \
    timeout 20 script -qec "$console" /dev/null \
    < "$work/$name.typed" > "$work/$name.terminal" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || fail "$name: exit status $status"
  iconv -f "$charset" -t UTF-8 -c "$work/$name.terminal" | tr -d '\r' > "$work/$name.out"
}

# expect <name> <line>: the terminal showed exactly this line.
expect() {
  grep -qxF -- "$2" "$work/$1.out" || { fail "$1: no line \"$2\""; cat "$work/$1.out" >&2; }
}

# The first run's start dialog, a phrase taught, then asked again.
dialogue() {
  printf '%s\nн\nпривет мир\nхорошо\nпривет мир\n' "$1"
}

dialogue "Тест" > "$work/c.in"
printf 'при\xffвет\n' > "$work/c.raw"
run_case c UTF-8 LC_ALL=C
expect c "Тест: Привет мир."
expect c "Zur: Введите свой вариант ответа на этот вопрос"
expect c "Zur: Хорошо."
expect c "Тест: При?вет."

# An ASCII user name: the Cyrillic typed after it is kept all the same.
dialogue "vasya" > "$work/posix.in"
run_case posix UTF-8 LC_ALL=POSIX
expect posix "vasya: Привет мир."
expect posix "Zur: Хорошо."
grep -q "Молчу" "$work/posix.out" && fail "posix: the Cyrillic input was dropped"

if [ -d "$locales/ru_RU.KOI8-R" ]; then
  dialogue "Тест" > "$work/koi8.in"
  run_case koi8 KOI8-R LANG=ru_RU.KOI8-R
  expect koi8 "Введите своё имя [Незнамо кто]: Тест"
  expect koi8 "Тест: Привет мир."
  expect koi8 "Zur: Хорошо."
fi

if [ -d "$locales/ru_RU.CP1251" ]; then
  dialogue "Тест" > "$work/cp1251.in"
  # 0x98 is the one byte that Windows-1251 leaves undefined.
  printf 'a\x98b\n' > "$work/cp1251.raw"
  run_case cp1251 CP1251 LANG=ru_RU.CP1251
  expect cp1251 "Тест: Привет мир."
  expect cp1251 "Zur: Хорошо."
  expect cp1251 "Тест: A?b."
fi

exit $((failures > 0))
