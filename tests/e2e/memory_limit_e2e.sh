#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vaz-console under an address-space limit (ulimit -v, as a container sets
# one): at limits from 50 MB to 1 GB it loads a 300,000-record base and one
# of millions of distinct words, answers and ends with status 0, showing
# either the loaded base or the refusal line, never dying of a signal.
# Usage: memory_limit_e2e.sh <vaz-console> <vaz-base>
set -u

console=$1
tool=$2
source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"

# The bases as vaz-base dump writes them: phrase, exclude, context, picture,
# author, answers.
awk 'BEGIN { for (i = 0; i < 300000; i++)
  printf "|w%d|w%d|w%d\t\t|w%d\t\t vasya\t|answer %d\n",
    i % 20011, i % 3001, i % 17, i % 997, i }' > "$work/ordinary.tsv"
awk 'BEGIN { printf "|"; for (i = 0; i < 1500000; i++) printf "x%d|", i;
  printf "end\t\t\t\t vasya\t|answer\n" }' > "$work/words.tsv"
for base in ordinary words; do
  "$tool" build "$work/$base.tsv" -o "$work/$base.rb" ||
    { fail "vaz-base build $base"; exit 1; }
done

loaded=0
refused=0
for base in ordinary words; do
  for mb in 50 70 100 140 200 280 400 560 800 1000; do
    home=$work/home-$base-$mb
    mkdir -p "$home/config/vaz"
    # The base is not saved at exit: a refused one would be withheld, and
    # the exit say so.
    printf '[Main]\nBaseFile=%s\nSaveBase=0\nSaveChat=0\nViewStartDialog=1\n' \
      "$work/$base.rb" > "$home/config/vaz/vaz.INI"
    printf 'w17\n:quit\n' |
      (ulimit -v $((mb * 1024)); XDG_CONFIG_HOME=$home/config \
        XDG_DATA_HOME=$home/data exec "$console") > "$home/out" 2> "$home/err"
    status=$?
    if [ "$status" -ne 0 ]; then
      fail "$base at $mb MB: exit status $status"
      cat "$home/err" >&2
    elif grep -qF "[База знаний загружена (" "$home/out"; then
      loaded=$((loaded + 1))
    elif grep -qF "[Недостаточно памяти для загрузки базы знаний (" "$home/out"; then
      refused=$((refused + 1))
    else
      fail "$base at $mb MB: neither loaded nor refused"
      cat "$home/out" "$home/err" >&2
    fi
  done
done
echo "loaded $loaded, refused $refused"
[ "$loaded" -gt 0 ] || fail "no limit was enough for any base"
exit $((failures > 0))
