#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times vaz-console from its start to its first answer on a base, on one
# core (taskset -c 0), on two (taskset -c 0,1) and on all the machine gives,
# and shows how many threads the thread policy put to work there: the
# pool's threads and the main one, which takes a share of every parallel
# step (the process's threads but the one that waits for exit signals, read
# while the console waits for its next line). Each console
# given is run in turn, round after round, so that consoles compared side by
# side share the machine's moods; a row is the median of the rounds.
# Usage: bench/startup_cores.sh [-n ROUNDS] [-c CORE] BASE [CONSOLE...]
#   (default 5 rounds and build/console/vaz-console, after scripts/build).
#   -c CORE pins to CORE and CORE,CORE+1 instead of 0 and 0,1: on a machine
#   shared with other pinned runs, cores nobody else pins to.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=5
core=0
while [[ ${1:-} == -n || ${1:-} == -c ]]; do
  [[ $1 == -n ]] && rounds=$2
  [[ $1 == -c ]] && core=$2
  shift 2
done
if [[ $# -lt 1 || ! -f $1 ]]; then
  echo "usage: bench/startup_cores.sh [-n ROUNDS] [-c CORE] BASE [CONSOLE...]" >&2
  exit 2
fi
base=$(realpath "$1")
shift
consoles=("$@")
[[ ${#consoles[@]} -gt 0 ]] || consoles=(build/console/vaz-console)
for i in "${!consoles[@]}"; do consoles[i]=$(realpath "${consoles[i]}"); done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config/vaz" "$home/data/vaz"
ln -s "$base" "$home/data/vaz/zodOrad.rb"

# One start: prints the seconds to the answer and the threads at work.
run_once() {
  local cpus=$1 console=$2 line threads start end
  # Written afresh each time: the console writes its profile at exit.
  printf '%s\n' '[Main]' BaseFile=zodOrad.rb ChatFile=chat.txt UserName=bench \
    SaveBase=0 SaveChat=0 ViewStartDialog=1 AutoUpdatePeriod=0 Context=2 \
    >"$home/config/vaz/vaz.INI"
  local -a pin=()
  [[ $cpus == all ]] || pin=(taskset -c "$cpus")
  start=$EPOCHREALTIME
  coproc CONSOLE {
    cd "$home" && exec env -i XDG_CONFIG_HOME="$home/config" \
      XDG_DATA_HOME="$home/data" LANG=C.UTF-8 "${pin[@]}" "$console" 2>/dev/null
  }
  local pid=$CONSOLE_PID in=${CONSOLE[1]} out=${CONSOLE[0]}
  printf 'Привет, как дела?\n' >&"$in"
  # The bot's answer is the first line in its name.
  while IFS= read -r -t 600 line <&"$out"; do
    [[ $line == Zur:* ]] && break
  done
  end=$EPOCHREALTIME
  threads=$(awk '/^Threads:/ { print $2 - 1 }' "/proc/$pid/status")
  exec {in}>&-
  cat <&"$out" >/dev/null || true
  wait "$pid" || true
  [[ $line == Zur:* ]] || { echo "no answer from $console" >&2; exit 1; }
  awk -v s="$start" -v e="$end" -v t="$threads" 'BEGIN { printf "%.4f %d\n", e - s, t }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf 'base %s (%s bytes), %d rounds; %s cores online\n' "$base" \
  "$(stat -c %s "$base")" "$rounds" "$(nproc --all)"
printf '| cores | console | first answer, median | min | max | threads at work |\n'
printf '|---|---|---|---|---|---|\n'
for cpus in "$core" "$core,$((core + 1))" all; do
  results=$(mktemp -p "$home")
  for ((r = 0; r < rounds; ++r)); do
    for c in "${!consoles[@]}"; do
      echo "$c $(run_once "$cpus" "${consoles[c]}")" >>"$results"
    done
  done
  for c in "${!consoles[@]}"; do
    times=$(awk -v c="$c" '$1 == c { print $2 }' "$results")
    threads=$(awk -v c="$c" '$1 == c { print $3 }' "$results" | sort -u | paste -sd/)
    label="taskset -c $cpus"
    [[ $cpus == all ]] && label="all $(nproc)"
    printf '| %s | %s | %.3f s | %.3f s | %.3f s | %s |\n' "$label" "${consoles[c]}" \
      "$(median <<<"$times")" "$(sort -g <<<"$times" | head -1)" \
      "$(sort -g <<<"$times" | tail -1)" "$threads"
  done
done
