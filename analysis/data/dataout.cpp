// Data written back out in the sequence-file form: the pattern dump, bootstrap samples, gene files,
// alignments, and the characters of one pattern for per-site listings.
#include "vorlik.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Both types use three characters per site wherever this test sets the width. WriteSiteColumn,
// WriteSeqChars and WriteAlignment test for type 1 alone, so type 3 goes through them with one
// character per site.
bool CodonData() {
    return com.seqtype == 1 || com.seqtype == 3;
}

// A pattern count: whole numbers in four columns, others with the fewest digits that read back the same.
void WriteCount(FILE* f, double x) {
    // The bound keeps this branch to whole numbers that a double holds exactly. Infinity fails the
    // bound and NaN fails the equality, so both fall through to the general form below.
    if (x == std::floor(x) && std::fabs(x) < 1e15) {
        fprintf(f, " %4.0f", x);
        return;
    }
    char text[40];
    // Seventeen significant digits always identify a double, so the loop ends with a faithful text
    // at the latest there. 0.1 stops at the first try with six digits, while 1/3 runs on to
    // sixteen.
    for (int digits = 6; digits <= 17; digits++) {
        snprintf(text, sizeof(text), "%.*g", digits, x);
        if (strtod(text, nullptr) == x) break;
    }
    fprintf(f, " %4s", text);
}

void WriteCounts(FILE* f) {
    for (int h = 0; h < com.npatt; h++) {
        WriteCount(f, com.fpatt[h]);
        if ((h + 1) % 15 == 0) fprintf(f, "\n");
    }
}

// The characters of one site of sequence j as read (u per site), before encoding.
void WriteSite(FILE* f, int j, int site, int u) {
    // The cast comes before the product so that the offset is computed in size_t and cannot
    // overflow int. With u = 3, site 4 starts at character 12.
    fwrite(com.z[j] + static_cast<size_t>(site) * u, 1, u, f);
}

// The sites of each gene in site order, gene after gene, from the genes the reader left in pose.
void SitesByGene(std::vector<int>& count, std::vector<int>& sites) {
    // Every pose value must lie in 0..ngene-1, as it indexes count and next unchecked.
    count.assign(com.ngene, 0);
    for (int h = 0; h < com.ls; h++) count[com.pose[h]]++;
    std::vector<int> next(com.ngene, 0);
    // Start of each gene's block in sites: counts 3, 2, 4 give starts 0, 3, 5.
    for (int g = 1; g < com.ngene; g++) next[g] = next[g - 1] + count[g - 1];
    ResizeOrDie(sites, static_cast<size_t>(com.ls), "oom in BootstrapSeq");
    // Each start moves on as its gene receives a site, which keeps site order within a gene. Genes
    // 0, 1, 0 for three sites give the list 0, 2, 1.
    for (int h = 0; h < com.ls; h++) sites[next[com.pose[h]]++] = h;
}

} // namespace

int WriteSitePatterns(FILE* fout) {
    int u = CodonData() ? 3 : 1, gap = CodonData() ? 3 : 10;
    fprintf(fout, "\n%10d %10d  P", com.ns, u * com.npatt);
    if (com.ngene > 1) {
        fprintf(fout, " G\nG %d  ", com.ngene);
        // The patterns of a gene are the difference of neighbouring starts, so geneStart needs an
        // entry past the last gene.
        for (int g = 0; g < com.ngene; g++) fprintf(fout, "%7d", com.geneStart[g + 1] - com.geneStart[g]);
    }
    fprintf(fout, "\n");
    if (!(CodonData() && com.cleandata))
        PrintAlignment(fout, com.seqName, com.z, com.ns, u * com.npatt, u * com.npatt, gap, com.seqtype,
                       com.cleandata, 0, nullptr);
    // The counts are always written: without them the dump would not read back.
    fprintf(fout, "\n");
    WriteCounts(fout);
    fprintf(fout, "\n\n");
    return 0;
}

