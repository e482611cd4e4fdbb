# Shared by the whole-process benchmarks, sourced after `set -eu` with the script's own arguments: here is
# the source tree, vorlik the program's absolute path (the first argument, or build/vorlik).
here=$(cd "$(dirname "$0")/.." && pwd)
vorlik=$(cd "$(dirname "${1:-$here/build/vorlik}")" && pwd)/$(basename "${1:-$here/build/vorlik}")

seconds() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
