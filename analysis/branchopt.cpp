#include "vorlik.h"

#include <cmath>

void PMatDerivatives(double P[16], double dP[16], double ddP[16], double t, double rate) {
    double r[4], e[4];
    for (int k = 1; k < nRoot; k++) {
        r[k] = Root[k] * rate;
        e[k] = std::exp(r[k] * t);
    }
    for (int ij = 0; ij < 16; ij++) {
        const double* c = Cijk + ij * nRoot;
        double p = c[0], dp = 0, ddp = 0;
        for (int k = 1; k < nRoot; k++) {
            const double ce = c[k] * e[k];
            p += ce;
            dp += ce * r[k];
            ddp += ce * r[k] * r[k];
        }
        P[ij] = p;
        if (dP) dP[ij] = dp;
        if (ddP) ddP[ij] = ddp;
    }
}
