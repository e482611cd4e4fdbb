#!/bin/sh
# Whole-process benchmark of runmode 0: REV with four gamma categories and a free shape on the
# Laurasiatherian alignment and its tree, fitted with method 0 (all parameters jointly) and with method 1
# (branch lengths one at a time), beside IQ-TREE 2 fitting GTR+G4 on the same fixed tree with one thread and
# PhyML 3.3 (its serial build) fitting the branch lengths and GTR+G4 on that tree. The runs alternate; the median wall-clock time of each is reported with the ratios and the
# log-likelihoods. With TIGHT=1 IQ-TREE also runs with the settings under which it comes nearest this
# program's optimum (--epsilon 1e-6, as for the reference table of the test data), which takes about a
# minute a run.
#
# Usage: [TIGHT=1] bench/evaluate_vs_iqtree.sh [path/to/vorlik] [runs]
set -eu

. "$(dirname "$0")/common.sh"
runs=${2:-3}
iqtree=${IQTREE:-iqtree2}
phyml=${PHYML:-phyml}
data=$here/tests/fixtures

command -v "$iqtree" >/dev/null || { echo "IQ-TREE 2 ($iqtree) not found" >&2; exit 1; }
command -v "$phyml" >/dev/null || { echo "PhyML ($phyml) not found" >&2; exit 1; }
[ -x "$vorlik" ] || { echo "vorlik not found at $vorlik" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data/laurasiatherian.phy" "$data/laurasiatherian.tre" "$work"
cat >"$work/method0.ctl" <<EOF
      seqfile = laurasiatherian.phy
     treefile = laurasiatherian.tre
      outfile = mlb0
        noisy = 0
      verbose = 0
      runmode = 0
        model = 7
        Mgene = 0
        clock = 0
    fix_kappa = 0
        kappa = 2
    fix_alpha = 0
        alpha = 0.5
       Malpha = 0
        ncatG = 4
      fix_rho = 1
          rho = 0
        nparK = 0
        nhomo = 0
        getSE = 0
 RateAncestor = 0
    cleandata = 0
       method = 0
  fix_blength = 1
EOF
sed -e 's/method = 0/method = 1/' -e 's/outfile = mlb0/outfile = mlb1/' "$work/method0.ctl" >"$work/method1.ctl"

: >"$work/t_method0"
: >"$work/t_method1"
: >"$work/t_iqtree"
: >"$work/t_tight"
: >"$work/t_phyml"
tight=${TIGHT:-0}
i=0
while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    t0=$(seconds)
    (cd "$work" && "$vorlik" method0.ctl >method0.log 2>&1)
    t1=$(seconds)
    (cd "$work" && "$vorlik" method1.ctl >method1.log 2>&1)
    t2=$(seconds)
    (cd "$work" && "$iqtree" -s laurasiatherian.phy -te laurasiatherian.tre -m GTR+G4 -nt 1 -redo -quiet \
        -pre iq >/dev/null 2>&1)
    t3=$(seconds)
    # PHYMLCPUS=1 makes the Debian wrapper run the serial program instead of MPI.
    (cd "$work" && rm -f laurasiatherian.phy_phyml_* &&
        PHYMLCPUS=1 OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "$phyml" -i laurasiatherian.phy \
            -m GTR -f e -c 4 -a e -v 0 -u laurasiatherian.tre -o lr --quiet >phyml.log 2>&1)
    t4=$(seconds)
    if [ "$tight" = 1 ]; then
        (cd "$work" && "$iqtree" -s laurasiatherian.phy -te laurasiatherian.tre -m GTR+G4 -nt 1 -redo -quiet \
            -pre iqt --epsilon 1e-6 -nparam 2000 -blmin 1e-8 -blmax 100 >/dev/null 2>&1)
        elapsed "$t4" "$(seconds)" >>"$work/t_tight"
    fi
    elapsed "$t0" "$t1" >>"$work/t_method0"
    elapsed "$t1" "$t2" >>"$work/t_method1"
    elapsed "$t2" "$t3" >>"$work/t_iqtree"
    elapsed "$t3" "$t4" >>"$work/t_phyml"
    echo "run $i: method 0 $(tail -n 1 "$work/t_method0") s, method 1 $(tail -n 1 "$work/t_method1") s," \
        "IQ-TREE $(tail -n 1 "$work/t_iqtree") s, PhyML $(tail -n 1 "$work/t_phyml") s"
done

lnl() { sed -n 's/^lnL(ntime:.*):[ ]*\([-0-9.]*\).*/\1/p' "$1" | head -n 1; }
m0=$(median <"$work/t_method0")
m1=$(median <"$work/t_method1")
ti=$(median <"$work/t_iqtree")
li=$(sed -n 's/^Log-likelihood of the tree: \([-0-9.]*\).*/\1/p' "$work/iq.iqtree")
tp=$(median <"$work/t_phyml")
lp=$(sed -n 's/^\. Log-likelihood:[ \t]*\([-0-9.]*\).*/\1/p' "$work/laurasiatherian.phy_phyml_stats.txt")
echo "vorlik method 0  median ${m0} s  lnL $(lnl "$work/mlb0")"
echo "vorlik method 1  median ${m1} s  lnL $(lnl "$work/mlb1")"
echo "IQ-TREE          median ${ti} s  lnL ${li}"
echo "PhyML            median ${tp} s  lnL ${lp}"
if [ "$tight" = 1 ]; then
    tt=$(median <"$work/t_tight")
    lt=$(sed -n 's/^Log-likelihood of the tree: \([-0-9.]*\).*/\1/p' "$work/iqt.iqtree")
    echo "IQ-TREE tight    median ${tt} s  lnL ${lt}"
    echo "ratio method 0/IQ-TREE tight: $(echo "scale=3; $m0 / $tt" | bc)"
fi
echo "ratio method 0/IQ-TREE:  $(echo "scale=3; $m0 / $ti" | bc)"
echo "ratio method 1/IQ-TREE:  $(echo "scale=3; $m1 / $ti" | bc)"
echo "ratio method 0/PhyML:    $(echo "scale=3; $m0 / $tp" | bc)"
echo "ratio method 1/PhyML:    $(echo "scale=3; $m1 / $tp" | bc)"
echo "ratio method 1/method 0: $(echo "scale=3; $m1 / $m0" | bc)"
