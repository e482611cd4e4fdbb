#!/bin/sh
# Whole-process benchmark of the NNI search from the tree file (runmode 5): HKY85 without rate variation on
# the Laurasiatherian alignment, started from its tree, with method 0 (all parameters jointly) and method 1
# (branch lengths one at a time), beside PhyML 3.3 with NNI moves from the same tree (its serial build) and
# IQ-TREE 2 started from that tree with one thread. The runs alternate; the median wall-clock time of each
# is reported with its final log-likelihood.
#
# Usage: bench/search_vs_phyml.sh [path/to/vorlik] [runs]
set -eu

. "$(dirname "$0")/common.sh"
runs=${2:-3}
phyml=${PHYML:-phyml}
iqtree=${IQTREE:-iqtree2}
data=$here/tests/fixtures

[ -x "$vorlik" ] || { echo "vorlik not found at $vorlik" >&2; exit 1; }
command -v "$phyml" >/dev/null || { echo "PhyML ($phyml) not found" >&2; exit 1; }
command -v "$iqtree" >/dev/null || { echo "IQ-TREE 2 ($iqtree) not found" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/laurasiatherian.phy" "$data/laurasiatherian.tre" "$work"
cat >"$work/method0.ctl" <<EOF
      seqfile = laurasiatherian.phy
     treefile = laurasiatherian.tre
      outfile = nni0
        noisy = 0
      verbose = 0
      runmode = 5
        model = 4
        clock = 0
    fix_kappa = 0
        kappa = 2
    fix_alpha = 1
        alpha = 0
        getSE = 0
 RateAncestor = 0
    cleandata = 1
       method = 0
EOF
sed -e 's/method = 0/method = 1/' -e 's/outfile = nni0/outfile = nni1/' "$work/method0.ctl" >"$work/method1.ctl"

for f in method0 method1 phyml iqtree; do : >"$work/t_$f"; done
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    t0=$(seconds)
    (cd "$work" && "$vorlik" method0.ctl >method0.log 2>&1)
    t1=$(seconds)
    (cd "$work" && "$vorlik" method1.ctl >method1.log 2>&1)
    t2=$(seconds)
    # PHYMLCPUS=1 makes the Debian wrapper run the serial program instead of MPI.
    (cd "$work" && rm -f laurasiatherian.phy_phyml_* &&
        PHYMLCPUS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "$phyml" -i laurasiatherian.phy \
            -m HKY85 -f e -t e -c 1 -s NNI -u laurasiatherian.tre -o tlr --quiet >phyml.log 2>&1)
    t3=$(seconds)
    (cd "$work" && "$iqtree" -s laurasiatherian.phy -t laurasiatherian.tre -m HKY+F -nt 1 -redo -quiet \
        -pre iq >/dev/null 2>&1)
    t4=$(seconds)
    elapsed "$t0" "$t1" >>"$work/t_method0"
    elapsed "$t1" "$t2" >>"$work/t_method1"
    elapsed "$t2" "$t3" >>"$work/t_phyml"
    elapsed "$t3" "$t4" >>"$work/t_iqtree"
    echo "run $i: method 0 $(tail -n 1 "$work/t_method0") s, method 1 $(tail -n 1 "$work/t_method1") s," \
        "PhyML $(tail -n 1 "$work/t_phyml") s, IQ-TREE $(tail -n 1 "$work/t_iqtree") s"
done

lnl() { sed -n 's/^lnL = \([-0-9.]*\)$/\1/p' "$1" | tail -n 1; }
moves() { grep -c '^A better tree:' "$1" || true; }
m0=$(median <"$work/t_method0")
m1=$(median <"$work/t_method1")
tp=$(median <"$work/t_phyml")
ti=$(median <"$work/t_iqtree")
lp=$(sed -n 's/^\. Log-likelihood:[ \t]*\([-0-9.]*\).*/\1/p' "$work/laurasiatherian.phy_phyml_stats.txt")
li=$(sed -n 's/^Log-likelihood of the tree: \([-0-9.]*\).*/\1/p' "$work/iq.iqtree")
echo "vorlik method 0  median ${m0} s  lnL $(lnl "$work/nni0")  moves $(moves "$work/nni0")"
echo "vorlik method 1  median ${m1} s  lnL $(lnl "$work/nni1")  moves $(moves "$work/nni1")"
echo "PhyML NNI        median ${tp} s  lnL ${lp}"
echo "IQ-TREE          median ${ti} s  lnL ${li}"
echo "ratio method 1/PhyML:    $(echo "scale=3; $m1 / $tp" | bc)"
echo "ratio method 1/method 0: $(echo "scale=3; $m1 / $m0" | bc)"
