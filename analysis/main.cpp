// The program's entry: start-up, the data-set loop and the dispatch to the analyses.
#include "vorlik.h"

#include <cctype>
#include <cstdlib>

namespace {

// Indexed by Mgene, 0 to 4, and printed when there are several genes.
const char* const MgeneLabels[5] = {"diff. rate", "separate data", "diff. rate & pi", "diff. rate & kappa",
                                    "diff. rate & pi & kappa"};
// Indexed by com.clock; an empty entry still prints as blanks in the header for any nonzero clock.
const char* const ClockNames[7] = {"", "Global clock", "Local clock", "ClockCombined", "", "", ""};

// The data set's options checked against its data; turns the Malpha value into the number of gamma shapes.
void CheckDataSetOptions() {
    if (com.coding && (com.ls % 3 != 0 || (com.ngene != 1 && com.ngene != 3)))
        ErrorExit("this is not a coding sequence.  Remove icode?");
    // ErrorExit ends the run on the first option that does not fit, so the tests below may rely on
    // those above.
    if (com.Mgene && com.ngene == 1) ErrorExit("option Mgene for 1 gene?");
    if (com.ngene > 1 && com.nhomo > 1) ErrorExit("nhomo for mutliple genes?");
    // The user's value, not the count of shapes that the previous data set left in nAlphaPar.
    int Malpha = MalphaOption;
    if (Malpha && (com.alpha == 0 || com.ngene == 1 || com.fix_alpha)) ErrorExit("Malpha");
    if (Malpha > 1 && com.rho) ErrorExit("Malpha or rho");

    // No gamma, no shapes; otherwise one per gene under Malpha, else one if the shape is estimated
    // and none if it is fixed. Three genes with Malpha 1 give 3.
    if (com.alpha == 0)
        com.nAlphaPar = 0;
    else
        com.nAlphaPar = Malpha ? com.ngene : !com.fix_alpha;
    // Genes analysed separately have one shape at a time, so the 3 of the example above becomes 1.
    if (com.Mgene == 1) com.nAlphaPar = !com.fix_alpha;

    if (com.ngene == 1)
        com.Mgene = 0;
    else {
        int m = com.model, g = com.Mgene;
        // An option that lets genes differ in something the model lacks is refused: JC69 has
        // neither free frequencies nor kappa, F81 has no kappa, and K80 has equal frequencies, so
        // it may take option 3 but not 2 or 4.
        if ((g >= 2 && m == JC69) || (g >= 3 && m == F81) || ((g == 2 || g == 4) && m == K80) ||
            (g >= 2 && (m == UNREST || m == UNRESTu)))
            ErrorExit("model || Mgene");
    }
    CheckGenesApartOptions();
}

void PrintDataSetHeader(FILE* fout) {
    fprintf(fout, "\nVORLIK (in %s)  %s  %s ", VERSION, com.seqf.c_str(), ModelNames[com.model]);
    if (com.clock) fprintf(fout, " %s ", ClockNames[com.clock]);
    // Completed by the next line to "Auto-dGamma".
    if (com.nparK == 0 && com.alpha && com.rho) fprintf(fout, "  Auto-");
    if (com.alpha) fprintf(fout, "dGamma (ncatG=%d)", com.ncatG);
    if (com.nAlphaPar > 1) fprintf(fout, "(%d gamma)", com.nAlphaPar);
    if (com.ngene > 1) fprintf(fout, " (%d genes: %s)  ", com.ngene, MgeneLabels[com.Mgene]);
    if (com.nhomo > 1) fprintf(fout, "\nNonhomo:%2d  fix_kappa%2d\n", com.nhomo, com.fix_kappa);
    if (com.nparK) {
        if (com.ncatG > 3) printf("\a\n%d rate categories for nonparametric model?\n", com.ncatG);
        fprintf(fout, "\nnparK:%4d  K:%4d\n", com.nparK, com.ncatG);
    }
}

void PrintBufferSizes(const LikelihoodBufferBytes& bytes) {
    const int64_t ns = com.ns;
    // Each pair takes 12 bytes, a double for the distance and an int for the ancestor: 5 sequences
    // make 10 pairs, 120 bytes.
    printf("\n%9lld bytes for distance ", static_cast<long long>(ns * (ns - 1) / 2 * 12));
    printf("\n%9lld bytes for conP0\n%9lld bytes for conP1\n", static_cast<long long>(bytes.conP0),
           static_cast<long long>(bytes.conP1));
    printf("%9lld bytes for fhK\n%9lld bytes for space\n", static_cast<long long>(bytes.fhK),
           static_cast<long long>(com.sspace));
}

} // namespace

