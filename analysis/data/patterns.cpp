// Site patterns: compression of the alignment into distinct columns with their counts.
#include "vorlik.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// FNV-1a over the bytes, then a final mix so that the low bits used as table slots vary well.
uint64_t HashColumn(const char* p, int n, uint64_t h) {
    // The caller passes the seed in h, which lets Find start equal columns of different groups
    // from different values. The cast stops a byte above 127 from being sign-extended over the
    // upper bits of h.
    for (int i = 0; i < n; i++) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

// The distinct columns of one width in the order they are first met; equal columns of different groups
// (genes) are different. Found through a hash table, so that each lookup costs one column comparison.
class ColumnSet {
  public:
    // The table size must be a power of two, because Find takes a slot as h & (size - 1). It
    // starts at 64 and Grow only doubles it. A slot of -1 is empty.
    explicit ColumnSet(int width) : width_(width) { table_.assign(64, -1); }

    // The index of the column, which is added when it is new.
    int Find(const char* col, int group, bool* added) {
        // The group only shifts the seed, so two groups can still collide; the tests of group_ and
        // of the bytes below decide equality.
        uint64_t h = HashColumn(col, width_, 14695981039346656037ull + static_cast<uint64_t>(group));
        size_t mask = table_.size() - 1, s = h & mask;
        // Linear probing. Nothing is ever removed, so an empty slot proves the column is absent,
        // and the table is never full, so the loop ends.
        for (int p; (p = table_[s]) >= 0; s = (s + 1) & mask)
            if (hash_[p] == h && group_[p] == group && memcmp(Column(p), col, width_) == 0) {
                *added = false;
                return p;
            }
        // Indices run 0, 1, 2.. without gaps, so callers can keep a parallel vector of counts and
        // append to it whenever added comes back true.
        int p = n_++;
        // Enlarging store_ may move it: col must not point into it, and pointers from Column() are
        // stale after an insertion.
        ResizeOrDie(store_, static_cast<size_t>(n_) * width_, "oom zt");
        memcpy(store_.data() + static_cast<size_t>(p) * width_, col, width_);
        hash_.push_back(h);
        group_.push_back(group);
        // s is the empty slot where the probe stopped. It must be filled before Grow, which
        // changes the mask and places every index again.
        table_[s] = p;
        // Half full at most keeps the probe sequences short.
        if (2 * static_cast<size_t>(n_) > table_.size()) Grow();
        *added = true;
        return p;
    }
    const char* Column(int p) const { return store_.data() + static_cast<size_t>(p) * width_; }
    int Size() const { return n_; }

  private:
    // The old slots are worthless under the new mask, so the table is refilled from the kept
    // hashes. The entries are known to be distinct, so no columns are compared.
    void Grow() {
        size_t size = 2 * table_.size();
        ResizeOrDie(table_, 0, "oom zt");
        ResizeOrDie(table_, size, "oom zt");
        std::fill(table_.begin(), table_.end(), -1);
        size_t mask = table_.size() - 1;
        for (int p = 0; p < n_; p++) {
            size_t s = hash_[p] & mask;
            while (table_[s] >= 0) s = (s + 1) & mask;
            table_[s] = p;
        }
    }

    int width_, n_ = 0;
    std::vector<char> store_;
    std::vector<uint64_t> hash_;
    std::vector<int> group_, table_;
};

// Replaces the data by the columns of the set, one byte per sequence and unit, and their counts.
void StorePatterns(const ColumnSet& set, int w, const std::vector<double>& count) {
    // count must hold one entry per column of the set. The set owns copies of its columns, so
    // com.z can be overwritten here even though the columns were gathered from it.
    int npatt = set.Size();
    std::vector<char> row;
    ResizeOrDie(row, static_cast<size_t>(npatt) * w, "oom zt");
    for (int j = 0; j < com.ns; j++) {
        // Turns columns into rows. With w = 3, sequence j = 1 and pattern p = 2, bytes 3..5 of the
        // column go to bytes 6..8 of the row.
        for (int p = 0; p < npatt; p++) memcpy(&row[static_cast<size_t>(p) * w], set.Column(p) + j * w, w);
        com.zStore[j].assign(row.begin(), row.end());
        // The assignment may reallocate the buffer, so the raw pointer is taken again afterwards.
        com.z[j] = com.zStore[j].data();
    }
    ResizeOrDie(com.fpattStore, static_cast<size_t>(npatt), "oom fpatt");
    std::copy(count.begin(), count.end(), com.fpattStore.begin());
    com.fpatt = com.fpattStore.data();
    com.npatt = npatt;
    DataChanged();
}

void GatherColumn(int h, int w, char col[]) {
    // h counts units of w bytes, and col needs room for com.ns * w bytes.
    for (int j = 0; j < com.ns; j++)
        for (int k = 0; k < w; k++) col[j * w + k] = com.z[j][static_cast<size_t>(h) * w + k];
}

} // namespace

