#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end runs of vaz-console on a fresh profile and data folder: a
# question taught in one run is answered in the next, and the chat log holds
# both runs in Windows-1251 with CR LF. Usage: console_e2e.sh <vaz-console>
set -u

console=$1
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
data=$XDG_DATA_HOME/vaz

# expect_same <what> <expected file> <actual file>
expect_same() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 differs"
    diff <(cat -A "$2") <(cat -A "$3") >&2
  fi
}

# expect_status <what> <expected> <actual>
expect_status() {
  [ "$2" = "$3" ] || fail "$1: exit status $3, expected $2"
}

# --- a question taught in the first run is answered in the second ---

printf 'Как дела?\nхорошо\n:quit\nэто уже не читается\n' |
  "$console" >"$work/out1" 2>"$work/err1"
expect_status "first run" 0 $?
cat >"$work/want1" <<'LINES'
[Загрузка базы знаний...]
[Ошибка при чтении базы знаний (zodOrad.rb)]
[Известно фраз и выражений: 0]
Незнамо кто: Как дела?
Zur: Введите свой вариант ответа на этот вопрос
Незнамо кто: Хорошо.
Zur: Запомнил!
LINES
expect_same "first run's output" "$work/want1" "$work/out1"
[ -s "$work/err1" ] && fail "first run wrote to stderr: $(cat "$work/err1")"
[ -f "$XDG_CONFIG_HOME/vaz/vaz.INI" ] || fail "no profile after the first run"
[ -f "$data/zodOrad.rb" ] || fail "no base file after the first run"

printf 'как дела?\n' | "$console" >"$work/out2" 2>"$work/err2"
expect_status "second run" 0 $?
cat >"$work/want2" <<'LINES'
[Загрузка базы знаний...]
[База знаний загружена (zodOrad.rb)]
[Известно фраз и выражений: 1]
Незнамо кто: Как дела?
Zur: Хорошо.
LINES
expect_same "second run's output" "$work/want2" "$work/out2"

cat "$work/want1" "$work/want2" | sed 's/$/\r/' |
  iconv -f UTF-8 -t CP1251 >"$work/want_log"
expect_same "chat log" "$work/want_log" "$data/varAzud.txt"

# --- the pad, and a bad cell that is reported without ending the run ---

printf ':toggle 3 4\n:toggle 20 28\n:toggle 21 0\n:toggle 1\n:pad\n:clear\n:pad\n' |
  "$console" >"$work/out3" 2>"$work/err3"
expect_status "pad run" 0 $?
{
  sed -n 4,32p "$work/out3" | grep -c '^[.#]\{21\}$'
  sed -n 8p "$work/out3"
  sed -n 32p "$work/out3"
  sed -n 33,61p "$work/out3" | grep -c '^\.\{21\}$'
} >"$work/pad"
printf '29\n...#.................\n....................#\n29\n' >"$work/want_pad"
expect_same "pad" "$work/want_pad" "$work/pad"
[ "$(grep -c toggle "$work/err3")" = 2 ] || fail "bad :toggle not reported twice"

# --- a reply with _CLOSE_ ends the run; nothing after it is read ---

printf 'пока\nдо встречи _CLOSE_\nпока\nнечто\n' |
  "$console" >"$work/out4" 2>"$work/err4"
expect_status "close run" 0 $?
tail -n 3 "$work/out4" >"$work/tail4"
printf 'Незнамо кто: Пока.\nZur: До встречи \n[Закрытие через 3 секунды...]\n' \
  >"$work/want4"
expect_same "close run's end" "$work/want4" "$work/tail4"
grep -q 'Нечто' "$work/out4" && fail "input after _CLOSE_ was read"

# --- a base that cannot be written: :save goes on, the exit fails ---

printf 'x' >"$work/plain"
printf '[Main]\nBaseFile=%s/plain/zodOrad.rb\nSaveBase=1\n' "$work" \
  >"$XDG_CONFIG_HOME/vaz/vaz.INI"
printf 'привет\nздравствуй\n:save\nпривет\n' |
  "$console" >"$work/out5" 2>"$work/err5"
expect_status "unwritable base" 1 $?
grep -q '^\[Сохранение базы знаний...\]$' "$work/out5" ||
  fail ":save line missing"
grep -q '^Zur: Здравствуй.$' "$work/out5" || fail "run did not go on after :save"
[ "$(grep -c 'plain/zodOrad.rb' "$work/err5")" = 2 ] ||
  fail ":save and exit failures not both on stderr: $(cat "$work/err5")"

# --- :forget and :unforget: the base comes back byte for byte ---

printf '[Main]\nBaseFile=forget.rb\nSaveBase=1\nViewStartDialog=1\n' \
  >"$XDG_CONFIG_HOME/vaz/vaz.INI"
printf 'привет\nздравствуй|привет\nпока\nпока\n' | "$console" >/dev/null 2>&1
cp "$data/forget.rb" "$work/taught.rb"
# The same turns, once without and once with a forget and its undo.
printf 'привет\n' | "$console" >/dev/null 2>&1
cp "$data/forget.rb" "$work/plain.rb"
cp "$work/taught.rb" "$data/forget.rb"
printf 'привет\n:forget\n:forget\n:unforget\n:unforget\n' |
  "$console" >"$work/out6" 2>"$work/err6"
