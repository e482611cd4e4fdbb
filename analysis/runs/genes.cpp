// Genes analysed apart (Mgene 1): each gene in turn is made to look like the whole data set, analysed on
// its own, and the data fields are given back afterwards.
#include "vorlik.h"

#include <algorithm>
#include <vector>

namespace {

// The fields that the narrowing to one gene changes, as the data set holds them.
struct WholeData {
    int ngene, npatt, ls;
    std::vector<int> lgene, geneStart;
    int* pose;
    char* z[NS];
    double* fpatt;
    double pi[4];
};

void Save(WholeData& w) {
    w.ngene = com.ngene;
    w.npatt = com.npatt;
    w.ls = com.ls;
    w.lgene.assign(com.lgene, com.lgene + com.ngene);
    w.geneStart.assign(com.geneStart, com.geneStart + com.ngene + 1);
    w.pose = com.pose;
    std::copy(com.z, com.z + com.ns, w.z);
    w.fpatt = com.fpatt;
    CopyVec(com.pi, w.pi, 4);
}

void Restore(const WholeData& w) {
    com.ngene = w.ngene;
    com.npatt = w.npatt;
    com.ls = w.ls;
    std::copy(w.lgene.begin(), w.lgene.end(), com.lgene);
    std::copy(w.geneStart.begin(), w.geneStart.end(), com.geneStart);
    com.pose = w.pose;
    std::copy(w.z, w.z + com.ns, com.z);
    com.fpatt = w.fpatt;
    CopyVec(w.pi, com.pi, 4);
    DataChanged();
}

// Gene g as the whole data set. The sizes come from the saved copies: the narrowed view overwrites lgene[0]
// and geneStart. The site map keeps the gene's sites in their order, numbered by the gene's own patterns, so
// that whatever goes from sites to patterns (the correlated-rates chain, site rates) stays within the gene.
void NarrowToGene(const WholeData& w, int g, std::vector<int>& genePose) {
    const int first = w.geneStart[g];
    const int end = w.geneStart[g + 1];
    com.ngene = 1;
    com.ls = w.lgene[g] - (g ? w.lgene[g - 1] : 0);
    com.lgene[0] = com.ls;
    com.npatt = end - first;
    com.geneStart[0] = 0;
    com.geneStart[1] = com.npatt;
    for (int i = 0; i < com.ns; i++) com.z[i] = w.z[i] + first;
    com.fpatt = w.fpatt + first;
    CopyVec(com.geneFreqs[g], com.pi, 4);
    if (w.pose) {
        ResizeOrDie(genePose, 0, "oom pose");
        ResizeOrDie(genePose, static_cast<size_t>(com.ls), "oom pose");
        size_t n = 0;
        for (int h = 0; h < w.ls && n < genePose.size(); h++)
            if (w.pose[h] >= first && w.pose[h] < end) genePose[n++] = w.pose[h] - first;
        com.pose = genePose.data();
    }
    DataChanged();
}

} // namespace

void CheckGenesApartOptions() {
    if (com.Mgene != 1 || com.ngene < 2) return;
    // The ancestral reconstruction refuses separate genes: said here, before the first gene's fit is spent.
    if (com.runmode == 0 && com.RateAncestor && AncestorsAllowed())
        ErrorExit("When Mgene=1, use RateAncestor = 0.");
    if (com.runmode < 2) return;
    if (com.clock)
        ErrorExit("Mgene = 1 searches every gene by stepwise addition, which does not take a clock");
    if (com.nparK || com.nhomo >= 1)
        ErrorExit("Mgene = 1 searches every gene by stepwise addition, which does not take nparK or nhomo");
}

int AnalyseGenesApart(FILE* fout, FILE* pairFiles[], double space[]) {
    if (com.ndata > 1) ErrorExit("multiple data sets & multiple genes?");
    WholeData whole;
    Save(whole);
    // The fits leave their estimates in these; every gene starts from the control file's values, as a data
    // set of its own would.
    const double kappa = com.kappa, alpha = com.alpha, rho = com.rho;
    std::vector<int> genePose;
    for (int g = 0; g < whole.ngene; g++) {
        if (g) StartAnalysisAfresh();
        com.kappa = kappa;
        com.alpha = alpha;
        com.rho = rho;
        NarrowToGene(whole, g, genePose);
        printf("\n\nGene %2d  ls:%4d  npatt:%4d\n", g + 1, com.ls, com.npatt);
        fprintf(fout, "\nGene %2d  ls:%4d  npatt:%4d\n", g + 1, com.ls, com.npatt);
        fprintf(frst, "\nGene %2d  ls:%4d  npatt:%4d\n", g + 1, com.ls, com.npatt);
        fprintf(frst1, "%d\t%d\t%d", g + 1, com.ls, com.npatt);
        // The gene's branches start from least squares on its own distances, printed only with a fixed shape.
        if (com.fix_alpha)
            PrintDistanceMatrix(fout, pairFiles[0], com.model, com.alpha);
        else
            PrintDistanceMatrix(nullptr, nullptr, com.model, com.alpha);
        // runmode 1 and below analyse nothing; every search mode searches by stepwise addition.
        if (com.runmode == 0)
            EvaluateTrees(fout);
        else if (com.runmode >= 2)
            TreeSearchStepwise(fout, space);
        Restore(whole);
        fprintf(frst1, "\n");
    }
    return 0;
}
