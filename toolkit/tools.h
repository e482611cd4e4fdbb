// The numerical toolkit: general routines the analysis program stands on.
#pragma once

#include "utils.h"
#include "seqcode.h"
#include "matrix.h"
#include "transprob.h"
#include "optimise.h"
#include "random.h"
#include "distributions.h"
#include "codon.h"
#include "summaries.h"
#include "logs.h"
