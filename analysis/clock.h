// Clock models: node ages, tip dates, fossils, branch rates and bounds.
#pragma once

// Sets every node's branch (and with a clock its age) from the branch block of x; -1 when a branch is
// negative.
int ParamsToBranchLengths(double x[]);