int CountSitePatterns() {
    // On entry com.z holds one column per site and com.pose[h] the gene of site h; on return com.z
    // holds patterns and com.pose[h] the pattern of site h. A second call would therefore read
    // pattern numbers as genes.
    int ns = com.ns, ls = com.ls, ngene = com.ngene;
    int w = com.seqtype == 1 && !com.cleandata ? 3 : 1;
    char timestr[32];
    if (noisy) printf("Counting site patterns.. %s\n", ElapsedTime(timestr));

    // The sites of each gene in site order.
    std::vector<int> first(ngene + 1, 0), order;
    ResizeOrDie(order, static_cast<size_t>(ls), "oom poset");
    // A counting sort by gene. For genes 1 0 1 0 of four sites, first becomes 0 2 4 after the
    // running sum and order becomes 1 3 0 2. Sites with a gene outside 0..ngene-1 are left out.
    for (int h = 0; h < ls; h++)
        if (com.pose[h] >= 0 && com.pose[h] < ngene) first[com.pose[h] + 1]++;
    for (int g = 0; g < ngene; g++) first[g + 1] += first[g];
    // The write positions advance in a copy, since first is still needed for the range of each
    // gene.
    std::vector<int> next(first.begin(), first.end() - 1);
    for (int h = 0; h < ls; h++)
        if (com.pose[h] >= 0 && com.pose[h] < ngene) order[next[com.pose[h]]++] = h;

    std::vector<int> newpose;
    ResizeOrDie(newpose, static_cast<size_t>(ls), "oom poset");
    std::vector<double> count;
    std::vector<char> col(static_cast<size_t>(ns) * w);
    ColumnSet set(ns * w);
    for (int g = 0; g < ngene; g++) {
        // Genes are handled one after another and never share a pattern, so the patterns of gene g
        // form one block from geneStart[g] up to geneStart[g + 1].
        com.geneStart[g] = set.Size();
        com.lgene[g] = 0;
        for (int k = first[g]; k < first[g + 1]; k++) {
            int h = order[k];
            GatherColumn(h, w, col.data());
            if (noisy >= 9 &&
                std::all_of(col.begin(), col.end(), [](char c) { return c == '-' || c == '?'; }))
                printf("Some sites have no data (no harm).\n");
            com.lgene[g]++;
            bool added;
            int p = set.Find(col.data(), g, &added);
            if (added) count.push_back(0);
            count[p]++;
            newpose[h] = p;
            if (noisy && ((h + 1) % 10000 == 0 || h + 1 == ls))
                printf("\r%12d site patterns at %3d sites, %s", set.Size(), h + 1, ElapsedTime(timestr));
        }
    }
    if (noisy) printf("\n");
    if (com.seqtype == 1 && ngene == 3 && com.lgene[0] == ls / 3) {
        printf("\nCheck the G option in data file? (Enter)\n");
        getchar();
    }
    com.geneStart[ngene] = set.Size();
    // Per-gene site counts become running totals, for example 100, 50, 25 become 100, 150, 175.
    // The last one can then be compared with ls.
    for (int g = 1; g < ngene; g++) com.lgene[g] += com.lgene[g - 1];
    if (com.lgene[ngene - 1] != ls) printf("\algene vs. ls, missing data\n");

    StorePatterns(set, w, count);
    std::copy(newpose.begin(), newpose.end(), com.pose);
    return 0;
}

