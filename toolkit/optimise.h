// Minimisers and numerical derivatives: ming2 with its line searches, nls2, Newton and ming1.
#pragma once

// Finite-difference step of the numerical derivatives; the control file sets it.
extern double Small_Diff;
// Iteration counter, step size and evaluation counter shared by the optimisers and their callers.
extern int Iround;
extern double SIZEp;
extern int nFunCalls;