// Draws whole columns with replacement: one list of sites is drawn per sample and applied to every
// sequence, so the characters of a site stay together. With several genes, each is resampled from
// its own sites and keeps its length. The characters are copied as read, so this must run while
// com.z still holds them unencoded.
int BootstrapSeq(const char name[]) {
    FILE* f = OpenFileOrAsk(name, "w");
    if (com.readpattern) ErrorExit("work on bootstrapping pattern data.");
    printf("\nGenerating bootstrap samples in file %s\n", name);
    int u = CodonData() ? 3 : 1, ls = com.ls, ngene = com.ngene;
    std::vector<int> sample, count, geneSites;
    ResizeOrDie(sample, static_cast<size_t>(ls), "oom in BootstrapSeq");
    if (ngene > 1) {
        SitesByGene(count, geneSites);
        if (noisy) {
            printf("Bootstrap uses stratefied sampling for %d partitions.", ngene);
            printf("\nnumber of sites in each partition: ");
            for (int g = 0; g < ngene; g++) printf(" %4d", count[g]);
            printf("\n");
        }
        // Leaves running totals in the shared com.lgene, which stay there after the return: counts
        // 3, 2, 4 become 3, 5, 9.
        for (int g = 0; g < ngene; g++) com.lgene[g] = count[g] + (g ? com.lgene[g - 1] : 0);
    }
    for (int isample = 1; isample <= com.bootstrap; isample++) {
        if (ngene == 1) {
            // Truncation yields 0..ls-1 provided the draw is below 1; a draw of exactly 1 would
            // index one past the last site.
            for (int h = 0; h < ls; h++) sample[h] = static_cast<int>(RandomUniform() * ls);
        } else {
            // first is where gene g begins in geneSites, while k runs on across genes. With counts
            // 3 and 2, the second gene draws from entries 3 and 4 and fills sample[3] and
            // sample[4].
            for (int g = 0, k = 0, first = 0; g < ngene; first += count[g], g++)
                for (int i = 0; i < count[g]; i++)
                    sample[k++] = geneSites[first + static_cast<int>(RandomUniform() * count[g])];
        }
        if (ngene == 1) {
            fprintf(f, "%6d %6d\n", com.ns, u * ls);
        } else {
            fprintf(f, "%6d %6d  G\nG %d  ", com.ns, u * ls, ngene);
            for (int g = 0; g < ngene; g++) fprintf(f, " %4d", count[g]);
            fprintf(f, "\n\n");
        }
        for (int j = 0; j < com.ns; j++) {
            fprintf(f, "%-20s  ", com.seqName[j]);
            for (int k = 0; k < ls; k++) {
                WriteSite(f, j, sample[k], u);
                // Codons are set apart one by one, other characters in blocks of ten.
                if (u == 3 || (k + 1) % 10 == 0) fprintf(f, " ");
            }
            fprintf(f, "\n");
        }
        if (noisy && isample % 10 == 0) printf("\rdid sample #%d", isample);
        fprintf(f, "\n");
    }
    CloseFileOrDie(f, name);
    return 0;
}

// Makes one pass over all sites per gene to count and one per sequence to write. Like
// BootstrapSeq, it reads pose as the gene of each site and copies unencoded characters.
void SeparateGeneFiles() {
    // Site patterns carry no sites to share out among the genes.
    if (!com.pose || com.readpattern) {
        printf("\nGenes given as site patterns: no separate gene files written.\n");
        return;
    }
    int u = CodonData() ? 3 : 1;
    printf("Separating sites in genes into different files.\n\n");
    for (int g = 0; g < com.ngene; g++) {
        int n = 0;
        // The header states the length before any row is written, so the sites are counted first.
        for (int h = 0; h < com.ls; h++) n += com.pose[h] == g;
        char name[32];
        snprintf(name, sizeof(name), "Gene%d.seq", g + 1);
        FILE* f = fopen(name, "w");
        if (!f) ErrorExit("file creation err.");
        printf("%d sites in gene %d go to file %s\n", n, g + 1, name);
        fprintf(f, "%8d%8d\n", com.ns, u * n);
        for (int j = 0; j < com.ns; j++) {
            fprintf(f, "%-20s  ", com.seqName[j]);
            for (int h = 0; h < com.ls; h++) {
                if (com.pose[h] != g) continue;
                WriteSite(f, j, h, u);
                if (u == 3) fprintf(f, " ");
            }
            fprintf(f, "\n");
        }
        CloseFileOrDie(f, name);
    }
}

// Data that are not clean are copied as letters; clean data hold state codes, which are looked up
// in the alphabet. Clean codon data write nothing here.
int WriteSiteColumn(FILE* fout, int h) {
    if (!com.cleandata) {
        int u = com.seqtype == 1 ? 3 : 1;
        for (int j = 0; j < com.ns; j++) WriteSite(fout, j, h, u);
    } else if (com.seqtype != 1) {
        const char* alphabet = AlphabetOf(com.seqtype);
        for (int j = 0; j < com.ns; j++) fputc(alphabet[static_cast<int>(com.z[j][h])], fout);
    }
    return 0;
}

