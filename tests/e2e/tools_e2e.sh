#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The built command-line tools as a script sees them: exit statuses, the
# help texts, standard input and a pipe from one command into another.
# Usage: tools_e2e.sh <vaz-base> <vaz-exchange-build> <vaz-console>
set -u

base_tool=$1
builder=$2
console=$3
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

# expect_status <status> <command...>: runs it with output in $work/out, $work/err.
expect_status() {
  local want=$1
  shift
  "$@" >"$work/out" 2>"$work/err"
  local got=$?
  [ "$got" = "$want" ] || fail "$*: exit status $got, expected $want: $(cat "$work/err")"
}

expect_status 0 "$base_tool" --help
head -1 "$work/out" | grep -qx 'Использование: vaz-base КОМАНДА ...' || fail "vaz-base --help"
expect_status 0 "$base_tool" --version
grep -qx 'vaz-base [0-9.]*' "$work/out" || fail "vaz-base --version: $(cat "$work/out")"
expect_status 2 "$base_tool"
expect_status 2 "$base_tool" dump
expect_status 1 "$base_tool" dump "$work/none.rb"
grep -qxF "vaz-base: $work/none.rb: нет такого файла" "$work/err" || fail "missing base message"

# Pairs from standard input, a dump piped into a build.
printf 'как дела?\tхорошо\nпривет\tи тебе привет\n' |
  "$base_tool" import - -o "$work/base.rb" 2>"$work/err" || fail "import from stdin"
"$base_tool" dump "$work/base.rb" | "$base_tool" build - -o "$work/again.rb" ||
  fail "dump | build"
cmp -s "$work/base.rb" "$work/again.rb" || fail "dump | build changed the base"
expect_status 0 "$base_tool" why "$work/base.rb" "Как дела"
grep -q $'^24\t0\t|как|дела\tХорошо.$' "$work/out" || fail "why: $(cat "$work/out")"

# A newcomer's first base, before the program ever ran: imported where the
# program looks for it, then answered from.
printf 'кто ты\tя Zur\n' >"$work/pairs.tsv"
expect_status 0 env HOME="$work/newcomer" XDG_DATA_HOME= \
  "$base_tool" import "$work/pairs.tsv" -o "$work/newcomer/.local/share/vaz/zodOrad.rb"
[ "$(stat -c %a "$work/newcomer/.local/share/vaz")" = 700 ] ||
  fail "the data folder is not private"
printf 'кто ты\n:quit\n' | HOME="$work/newcomer" XDG_DATA_HOME= "$console" >"$work/out" 2>&1
grep -qx 'Zur: Я Zur.' "$work/out" || fail "imported base not answered from: $(cat "$work/out")"

# GNU conventions in every program: --help on stdout with status 0, a bad
# option refused on stderr with status 2.
for program in "$base_tool" "$builder" "$console"; do
  name=$(basename "$program")
  for help in -h --help; do
    expect_status 0 "$program" $help
    [ -s "$work/out" ] && [ ! -s "$work/err" ] || fail "$name $help: not on stdout alone"
  done
  expect_status 2 "$program" --bogus
  [ ! -s "$work/out" ] && grep -q 'bogus' "$work/err" ||
    fail "$name --bogus: $(cat "$work/out" "$work/err")"
done

# Teaching by import is teaching through the console: the same pairs give
# the same base, byte for byte, as the keystrokes a user would type there -
# ":new" and the question for each pair (the whole file as one dialogue with
# --conversation), then the answer when the bot asks for one, or "." and the
# answer when it answers by itself. A question the program refuses gets no
# answer typed.
printf '%s\t%s\n' 'привет' 'здравствуй' 'как дела' 'хорошо' \
  'привет' 'и тебе привет' 'что нового' 'ничего' \
  'как дела' 'отлично, а у тебя?' 'рамка ╕ тут' 'псевдографика' \
  '...' 'пусто' 'как дела' '.с точкой' >"$work/teach.tsv"
# What the bot does with each question in turn, known from the pairs above:
# asks (unknown so far), answers (taught already), refuses.
fates=(asks asks answers asks answers asks refuses answers)
for mode in dialogue conversation; do
  keys=$work/keys.$mode
  : >"$keys"
  [ $mode = conversation ] && echo ':new' >>"$keys"
  i=0
  while IFS=$'\t' read -r question answer; do
    [ $mode = dialogue ] && echo ':new' >>"$keys"
    echo "$question" >>"$keys"
    case ${fates[$i]} in
      asks) echo "$answer" >>"$keys" ;;
      answers) echo ".$answer" >>"$keys" ;;
    esac
    i=$((i + 1))
  done <"$work/teach.tsv"
  echo ':quit' >>"$keys"
  home=$work/home.$mode
  HOME=$home XDG_DATA_HOME= XDG_CONFIG_HOME= "$console" <"$keys" >"$work/console.out" 2>&1 ||
    fail "console: $(cat "$work/console.out")"
  flag=()
  [ $mode = conversation ] && flag=(--conversation)
  expect_status 0 "$base_tool" import "${flag[@]}" "$work/teach.tsv" -o "$work/imported.$mode.rb"
  cmp -s "$home/.local/share/vaz/zodOrad.rb" "$work/imported.$mode.rb" ||
    fail "import ($mode) differs from the console's base: $(diff \
      <("$base_tool" dump --force "$home/.local/share/vaz/zodOrad.rb" 2>&1) \
      <("$base_tool" dump --force "$work/imported.$mode.rb" 2>&1))"
