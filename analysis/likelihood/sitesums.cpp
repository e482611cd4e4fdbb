/*
 * Switches the model between genes and rescales category values by each pattern's largest, so that
 * sums over categories can be formed without underflow.
 */
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

void SetGeneModel(int g, const double x[], bool rateCategories) {
    const bool genes = com.Mgene > 1, shapes = rateCategories && com.nAlphaPar > 1;
    // When neither condition holds, the model stays as SetPar left it for every gene.
    if (genes || shapes) SetGenePar(g, genes, genes, shapes, x);
}

bool CategoryBlocksKept() {
    return com.ncatG > 1 && ConPBlockCount() >= com.ncatG;
}

void ReportNonPositiveSite(const char* head, int h, double fh, const double x[], int np) {
    PrintMatrix(stdout, x, 1, np);
    printf(head, h + 1, fh);
    WriteSiteColumn(stdout, h);
    printf("\n");
}

double CategoriesRelativeToLargest() {
    const int K = com.ncatG, P = com.npatt;
    double sum = 0;
    for (int h = 0; h < P; h++) {
        // The largest must be found before the loop overwrites the logarithms; its own category
        // becomes exactly 1.
        const double m = LargestCategory(h);
        sum += com.fpatt[h] * m;
        for (int ir = 0; ir < K; ir++) {
            double& f = com.fhK[static_cast<int64_t>(ir) * P + h];
            f = std::exp(f - m);
        }
    }
    return sum;
}

void CategoryWeightsFromLogs(double weights[], double maxLog[]) {
    const int K = com.ncatG, P = com.npatt;
    for (int h = 0; h < P; h++) {
        double m = weights[h];
        for (int ir = 1; ir < K; ir++) m = std::max(m, weights[static_cast<size_t>(ir) * P + h]);
        maxLog[h] = m;
        for (int ir = 0; ir < K; ir++) {
            double& w = weights[static_cast<size_t>(ir) * P + h];
            // Logs of -900 and -903 become 1 and 0.0498 before the frequencies multiply them;
            // maxLog keeps the -900.
            w = com.catFreq[ir] * std::exp(w - m);
        }
    }
}