int WriteSeqChars(FILE* fout, const char z[], int n, int transformed, const int site[]) {
    bool codons = com.seqtype == 1;
    int u = codons ? 3 : 1;
    const char* alphabet = AlphabetOf(com.seqtype);
    char codon[4];
    for (int i = 0; i < n; i++) {
        // Without a map, position i stands for itself; with one, the same stored column may be
        // written several times.
        int s = site ? site[i] : i;
        if (transformed) {
            // Going through unsigned char keeps codes above 127 from turning into negative
            // indexes.
            int c = static_cast<unsigned char>(z[s]);
            if (codons)
                fputs(getcodon(codon, c), fout);
            else
                fputc(alphabet[c], fout);
        } else {
            fwrite(z + static_cast<size_t>(s) * u, 1, u, fout);
        }
        // Blocks are counted by output position, not by stored column, so they stay even under a
        // site map.
        if (codons || (i + 1) % 10 == 0) fputc(' ', fout);
    }
    return 0;
}

// Layout 0 writes a plain header, 1 a pattern header with the counts after the rows, 2 a NEXUS
// data block; any other value gives rows alone. Clean data are required because the rows are
// written by decoding state codes.
int WriteAlignment(FILE* fout, const int site[], const char keep[], int layout) {
    if (!com.cleandata) ErrorExit("check different routines for printing seqs");
    int nchar = layout == 1 ? com.npatt : com.ls, u = com.seqtype == 1 ? 3 : 1;
    // Without a site map only the columns that are stored can be written.
    if (!site && com.ns > 0 && com.z[0] == com.zStore[0].data())
        nchar = std::min(nchar, static_cast<int>(com.zStore[0].size()));
    int ntax = 0;
    // Uses the same test as the row loop below, so the header agrees with the rows written; a null
    // keep selects all sequences.
    for (int j = 0; j < com.ns; j++) ntax += !keep || keep[j];
    if (layout == 0 || layout == 1) {
        fprintf(fout, "\n\n%6d %7d %s\n\n", ntax, u * nchar, layout == 1 ? " P" : "");
    } else if (layout == 2) {
        fprintf(fout, "\nbegin data;\n");
        fprintf(fout, "   dimensions ntax=%d nchar=%d;\n", ntax, nchar);
        fprintf(fout, "   format datatype=%s missing=? gap=-;\n   matrix\n",
                com.seqtype == 2 ? "protein" : "dna");
    }
    for (int j = 0; j < com.ns; j++) {
        if (keep && !keep[j]) continue;
        fprintf(fout, "%s%-*s  ", layout == 2 ? "      " : "", 30, com.seqName[j]);
        WriteSeqChars(fout, com.z[j], nchar, 1, site);
        fprintf(fout, "\n");
    }
    if (layout == 2) fprintf(fout, "   ;\nend;");
    if (layout == 1) WriteCounts(fout);
    fprintf(fout, "\n\n");
    // Zero on success, EOF when the buffered output could not be written.
    return fflush(fout);
}