done
cmp -s "$work/imported.dialogue.rb" "$work/imported.conversation.rb" &&
  fail "a running dialogue taught the same contexts as separate ones"

expect_status 0 "$builder" --help
head -1 "$work/out" | grep -qx 'Использование: vaz-exchange-build \[ПАРАМЕТРЫ\] \[--\] ПАПКА' ||
  fail "vaz-exchange-build --help"
expect_status 2 "$builder"
expect_status 2 "$builder" --settle soon "$work"
[ -s "$work/err" ] && [ ! -s "$work/out" ] || fail "a usage error is not on stderr alone"
expect_status 2 "$builder" --max-size=lots "$work"

# The builder on an FTP folder holding one export, as its owner: root
# takes on the owner's identity (--as-owner) or is refused.
chmod 755 "$work"
mkdir -p "$work/ftp/Upload" "$work/ftp/Download"
cp "$work/base.rb" "$work/ftp/Upload/neznamo_kto_$(date +%d%m%y%H%M%S).rb"
echo x >"$work/ftp/Upload/notes.txt"
touch -d '-1 hour' "$work/ftp/Upload/notes.txt"
owner=()
if [ "$(id -u)" = 0 ]; then
  expect_status 2 "$builder" --settle=0 "$work/ftp"
  grep -q 'root' "$work/err" || fail "root not refused: $(cat "$work/err")"
  expect_status 2 "$builder" --as-owner --settle=0 "$work/ftp"
  grep -q 'принадлежит root' "$work/err" || fail "root's own folder: $(cat "$work/err")"
  [ -z "$(ls "$work/ftp/Download")" ] || fail "root's refused run wrote files"
  chown -R nobody: "$work/ftp"
  owner=(--as-owner)
fi
expect_status 1 "$builder" "${owner[@]}" "$work/no-server"
grep -q 'Нет папки .*no-server: Нет такого файла или каталога$' "$work/err" ||
  fail "missing folder: $(cat "$work/err")"
expect_status 0 "$builder" "${owner[@]}" --settle=0 -- "$work/ftp"
grep -qx 'Отложен notes.txt: имя не вида ИМЯ_ддммггЧЧММСС.rb' "$work/out" ||
  fail "set aside: $(cat "$work/out")"
for update in daily weekly cumulative; do
  "$base_tool" dump "$work/ftp/Download/$update.rb" >"$work/dump" 2>&1 ||
    fail "$update.rb: $(cat "$work/dump")"
  grep -q $'\t\tНезнамо кто\t|Хорошо.$' "$work/dump" ||
    fail "$update.rb: $(cat "$work/dump")"
done
if [ "$(id -u)" = 0 ]; then
  for made in Download/cumulative.rb Rejected Rejected/notes.txt; do
    [ "$(stat -c %U "$work/ftp/$made")" = nobody ] ||
      fail "$made is owned by $(stat -c %U "$work/ftp/$made"), not the folder's owner"
  done
fi
expect_status 0 "$builder" "${owner[@]}" --settle 0 "$work/ftp"
grep -qx 'cumulative.rb: без изменений, записей: 2' "$work/out" || fail "second run: $(cat "$work/out")"

# A phrase forgotten in the console stays out of vaz-base's merges of the
# server's update until it is cleared from the list.
mkdir -p "$work/forget/config/vaz"
printf '[Main]\nBaseFile=%s/forget/base.rb\nSaveBase=1\nViewStartDialog=1\n' "$work" \
  >"$work/forget/config/vaz/vaz.INI"
cp "$work/base.rb" "$work/forget/base.rb"
printf 'как дела\n:forget\n' |
  XDG_CONFIG_HOME="$work/forget/config" XDG_DATA_HOME="$work/forget/data" "$console" \
  >"$work/out" 2>&1
grep -qx '\[Забыта фраза «как дела» с её единственным ответом «Хорошо.»\]' "$work/out" ||
  fail "console :forget: $(cat "$work/out")"
expect_status 0 "$base_tool" refused "$work/forget/base.rb"
grep -qx '|как|дела' "$work/out" || fail "refused: $(cat "$work/out")"
expect_status 0 "$base_tool" merge "$work/forget/base.rb" "$work/ftp/Download/cumulative.rb"
"$base_tool" dump "$work/forget/base.rb" | grep -q '^|как|дела' && fail "merge brought the forgotten phrase back"
expect_status 0 "$base_tool" refused "$work/forget/base.rb" --clear 'Как дела?'
expect_status 0 "$base_tool" merge "$work/forget/base.rb" "$work/ftp/Download/cumulative.rb"
"$base_tool" dump "$work/forget/base.rb" | grep -q '^|как|дела' || fail "a cleared phrase did not come back"

exit $((failures > 0))
