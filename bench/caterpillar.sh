#!/bin/sh
# Whole-process benchmark of runmode 0 on a caterpillar tree: JC69 on 4 sites of n tips (default 1200),
# every branch length fitted, with method 0 (all jointly) and method 1 (one at a time). The path from a
# branch to the root is as long as the tree here, so this shows what a gradient costs per branch.
# The runs alternate; the median wall-clock time of each is reported with the log-likelihoods.
#
# Usage: bench/caterpillar.sh [path/to/vorlik] [runs] [tips]
set -eu

. "$(dirname "$0")/common.sh"
runs=${2:-3}
ns=${3:-1200}
[ -x "$vorlik" ] || { echo "vorlik not found at $vorlik" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Sequences from a fixed linear congruential generator, so every run sees the same data.
awk -v ns="$ns" 'BEGIN {
    seed = 12345; printf "%d 4\n", ns
    for (i = 1; i <= ns; i++) {
        s = ""
        for (j = 0; j < 4; j++) { seed = (seed * 1103515245 + 12345) % 2147483648; s = s substr("TCAG", int(seed / 65536) % 4 + 1, 1) }
        printf "S%d  %s\n", i, s
    }
}' >"$work/cat.phy"
awk -v ns="$ns" 'BEGIN {
    t = "(S1:0.05,S2:0.05)"
    for (i = 3; i < ns - 1; i++) t = "(" t ":0.02,S" i ":0.05)"
    printf "(%s:0.02,S%d:0.05,S%d:0.05);\n", t, ns - 1, ns
}' >"$work/cat.tre"
for m in 0 1; do
    cat >"$work/m$m.ctl" <<EOT
      seqfile = cat.phy
     treefile = cat.tre
      outfile = out$m
        noisy = 0
      verbose = 0
      runmode = 0
        model = 0
        clock = 0
        ncatG = 1
    fix_alpha = 1
        alpha = 0
        getSE = 0
 RateAncestor = 0
       method = $m
  fix_blength = 1
EOT
done

: >"$work/t0"
: >"$work/t1"
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    for m in 0 1; do
        t0=$(seconds)
        (cd "$work" && "$vorlik" "m$m.ctl" >"m$m.log" 2>&1)
        t1=$(seconds)
        echo "$t1 - $t0" | bc >>"$work/t$m"
    done
    echo "run $i: method 0 $(tail -n 1 "$work/t0") s, method 1 $(tail -n 1 "$work/t1") s"
done
lnl() { sed -n 's/^lnL(ntime:.*):[ ]*\([-0-9.]*\).*/\1/p' "$1" | head -n 1; }
echo "$ns tips: method 0 median $(median <"$work/t0") s (lnL $(lnl "$work/out0")), method 1 median $(median <"$work/t1") s (lnL $(lnl "$work/out1"))"