// A site is informative when at least two states each occur in at least two sequences. The sites
// are marked first because both headers need their totals, then each sequence is split between the
// two files.
int MPInformSites() {
    printf("\nMPInformSites: missing data not dealt with yet?\n\n");
    FILE* finf = fopen("MPinf.seq", "w");
    FILE* fninf = fopen("MPninf.seq", "w");
    if (!finf || !fninf) ErrorExit("MPInformSites: file creation error");
    printf("\nSorting parsimony-informative sites: MPinf.seq & MPninf.seq\n");
    const char* alphabet = AlphabetOf(com.seqtype);
    int nsites = com.pose ? com.ls : com.npatt;
    // Here pose gives the pattern of each site, whereas BootstrapSeq and SeparateGeneFiles read it
    // as the gene. Without it, each pattern is taken once.
    auto column = [](int h) { return com.pose ? com.pose[h] : h; };
    // Gaps and ambiguity codes count as no state.
    auto state = [&](char c) {
        if (com.cleandata) return static_cast<int>(static_cast<unsigned char>(c));
        // strchr would match a zero character to the alphabet's terminator, hence the test on c.
        const char* q = c ? strchr(alphabet, c) : nullptr;
        int k = q ? static_cast<int>(q - alphabet) : -1;
        // Letters past the first nStates of the alphabet do not stand for a single state.
        return k < com.nStates ? k : -1;
    };
    std::vector<char> imark;
    ResizeOrDie(imark, static_cast<size_t>(nsites), "oom imark");
    int ninf = 0;
    for (int h = 0; h < nsites; h++) {
        int counts[64] = {0}, shared = 0;
        for (int j = 0; j < com.ns; j++) {
            int k = state(com.z[j][column(h)]);
            // shared rises only when a count reaches exactly 2, so a state is added once however
            // frequent it is. T T C C A gives 2 and is informative; T T T C A gives 1 and is not.
            if (k >= 0 && k < 64 && ++counts[k] == 2) shared++;
        }
        imark[h] = shared >= 2;
        ninf += imark[h];
    }
    fprintf(finf, "%6d%6d\n", com.ns, ninf);
    fprintf(fninf, "%6d%6d\n", com.ns, nsites - ninf);
    for (int j = 0; j < com.ns; j++) {
        fprintf(finf, "\n%s\n", com.seqName[j]);
        fprintf(fninf, "\n%s\n", com.seqName[j]);
        for (int h = 0; h < nsites; h++) {
            char c = com.z[j][column(h)];
            fprintf(imark[h] ? finf : fninf, "%c", com.cleandata ? alphabet[static_cast<int>(c)] : c);
        }
        fprintf(finf, "\n");
        fprintf(fninf, "\n");
    }
    CloseFileOrDie(finf, "MPinf.seq");
    CloseFileOrDie(fninf, "MPninf.seq");
    return 0;
}

// Writes the sites of a fixed choice of genes to one file and then ends the program, so nothing
// after a call to it runs. It needs pose to hold the gene of each site and com.z to hold unencoded
// characters.
void WriteSelectedGenes() {
    static const char* const names[44] = {
        "atpa", "atpb", "atpe", "atpf", "atph", "petb", "petg", "psaa", "psab", "psac", "psaj",
        "psba", "psbb", "psbc", "psbd", "psbe", "psbf", "psbh", "psbi", "psbj", "psbk", "psbl",
        "psbn", "psbt", "rl14", "rl16", "rl2",  "rl20", "rl36", "rpob", "rpoc", "rpod", "rs11",
        "rs12", "rs14", "rs18", "rs19", "rs2",  "rs3",  "rs4",  "rs7",  "rs8",  "ycf4", "ycf9"};
    // Parallel to names: 18 genes are marked, from atpf to psbt.
    static const int selected[44] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0,
                                     1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The tables are indexed by gene number, so any other number of genes would not match them.
    if (com.ngene != 44) ErrorExit("ngene!=44");
    int u = CodonData() ? 3 : 1, nsites = com.ls;
    for (int h = 0; h < nsites; h++) {
        printf("%3d", com.pose[h]);
        if ((h + 1) % 20 == 0) printf("\n");
        // Waits for input after every 500 sites so that the listing can be read on a terminal.
        if ((h + 1) % 500 == 0) getchar();
    }
    PrintIntMatrix(stdout, com.lgene, 1, 44);
    PrintIntMatrix(stdout, selected, 1, 44);
    FILE* f = fopen("newseqs", "w");
    if (!f) ErrorExit("file creation err.");
    int nselected = 0, nsel = 0;
    // Sites and genes are totalled separately: the header needs the sequence length and the number
    // of genes.
    for (int h = 0; h < nsites; h++) nselected += selected[com.pose[h]];
    for (int g = 0; g < 44; g++) nsel += selected[g];
    fprintf(f, "%4d %4d  G\nG  %d  ", com.ns, u * nselected, nsel);
    for (int g = 0; g < 44; g++)
        if (selected[g]) fprintf(f, " %3d", com.lgene[g]);
    fprintf(f, "\n");
    for (int j = 0; j < com.ns; j++) {
        fprintf(f, "%-20s  ", com.seqName[j]);
        for (int h = 0; h < nsites; h++) {
            if (!selected[com.pose[h]]) continue;
            WriteSite(f, j, h, u);
            if (u == 3) fprintf(f, " ");
        }
        fprintf(f, "\n");
    }
    fprintf(f, "\n");
    // The names follow the alignment in the same order as the gene lengths in the header.
    for (int g = 0; g < 44; g++)
        if (selected[g]) fprintf(f, " %s", names[g]);
    fprintf(f, "\n");
    CloseFileOrDie(f, "newseqs");
    CloseRunFiles();
    exit(0);
}