expect_status "forget run" 0 $?
expect_same "base after forget and unforget" "$work/plain.rb" "$data/forget.rb"
cat >"$work/want6" <<'LINES'
[Забыт ответ «Здравствуй.» на фразу «привет»]
[Нечего забывать]
[Возвращено забытое: ответ «Здравствуй.» на фразу «привет»]
[Нечего возвращать]
LINES
sed -n 6,9p "$work/out6" >"$work/tail6"
expect_same "forget run's lines" "$work/want6" "$work/tail6"
# A record's only answer: the record goes and its phrase is refused.
printf 'пока\n:forget\n' | "$console" >/dev/null 2>&1
printf '%s\r\n' '|пока' | iconv -f UTF-8 -t CP1251 >"$work/want_refused"
expect_same "refused list" "$work/want_refused" "$data/forget.rb.refused"
printf 'пока\n' | "$console" >"$work/out7" 2>&1
grep -q '^Zur: Введите свой вариант ответа на этот вопрос$' "$work/out7" ||
  fail "a forgotten record still answers"
# --- a save keeps the base as loaded; :restore puts it back ---

rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
printf 'первый?\nда\n' | "$console" >/dev/null 2>&1
printf 'второй?\nнет\n:save\n:restore\nвторой?\n:restore 7\n:restore x\n' |
  "$console" >"$work/out_restore" 2>"$work/err_restore"
expect_status "restore run" 0 $?
cat >"$work/want_restore" <<'LINES'
[Восстановлена резервная копия базы знаний (zodOrad.rb.1)]
[Загрузка базы знаний...]
[База знаний загружена (zodOrad.rb)]
[Известно фраз и выражений: 1]
Незнамо кто: Второй?
Zur: Введите свой вариант ответа на этот вопрос
[Нет резервной копии базы знаний (zodOrad.rb.7)]
LINES
tail -n 7 "$work/out_restore" >"$work/got_restore"
expect_same ":restore" "$work/want_restore" "$work/got_restore"
grep -q ':restore \[N\]' "$work/err_restore" || fail ":restore x not refused"

# --- Ctrl-C, a closed terminal and the system's stop keep what was taught ---

# Job control on, so that a background run keeps SIGINT as a run in a
# terminal has it.
set -m
for sig in INT TERM HUP; do
  rm -rf "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
  fifo=$work/in_$sig
  mkfifo "$fifo"
  "$console" <"$fifo" >"$work/sig_out" 2>"$work/sig_err" &
  pid=$!
  exec 7>"$fifo"
  printf 'Сигнал?\nне теряется\n' >&7
  # The signal must come once the lesson is taken: one that comes before
  # the console has set up its handling ends it as the system's default
  # would, with the same status and nothing saved. A loaded machine running
  # the sanitizer build can take many seconds to get there.
  for _ in $(seq 600); do
    grep -q 'Запомнил' "$work/sig_out" && break
    sleep 0.1
  done
  grep -q 'Запомнил' "$work/sig_out" || fail "SIG$sig: the lesson was never taken"
  kill -"$sig" "$pid"
  wait "$pid"
  status=$?
  exec 7>&-
  expect_status "SIG$sig" "$((128 + $(kill -l "$sig")))" "$status"
  [ -s "$work/sig_err" ] && fail "SIG$sig: stderr: $(cat "$work/sig_err")"
  grep -q '^UserName=' "$XDG_CONFIG_HOME/vaz/vaz.INI" 2>/dev/null ||
    fail "SIG$sig: no profile"
  iconv -f CP1251 -t UTF-8 "$data/varAzud.txt" 2>/dev/null |
    grep -q '^Незнамо кто: Сигнал?' || fail "SIG$sig: no chat log"
  printf 'сигнал?\n' | "$console" >"$work/sig_next" 2>&1
  grep -q '^Zur: Не теряется.$' "$work/sig_next" ||
    fail "SIG$sig: the taught answer was lost: $(cat "$work/sig_next")"
done
set +m

# --- arguments ---

"$console" --help >"$work/help" 2>&1
expect_status "--help" 0 $?
grep -q ':toggle' "$work/help" || fail "--help shows no commands"
"$console" --version >"$work/version" 2>&1
expect_status "--version" 0 $?
grep -q '^vaz-console [0-9]' "$work/version" || fail "--version: $(cat "$work/version")"
"$console" --bogus </dev/null >"$work/bogus_out" 2>"$work/bogus_err"
expect_status "unknown argument" 2 $?
[ -s "$work/bogus_out" ] && fail "unknown argument wrote to stdout"
grep -q 'vaz-console' "$work/bogus_err" || fail "no usage for an unknown argument"

# --- word forms: off, another form of a taught word is taught anew; :forms
# turns the option on, and the profile keeps it for the next run ---

export XDG_CONFIG_HOME=$work/forms/config XDG_DATA_HOME=$work/forms/data
printf 'Как дела?\nХорошо\n' | "$console" >/dev/null 2>&1
printf 'Делах?\n.Ладно\n:forms\nДелами?\n' | "$console" >"$work/forms1" 2>"$work/forms1_err"
expect_status "forms run" 0 $?
cat >"$work/want_forms1" <<'LINES'
[Загрузка базы знаний...]
[База знаний загружена (zodOrad.rb)]
[Известно фраз и выражений: 1]
Незнамо кто: Делах?
Zur: Введите свой вариант ответа на этот вопрос
Незнамо кто: Ладно.
Zur: Запомнил!
Понимать формы слов: да
Незнамо кто: Делами?
Zur: Ладно.
LINES
expect_same "forms run's output" "$work/want_forms1" "$work/forms1"
grep -q '^WordForms=1' "$XDG_CONFIG_HOME/vaz/vaz.INI" || fail "profile lacks WordForms=1"
printf 'Дело?\n' | "$console" >"$work/forms2" 2>&1
tail -n 1 "$work/forms2" >"$work/last_forms2"
echo 'Zur: Ладно.' >"$work/want_forms2"
expect_same "a run with the option kept" "$work/want_forms2" "$work/last_forms2"

[ "$failures" = 0 ] && echo "all console runs as expected"
exit "$((failures != 0))"