int main(int argc, char* argv[]) {
    StartTimer();
    SeedRandom(SEED);
    // Must precede ReadControlFile, since it assigns unconditionally and would overwrite options
    // already read.
    SetComStartValues();
    printf("VORLIK in %s\n", VERSION);

    frub = OpenFileOrAsk("rub", "w");
    frst = OpenFileOrAsk("rst", "w");
    frst1 = OpenFileOrAsk("rst1", "w");

    std::string ctlf = argc > 1 ? argv[1] : "vorlik.ctl";
    ReadControlFile(ctlf);

    // The file is optional: a null finitials lets EvaluateTrees carry estimates from one tree to
    // the next.
    if (com.runmode != -2) finitials = fopen("in.vorlik", "r");
    if (com.getSE >= 2) frst2 = OpenFileOrAsk("rst2", "w");
    fprintf(frst, "Supplemental results for VORLIK\n\nseqf:  %s\ntreef: %s\n", com.seqf.c_str(),
            com.treef.c_str());
    // Both names hold one stream, which CloseRunFiles closes through fmain; fout must not be
    // closed as well.
    FILE* fout = fmain = OpenFileOrAsk(com.outf, "w");
    fprintf(fout, "\nseed used = %d\n", SEED);
    f2base = OpenFileOrAsk("2base.t", "w");
    // EnlargeSpace returns early when the recorded size covers the request and a buffer exists;
    // zero makes sure this request allocates, giving 1000000 doubles.
    com.sspace = 0;
    EnlargeSpace(8000000);

    if (com.clock == 5 || com.clock == 6) DatingMultiLocus(fout);

    FILE* fseq = fopen(com.seqf.c_str(), "r");
    if (!fseq) {
        printf("\n\nSequence file %s not found!\n", com.seqf.c_str());
        exit(-1);
    }

    for (int idata = 0; idata < com.ndata; idata++) {
        if (com.ndata > 1) {
            printf("\nData set %4d\n", idata + 1);
            fprintf(fout, "\n\nData set %4d\n", idata + 1);
            fprintf(frst1, "%4d", idata + 1);
        }
        // An analysis changes options as it runs, for instance EvaluateTrees clears fix_blength
        // for a tree without lengths, so each later data set reads them again.
        if (idata) {
            ReadControlFile(ctlf);
            StartAnalysisAfresh();
        }

        com.cleandata = static_cast<char>(cleandataOption);
        if (AtEndOfFile(fseq)) {
            char message[96];
            snprintf(message, sizeof(message), "the sequence file ends before data set %d of %d", idata + 1,
                     com.ndata);
            ErrorExit(message);
        }
        if (ReadSeq(com.verbose ? fout : nullptr, fseq, com.cleandata) == 1) {
            char message[64];
            snprintf(message, sizeof(message), "data set %d has no sites to analyse", idata + 1);
            ErrorExit(message);
        }
        if (com.rho && com.readpattern) ErrorExit("rho doesn't work with readpattern.");
        // Further data sets are read on from the same stream, so it closes early only when there
        // is one; the null keeps the final fclose from closing it twice.
        if (com.ndata == 1) {
            fclose(fseq);
            fseq = nullptr;
        }

        // Emptying first gives every node fresh contents. A rooted binary tree of ns tips has ns -
        // 1 inner nodes, so 5 sequences need 9.
        ResizeOrDie(nodeStore, 0, "oom");
        ResizeOrDie(nodeStore, static_cast<size_t>(2 * com.ns - 1), "oom");
        nodes = nodeStore.data();

        CheckDataSetOptions();
        PrintDataSetHeader(fout);

        size_t npair = static_cast<size_t>(com.ns) * (com.ns - 1) / 2;
        ResizeOrDie(distanceStore, npair, "oom distance&ancestor");
        ResizeOrDie(ancestorStore, npair, "oom distance&ancestor");
        distanceArray = distanceStore.data();
        ancestorTable = ancestorStore.data();

        CountFrequencies(fout);
        // Under this option genes share their frequencies, so each gene gets com.pi once
        // CountFrequencies has run.
        if (com.Mgene == 3)
            for (int g = 0; g < com.ngene; g++) CopyVec(com.pi, com.geneFreqs[g], 4);
        // JC69 treats all nucleotides alike, so patterns such as TTC and AAG are equally probable
        // and can be merged. Ancestral reconstruction needs the actual nucleotides. This comes
        // before the likelihood buffers are allocated.
        if (com.model == JC69 && !com.readpattern && !com.RateAncestor)
            CollapsePatternsJC69(com.verbose ? fout : nullptr);

        PrintBufferSizes(AllocateLikelihoodBuffers(com.alpha || com.nparK ? com.ncatG : 0));
        PrintDistanceMatrix(fout, f2base, com.model, com.alpha);

        bool searchRan = false;
        if (com.Mgene == 1) {
            FILE* pairFiles[1] = {f2base};
            AnalyseGenesApart(fout, pairFiles, com.space);
            searchRan = com.runmode != 0;
        } else {
            switch (com.runmode) {
            case 0:
                EvaluateTrees(fout);
                break;
            case 2:
                fprintf(frst, "%2d", TreeSearchStar(fout, com.space));
                break;
            case 3:
                TreeSearchStepwise(fout, com.space);
                break;
            default:
                // Values of 4 and above share this search, with a flag marking 4; other values
                // left here run nothing.
                if (com.runmode >= 4) TreeSearchNNI(fout, com.runmode == 4, com.space);
            }
            searchRan = com.runmode >= 2;
        }

        fprintf(frst, "\n");
        if ((idata + 1) % 10 == 0) FlushFileOrDie(frst, "rst");
        // The tree must be written before nodeStore is cleared below.
        if (com.ndata > 1 && searchRan) {
            fprintf(frst1, "\t");
            WriteTreeNewick(frst1, 1, 0);
        }
        fprintf(frst1, "\n");
        FlushFileOrDie(frst1, "rst1");
        nodeStore.clear();
        nodes = nullptr;
        char timestr[32];
        printf("\nTime used: %s\n", ElapsedTime(timestr));
    }

    if (fseq) fclose(fseq);
    com.spaceStore.clear();
    com.spaceStore.shrink_to_fit();
    com.space = nullptr;
    CloseRunFiles();
    if (finitials) fclose(finitials);
    return 0;
}
