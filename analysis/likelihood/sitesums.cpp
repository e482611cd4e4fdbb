#include "vorlik.h"

#include <cstdio>

void SetGeneModel(int g, const double x[], bool rateCategories) {
    const bool genes = com.Mgene > 1, shapes = rateCategories && com.nAlphaPar > 1;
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