int CollapsePatternsJC69(FILE* fout) {
    // JC69 treats all states alike, so columns that differ only in which state is which have the
    // same likelihood and can be merged. Clean columns 1 1 3 0 and 2 2 0 3 both become 0 0 1 2.
    // Patterns must be one byte wide here.
    const char* alphabet = com.seqtype == 2 ? AAAlphabet : NucAlphabet;
    const char* missing = com.seqtype == 2 ? "-?" : "-?N";
    if (noisy) printf("Counting site patterns again, for JC69.");

    int oldnpatt = com.npatt, gene = -1;
    std::vector<int> newIndex(oldnpatt);
    std::vector<double> count;
    std::vector<char> col(com.ns);
    ColumnSet set(com.ns);
    // Old gene starts are replaced in place while the patterns are walked. Each entry is read
    // before it is overwritten, and the inner loop lets empty genes share a start.
    for (int h = 0; h < oldnpatt; h++) {
        while (gene + 1 < com.ngene && com.geneStart[gene + 1] == h) com.geneStart[++gene] = set.Size();
        int label[256];
        std::fill(std::begin(label), std::end(label), -1);
        int nlabels = 0;
        GatherColumn(h, 1, col.data());
        if (com.cleandata) {
            // States are numbered in the order they first appear down the column.
            for (char& c : col) {
                int& l = label[static_cast<unsigned char>(c)];
                if (l < 0) l = nlabels++;
                c = static_cast<char>(l);
            }
        } else {
            bool scanned = true;
            for (char& c : col) {
                // The test of c comes first because strchr would match a zero byte to the end of
                // the string. All missing marks become '-', so they count as equal when columns
                // are compared.
                if (c && strchr(missing, c)) {
                    c = '-';
                    continue;
                }
                const char* q = c ? strchr(alphabet, c) : nullptr;
                if (!q) printf("strange character %c in seq.", c);
                // Letters at or beyond nStates in the alphabet are not plain states, and one of
                // them stops the relabelling of the whole column.
                if (!q || q - alphabet >= com.nStates) {
                    scanned = false;
                    break;
                }
            }
            // Ambiguity codes tie a column to its own letters: such a column is left as it is.
            for (int j = 0; scanned && j < com.ns; j++) {
                if (col[j] == '-') continue;
                // The n-th distinct letter is replaced by the n-th letter of the alphabet: with
                // the order T C A G, the columns A C - A and G A - G both become T C - T. Missing
                // marks take no label.
                int& l = label[static_cast<unsigned char>(com.z[j][h])];
                if (l < 0) l = nlabels++;
                col[j] = alphabet[l];
            }
        }
        bool added;
        int p = set.Find(col.data(), gene, &added);
        if (added) count.push_back(0);
        // Merged patterns add their weights, so the total weight stays the same.
        count[p] += com.fpatt[h];
        newIndex[h] = p;
    }
    // Genes that start at the old pattern count are never met in the loop, nor is the closing
    // entry; they get the final size.
    for (int g = gene + 1; g <= com.ngene; g++) com.geneStart[g] = set.Size();
    // Chains the two maps: a site with old pattern 4 gets newIndex[4].
    if (com.pose)
        for (int s = 0; s < com.ls; s++) com.pose[s] = newIndex[com.pose[s]];
    StorePatterns(set, 1, count);
    if (noisy) printf(" new no. site patterns:%7d\n", com.npatt);
    if (fout) WriteSitePatterns(fout);
    return 0;
}

