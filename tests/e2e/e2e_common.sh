# SPDX-License-Identifier: GPL-3.0-or-later
# What every end-to-end script starts with, sourced after its own checks:
# a scratch folder $work, removed at exit (a script with more to undo sets
# a trap of its own that removes it too), and a count of failures that fail
# adds to. The script ends with exit $((failures > 0)).

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# fail <message>: says what went wrong and counts it; the script goes on.
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