int PatternWeightSimple(int relabel) {
    if (!com.cleandata) ErrorExit("\nPatternWeightSimple assumes cleandata");
    std::vector<char> col(com.ns);
    std::vector<double> count;
    ColumnSet set(com.ns);
    // All sites form one group, whatever their gene. Only the patterns and their counts are
    // replaced; com.pose and com.geneStart are not touched.
    for (int h = 0; h < com.ls; h++) {
        GatherColumn(h, 1, col.data());
        // With relabel set, columns equal up to a renaming of states are merged, as in
        // CollapsePatternsJC69.
        if (relabel) {
            int label[256];
            std::fill(std::begin(label), std::end(label), -1);
            int nlabels = 0;
            for (char& c : col) {
                int& l = label[static_cast<unsigned char>(c)];
                if (l < 0) l = nlabels++;
                c = static_cast<char>(l);
            }
        }
        bool added;
        int p = set.Find(col.data(), 0, &added);
        if (added) count.push_back(0);
        count[p]++;
        if (noisy && ((h + 1) % 10000 == 0 || h + 1 == com.ls))
            printf("\r%12d site patterns at %3d sites . .", set.Size(), h + 1);
    }
    if (noisy && com.ls > 10000) printf("\r%50s", "");
    StorePatterns(set, 1, count);
    return 0;
}

int PrintSitePatternMap(FILE* fout) {
    if (com.ls < 1) return 0;
    // The example names the second-to-last site, or the only one.
    int example = com.ls >= 2 ? com.ls - 2 : 0;
    // com.pose must already hold pattern indices, as CountSitePatterns leaves it. Sites and
    // patterns are printed from 1.
    fprintf(fout, "\n\nMapping site to pattern (i.e. site %d has pattern %d):\n", example + 1,
            com.pose[example] + 1);
    for (int h = 0; h < com.ls; h++) {
        fprintf(fout, "%6d", com.pose[h] + 1);
        if ((h + 1) % 10 == 0) fprintf(fout, "\n");
    }
    fprintf(fout, "\n");
    return 0;
}

void AllPatterns() {
    int ns = 0;
    printf("Number of sequences? ");
    if (scanf("%d", &ns) != 1 || ns < 0 || ns > NS) ErrorExit("number of sequences for AllPatterns");
    int64_t npatt = 1;
    for (int j = 0; j < ns; j++) {
        // Checking after each factor keeps the 64-bit product from overflowing. With 4 states, 15
        // sequences give 1073741824 patterns and pass, while 16 are refused. Zero sequences give
        // one empty pattern.
        npatt *= com.nStates;
        if (npatt > INT_MAX) ErrorExit("too many site patterns for AllPatterns");
    }
    com.ns = ns;
    com.npatt = static_cast<int>(npatt);
    printf("%3d species, %d site patterns\n", com.ns, com.npatt);
    com.cleandata = 1;
    ResizeOrDie(com.seqNameStore, static_cast<size_t>(ns), "oom in AllPatterns");
    ResizeOrDie(com.zStore, static_cast<size_t>(ns), "oom in AllPatterns");
    ResizeOrDie(com.fpattStore, static_cast<size_t>(npatt), "oom in AllPatterns");
    com.fpatt = com.fpattStore.data();
    for (int j = 0; j < ns; j++) {
        com.seqNameStore[j].assign(LSPNAME + 1, 0);
        com.seqName[j] = com.seqNameStore[j].data();
        snprintf(com.seqName[j], LSPNAME + 1, "Seq.%d ", j + 1);
        ResizeOrDie(com.zStore[j], static_cast<size_t>(npatt), "oom in AllPatterns");
        com.z[j] = com.zStore[j].data();
    }
    com.ngene = 1;
    com.geneStart[0] = 0;
    com.geneStart[1] = com.npatt;
    com.rgene[0] = 1;
    // Pattern h is h written in base nStates, with the last sequence as the lowest digit. For 4
    // states and 3 sequences, h = 27 gives the states 1, 2, 3.
    for (int h = 0; h < com.npatt; h++) {
        com.fpatt[h] = 1;
        for (int j = ns - 1, rest = h; j >= 0; j--, rest /= com.nStates)
            com.z[j][h] = static_cast<char>(rest % com.nStates);
    }
    // Each pattern has weight 1, so the number of sites equals the number of patterns.
    com.lgene[0] = com.ls = com.npatt;
    DataChanged();
}
