// The sequence-file reader: head, option lines, sequential, interleaved and NEXUS bodies, pattern counts.
#include "vorlik.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// The EOF test comes first because the cast would turn EOF, -1 in the usual libraries, into byte
// 255 and ask isalnum about a character that was not read.
bool IsAlnum(int c) {
    return c != EOF && isalnum(static_cast<unsigned char>(c));
}

// The data-type settings of one data set.
struct DataType {
    int unit;    // characters per site: 3 for codons
    int gap;     // blank interval of printed alignments
    int nstates; // leading letters of the alphabet that are states
    const char* alphabet;
    bool nucleotides;
    // Position of each upper-case byte in the alphabet, or -1.
    int position[256];
};

// Built anew from com.seqtype for each data set. Positions in the alphabet carry the meaning used
// later: below nstates is a state, nstates or above is an ambiguity or gap character, and -1 is
// not part of the alphabet. For nucleotides, position 3 is thus a state and position 4 is not.
DataType SetDataType() {
    DataType t{};
    bool codons = com.seqtype == 1 || com.seqtype == 3;
    t.unit = codons ? 3 : 1;
    t.gap = codons ? 3 : 10;
    t.nstates = com.seqtype == 2 ? 20 : 4;
    t.alphabet = AlphabetOf(com.seqtype);
    t.nucleotides = com.seqtype == 0 || com.seqtype == 1;
    std::fill(std::begin(t.position), std::end(t.position), -1);
    // Filled from the last letter to the first, so that a letter listed twice keeps its lowest
    // position.
    for (int i = static_cast<int>(strlen(t.alphabet)) - 1; i >= 0; i--)
        t.position[static_cast<unsigned char>(t.alphabet[i])] = i;
    return t;
}

void PrintAmbiguityTable() {
    printf("\n\nAmbiguity character definition table:\n\n");
    for (int i = 0; i < NNUCCHARS; i++) {
        printf("%c (%d): ", NucAlphabet[i], NucAmbiguityTable.count[i]);
        for (int j = 0; j < NucAmbiguityTable.count[i]; j++)
            printf("%c ", NucAmbiguityTable.nucleotides[i][j]);
        printf("\n");
    }
}

// For callers that have already printed a message with values in it; StopReading covers those with
// a ready-made string.
[[noreturn]] void Stop() {
    exit(-1);
}

// Where the reader stands, for the line that comes before its messages: the stream being read and the
// 0-based sequence being read (-1 for none).
FILE* whereFile = nullptr;
// The readers set this at each sequence and ReadSeq puts it back to -1 after the body, so that
// messages about the head or the pattern counts do not name a sequence.
int whereSeq = -1;

// Finds the line number by rereading the file from its start up to the current position. A stream
// without a position (ftell gives -1) or a null whereFile leaves the line out. The stream is not
// put back where it was, so a call must be followed by the end of the run.
void SayWhere() {
    printf("\nsequence file %s", com.seqf.empty() ? "(unnamed)" : com.seqf.c_str());
    long pos = whereFile ? ftell(whereFile) : -1;
    if (pos >= 0) {
        // The line is counted from the start of the file; the run ends after the message, so the stream may
        // move.
        bool atEnd = feof(whereFile);
        // The end-of-file flag had to be taken before this call, because rewind clears it.
        rewind(whereFile);
        int line = 0, last = '\n';
        for (long i = 0; i < pos; i++) {
            int c = getc(whereFile);
            if (c == EOF) break;
            // A line is counted at its first character, not at its newline. After ReadLine has
            // taken "ab" and its newline, the count is still 1, so the message names the line just
            // read and not the one after it.
            if (last == '\n') line++;
            last = c;
        }
        printf(atEnd ? ", end of the file after line %d" : ", line %d", line);
    }
    if (whereSeq >= 0) {
        printf(", sequence %d", whereSeq + 1);
        if (com.seqName[whereSeq] && com.seqName[whereSeq][0]) printf(" (%s)", com.seqName[whereSeq]);
    }
    printf(":");
}

[[noreturn]] void StopReading(const char* message) {
    SayWhere();
    ErrorExit(message);
}

// Names of this data set cut to the name limit: the sequence and its name as the file gives it.
std::vector<std::pair<int, std::string>> shortenedNames;

// Takes the name of sequence j from the line at pos and returns where its sequence starts: the name ends
// at the first two blanks, or without them after 50 characters or at the end of the line. A longer name
// keeps its first 50 characters; the rest of it must not be read as sites.
size_t ReadName(const std::string& line, size_t pos, int j) {
    // Reads line[i] without a range check; the two trimming loops call it only while their length
    // is above zero.
    auto graphic = [&](size_t i) { return isgraph(static_cast<unsigned char>(line[i])) != 0; };
    while (pos < line.size() && isspace(static_cast<unsigned char>(line[pos]))) pos++;
    // Two blanks end the name, so single blanks may stand inside it: "Homo sapiens  ACGT" gives
    // the name "Homo sapiens" and returns 12, the index of the first blank. With the name alone on
    // its line, the end of the line is returned and the sites come from the next lines.
    size_t end = line.find("  ", pos);
    if (end == std::string::npos) end = std::min<size_t>(pos + LSPNAME, line.size());
    // Trailing characters without a visible shape, such as blanks or a carriage return, are
    // dropped from the name, but the returned position stays at end, as the site reader passes
    // over them anyway.
    size_t n = end - pos;
    while (n > 0 && !graphic(pos + n - 1)) n--;
    // Trimmed a second time because the cut at the limit may fall just behind a blank inside the
    // name.
    size_t kept = std::min<size_t>(n, LSPNAME);
    while (kept > 0 && !graphic(pos + kept - 1)) kept--;
    char* name = com.seqName[j];
    // Clears the whole buffer of LSPNAME + 1 bytes; as at most LSPNAME bytes are copied next, the
    // name stays terminated.
    memset(name, 0, LSPNAME + 1);
    memcpy(name, line.data() + pos, kept);
    if (n > static_cast<size_t>(LSPNAME)) {
        printf("\nWarning: the name of sequence %d has %zu characters; it is shortened to its first %d: %s\n",
               j + 1, n, LSPNAME, name);
        // The full name is kept for RefuseNamesMadeEqual, which can run only when all names are
        // known.
        shortenedNames.emplace_back(j, line.substr(pos, n));
    }
    return end;
}

// Two different names that became one by the shortening would make two sequences one name.
void RefuseNamesMadeEqual() {
    // Gives the name as it stood in the file: the kept long form if sequence k was shortened,
    // otherwise the stored name, which is then complete.
    auto fullName = [](int k) {
        for (const auto& [j, full] : shortenedNames)
            if (j == k) return full;
        return std::string(com.seqName[k]);
    };
    for (const auto& [j, full] : shortenedNames)
        for (int k = 0; k < com.ns; k++) {
            // Only a clash that the shortening caused is refused. Names that were already the same
            // in the file have equal full names and pass here. Sequence k need not be a shortened
            // one: a name of exactly LSPNAME characters can clash with the cut form of a longer
            // one.
            if (k == j || strcmp(com.seqName[k], com.seqName[j]) != 0 || fullName(k) == full) continue;
            int a = std::min(j, k), b = std::max(j, k);
            std::string message = "sequences " + std::to_string(a + 1) + " (" + fullName(a) + ") and " +
                                  std::to_string(b + 1) + " (" + fullName(b) + ") have the same name " +
                                  com.seqName[j] + " once shortened to " + std::to_string(LSPNAME) +
                                  " characters";
            ErrorExit(message.c_str());
        }
}

// Adds the characters of line from pos to sequence j until it holds ls sites; returns its new count.
// block is the 0-based block of an interleaved body, or -1 for a sequential one; known0 is the number of
// sites of the first sequence read so far.
int AddSiteChars(const DataType& t, const std::string& line, size_t pos, int j, int count, int block,
                 int known0) {
    // Characters that are neither in the alphabet, nor a dot, nor a letter are passed over, which
    // is how blanks and site numbers may stand among the sites. Characters behind site ls on the
    // same line are ignored.
    char* z = com.z[j];
    for (; pos < line.size() && count < com.ls; pos++) {
        int c = static_cast<unsigned char>(line[pos]);
        // Byte 255 is what EOF becomes when it is stored in a char, so it is taken as the end of
        // the data and not as a site.
        if (c == 255) StopReading(block < 0 ? "EOF?" : "EOF");
        c = toupper(c);
        // U is stored as T before the lookup, so RNA and DNA sequences give the same letters in
        // com.z.
        if (t.nucleotides && c == 'U') c = 'T';
        if (t.position[c] >= 0) {
            z[count++] = static_cast<char>(c);
        } else if (c == '.') {
            if (j == 0) {
                if (block < 0) StopReading(". in 1st seq.?");
                SayWhere();
                printf("err: . in 1st seq, group %d.\n", block + 1);
                Stop();
            }
            // A dot copies the site of the first sequence, which must have been read already. In
            // interleaved data, if the first sequence holds 60 sites after this block, a dot at
            // count 60 (site 61) is refused. Sequential bodies pass com.ls as known0, since the
            // first sequence is then complete, and the loop condition keeps count below it.
            if (count >= known0) {
                SayWhere();
                printf("\nerr: . at %d seq %d block %d: the first sequence has no site there.\n", count + 1,
                       j + 1, block + 1);
                Stop();
            }
            z[count] = com.z[0][count];
            count++;
        } else if (isalpha(c)) {
            if (block < 0) {
                SayWhere();
                printf("\nerr: %c at %d seq %d.", c, count + 1, j + 1);
                printf("\nDid you separate the sequence from its name by 2 spaces?\n");
            } else {
                SayWhere();
                printf("\nerr:%c at %d seq %d block %d.", c, count + 1, j + 1, block + 1);
            }
            Stop();
        }
    }
    return count;
}

// Each sequence starts on a new line with its name and goes on over as many lines as it takes to
// reach com.ls sites. The count alone ends a sequence: if one is short, the lines of the next,
// name included, are read as its sites.
void ReadSequential(const DataType& t, FILE* fseq) {
    std::string line;
    if (noisy) printf("Reading sequences, sequential format..\n");
    for (int j = 0; j < com.ns; j++) {
        whereSeq = j;
        if (!ReadLine(fseq, line)) StopReading("EOF?");
        // Covers empty lines between sequences and also the unread end of a line that fscanf left
        // behind after gene lengths.
        if (LineIsBlank(line.c_str()) && SkipToSeqLine(fseq, line) == -1) {
            SayWhere();
            printf("err: empty line (seq %d)\n", j + 1);
            Stop();
        }
        // The comparison gives 0 or 1, so a leading '>' or '=' is stepped over and does not become
        // part of the name.
        size_t pos = !line.empty() && (line[0] == '>' || line[0] == '=');
        pos = ReadName(line, pos, j);
        if (noisy >= 2) printf("Reading seq #%2d: %s     \n", j + 1, com.seqName[j]);
        for (int count = 0;;) {
            count = AddSiteChars(t, line, pos, j, count, -1, com.ls);
            if (count == com.ls) break;
            if (!ReadLine(fseq, line)) {
                SayWhere();
                printf("\nEOF at site %d, seq %d\n", count + 1, j + 1);
                Stop();
            }
            pos = 0;
        }
    }
}

// Each block has one line per sequence, in the same order. Blocks are read until every sequence
// holds com.ls sites; a sequence that is complete still takes its line from the block, so the
// order of lines is kept. With com.ls at 0 the body is not read and the names stay empty.
void ReadInterleaved(const DataType& t, FILE* fseq) {
    std::string line;
    std::vector<int> nread(com.ns, 0);
    if (noisy) printf("Reading sequences, interlaved format..\n");
    auto complete = [&] {
        return std::all_of(nread.begin(), nread.end(), [](int n) { return n == com.ls; });
    };
    for (int block = 0; !complete(); block++) {
        for (int j = 0; j < com.ns; j++) {
            whereSeq = j;
            if (!ReadLine(fseq, line)) {
                SayWhere();
                printf("\nerr reading site %d, seq %d group %d\nsites read in each seq:", nread[j] + 1, j + 1,
                       block + 1);
                ErrorExit("EOF?");
            }
            if (!LineHasSeqData(line.c_str())) {
                // Blank lines may separate blocks, so they are skipped before the first sequence
                // of a block. Inside a block a line without data would shift the later lines to
                // the wrong sequences, so it ends the run.
                if (j > 0 || SkipToSeqLine(fseq, line) == -1) {
                    SayWhere();
                    printf("\n%d, seq %d group %d", nread[j] + 1, j + 1, block + 1);
                    ErrorExit(j > 0 ? "empty line." : "EOF?");
                }
            }
            size_t pos = 0;
            // Names are expected in the first block only. In later blocks the line is read from
            // its first character, and a repeated name would be taken as sites.
            if (block == 0) {
                pos = ReadName(line, 0, j);
                if (noisy >= 2) printf("Reading seq #%2d: %s     \r", j + 1, com.seqName[j]);
            }
            // For j above 0, nread[0] already includes this block, so a dot can refer to the line
            // of the first sequence just above.
            nread[j] = AddSiteChars(t, line, pos, j, nread[j], block, nread[0]);
        }
        if (noisy > 2) {
            printf("\nblock %3d:", block + 1);
            for (int j = 0; j < com.ns; j++) printf(" %6d", nread[j]);
        }
    }
}

// How the option lines assign the sites to genes; the site-to-gene array is filled once the head has been
// checked against the file, so that a wrong head does not fill it first.
enum class SiteGenes { FIRST, CODON_POSITIONS, MARKS, LENGTHS };
// ReadSeq sets this back to FIRST for each data set; otherwise the gene layout of the previous set
// would be applied to one without gene lines.
SiteGenes siteGenes = SiteGenes::FIRST;
std::vector<int> geneMarks; // as read, 0-based, one per site

// Needs com.pose with room for nsites entries. For LENGTHS the gene lengths must add up to nsites,
// as ReadGeneLengths has checked, or g would run past the last gene. With lengths 2, 0, 3, sites 0
// and 1 get gene 0; at site 2 the inner loop steps over the empty gene 1, end becomes 5, and sites
// 2 to 4 get gene 2.
void FillSiteGenes(int nsites) {
    int* pose = com.pose;
    for (int h = 0, g = 0, end = com.lgene[0]; h < nsites; h++) switch (siteGenes) {
        case SiteGenes::FIRST:
            pose[h] = 0;
            break;
        case SiteGenes::CODON_POSITIONS:
            pose[h] = h % 3;
            break;
        case SiteGenes::MARKS:
            pose[h] = geneMarks[h];
            break;
        case SiteGenes::LENGTHS:
            while (h >= end) end += com.lgene[++g];
            pose[h] = g;
            break;
        }
}

// The option letters of the head line; returns the number of gene lines that follow.
int ReadOptionLetters(const std::string& line, int* interleaved, bool* optionC) {
    int nG = 0;
    *optionC = false;
    for (unsigned char ch : line) {
        // Blanks and punctuation on the head line are passed over; a digit, however, counts as an
        // option and is refused as a bad one.
        if (!isalnum(ch)) continue;
        int c = toupper(ch);
        if (c == 'I')
            *interleaved = 1;
        else if (c == 'S')
            *interleaved = 0;
        else if (c == 'G')
            nG++;
        else if (c == 'C')
            *optionC = true;
        else if (c != 'P') {
            SayWhere();
            printf("\nBad option '%c' in first line of seqfile\n", c);
            Stop();
        }
    }
    if (!*optionC) return nG;
    if (com.seqtype == 2) StopReading("option C?");
    if (com.seqtype == 0) {
        // For nucleotides C means three genes by codon position, so it needs a G beside it and a
        // length that divides by 3. With 300 sites each gene gets 100.
        if (com.ls % 3 != 0 || nG < 1) StopReading("option C?");
        com.ngene = 3;
        for (int g = 0; g < 3; g++) com.lgene[g] = com.ls / 3;
        com.coding = 1;
        if (com.readpattern) StopReading("partterns for coding sequences (G C P) not implemented.");
        siteGenes = SiteGenes::CODON_POSITIONS;
    }
    // C uses up one G, so "GC" leaves no gene line to read, while "GGC" leaves one, which
    // ReadGeneLines then refuses.
    return std::max(nG - 1, 0);
}

void ReadGeneMarks(FILE* fseq, int nsites) {
    if (com.readpattern) StopReading("option PG: use number of patterns in each gene and not site marks");
    geneMarks.clear();
    for (int h = 0; h < nsites; h++) {
        int mark = 0;
        // With fewer than ten genes each digit is a mark by itself, so marks may be written
        // without blanks: "1123" gives the genes 0, 0, 1, 2. From ten genes on a mark can have two
        // digits, and the marks must be separated.
        if (com.ngene < 10) {
            int c;
            do c = fgetc(fseq);
            while (c != EOF && !isdigit(c));
            if (c == EOF) StopReading("sequence file, gene marks");
            mark = c - '0';
        } else if (fscanf(fseq, "%d", &mark) != 1) {
            StopReading("sequence file, gene marks");
        }
        if (mark < 1 || mark > com.ngene) {
            SayWhere();
            printf("\ngene mark %d at %d?\n", mark, h + 1);
            Stop();
        }
        geneMarks.push_back(mark - 1);
    }
    siteGenes = SiteGenes::MARKS;
    // The rest of the last line of marks is dropped, so that the sequence reader starts at the
    // beginning of a line.
    std::string rest;
    if (!ReadLine(fseq, rest)) StopReading("sequence file, gene marks");
}

// Takes the lengths that stand on the line of the G option first and reads the remaining ones from
// the following lines. Lengths are in units of nsites: codons for codon data, patterns for pattern
// data.
void ReadGeneLengths(FILE* fseq, const std::string& rest, int nsites, int unit) {
    int g = 0;
    for (const char* p = rest.c_str(); g < com.ngene; g++) {
        while (*p && !IsAlnum(*p) && !(*p == '-' && isdigit(static_cast<unsigned char>(p[1])))) p++;
        if (!isdigit(static_cast<unsigned char>(*p)) && *p != '-') break;
        char* end;
        long v = strtol(p, &end, 10);
        // Clamped before the cast, so that a huge number cannot wrap round to a plausible length;
        // every negative value becomes -1 and is refused below.
        com.lgene[g] = static_cast<int>(std::clamp<long>(v, -1, INT_MAX));
        p = end;
    }
    for (; g < com.ngene; g++)
        if (fscanf(fseq, "%d", &com.lgene[g]) != 1) StopReading("EOF at lgene");
    // Summed in 64 bits, because several lengths near INT_MAX would overflow an int before the
    // comparison with nsites.
    int64_t total = 0;
    for (g = 0; g < com.ngene; g++) {
        if (com.lgene[g] < 0) {
            char message[96];
            snprintf(message, sizeof(message), "gene %d has a negative length (option G)", g + 1);
            StopReading(message);
        }
        total += com.lgene[g];
    }
    if (total != nsites) {
        SayWhere();
        PrintIntMatrix(stdout, com.lgene, 1, com.ngene);
        printf("\n%6d != %lld", nsites, static_cast<long long>(total));
        printf("\nOption G: total length over genes is not correct\n");
        if (unit == 3) printf("Note: gene length is in number of codons.\n");
        printf("Sequence length in number of nucleotides.\n");
        Stop();
    }
    siteGenes = SiteGenes::LENGTHS;
}

// The gene lines, one for each G of the head line that C did not take.
void ReadGeneLines(FILE* fseq, int nG, bool optionC, int unit) {
    for (int i = 0; i < nG; i++) {
        int c;
        for (;;) {
            c = fgetc(fseq);
            if (c == EOF) StopReading("end of seqfile before the gene line (option G)");
            // The opening bracket has been read here, and SkipBracketComment goes on from the
            // character behind it. Other characters before the option letter that are neither
            // letters nor digits are skipped.
            if (c == '[')
                SkipBracketComment(fseq);
            else if (IsAlnum(c))
                break;
        }
        if (toupper(c) != 'G') {
            SayWhere();
            printf("Bad option '%c' in option lines in seqfile\n", c);
            Stop();
        }
        if (optionC) StopReading("incorrect option format, use GC?\n");
        if (fscanf(fseq, "%d", &com.ngene) != 1) StopReading("expecting #gene here..");
        if (com.ngene > NGENE) StopReading("raise NGENE?");
        if (com.ngene < 1) StopReading("option G needs at least one gene");
        std::string rest;
        ReadLine(fseq, rest);
        // What follows the number of genes decides the form: nothing but blanks or punctuation
        // means one mark per site on the next lines, anything else means gene lengths.
        if (LineIsBlank(rest.c_str()))
            ReadGeneMarks(fseq, com.ls / unit);
        else
            ReadGeneLengths(fseq, rest, com.ls / unit, unit);
    }
}

// Every site of the head takes at least one byte of the file; a head that asks for more than the rest of the
// file holds is refused before its buffers are filled.
void CheckHeadAgainstFileSize(FILE* fseq) {
    // A stream that cannot be positioned gives no size, so the check is left out for it.
    const long pos = ftell(fseq);
    if (pos < 0 || fseek(fseq, 0, SEEK_END) != 0) return;
    const long end = ftell(fseq);
    fseek(fseq, pos, SEEK_SET);
    // Multiplied in 64 bits, as the product of two valid ints may not fit in an int. Names, blanks
    // and line ends are not counted, so passing the check does not mean that the body is complete.
    const long long need = static_cast<long long>(com.ns) * com.ls;
    if (end < 0 || need <= end - pos) return;
    char message[200];
    snprintf(message, sizeof(message),
             "the head gives %d sequences of %d sites, more than the %ld bytes left in the file can hold",
             com.ns, com.ls, end - pos);
    StopReading(message);
}

void ReadPatternCounts(FILE* fseq) {
    ResizeOrDie(com.fpattStore, static_cast<size_t>(com.ls), "oom fpatt");
    com.fpatt = com.fpattStore.data();
    char message[160];
    double total = 0;
    for (int h = 0; h < com.ls; h++) {
        double& n = com.fpatt[h];
        if (fscanf(fseq, "%lf", &n) != 1) {
            snprintf(message, sizeof(message), "only %d of %d pattern counts could be read", h, com.ls);
            StopReading(message);
        }
        // A count weighs a pattern's log-likelihood; it must be a number of sites (or a proportion).
        if (!(std::isfinite(n) && n >= 0)) {
            snprintf(message, sizeof(message),
                     "the count of pattern %d is %g; counts are finite and not negative", h + 1, n);
            StopReading(message);
        }
        total += n;
    }
    // The total becomes the number of sites.
    if (total > INT_MAX) {
        snprintf(message, sizeof(message), "the pattern counts add up to %.15g sites, more than %d", total,
                 INT_MAX);
        StopReading(message);
    }
}

// Looks up letters, so it belongs before the sequences are encoded. AddSiteChars stores only
// characters of the alphabet, hence the position cannot be -1 here and the upper bound is enough.
bool DataAreClean(const DataType& t) {
    for (int j = 0; j < com.ns; j++)
        for (int h = 0; h < com.ls; h++)
            if (t.position[static_cast<unsigned char>(com.z[j][h])] >= t.nstates) return false;
    return true;
}

void PrintData(FILE* fout, const DataType& t) {
    PrintAlignment(fout, com.seqName, com.z, com.ns, com.ls, com.ls, t.gap, com.seqtype, 0, 0, nullptr);
}

// Pattern data: the counts follow the columns; genes are given as numbers of patterns.
void FinishPatternData() {
    com.npatt = com.ls;
    double total = SumVec(com.fpatt, com.npatt);
    // Counts that add up to no more than one are proportions, not numbers of sites.
    if (total > 1.00001) {
        com.ls = static_cast<int>(total);
        if (noisy) printf("\n%d site patterns read, %d sites\n", com.npatt, com.ls);
    }
    com.geneStart[0] = 0;
    if (com.ngene == 1) {
        com.lgene[0] = com.ls;
        com.geneStart[1] = com.npatt;
        return;
    }
    for (int g = 0; g < com.ngene; g++) {
        // The number of patterns must be taken out first, because lgene[g] is overwritten with the
        // cumulative number of sites at the end of the same pass.
        int n = com.lgene[g];
        com.geneStart[g + 1] = com.geneStart[g] + n;
        int sites = 0;
        for (int h = com.geneStart[g]; h < com.geneStart[g + 1]; h++) sites += static_cast<int>(com.fpatt[h]);
        com.lgene[g] = (g ? com.lgene[g - 1] : 0) + sites;
    }
}

} // namespace

// Not the opposite of LineIsBlank: a line of dashes has data here but is blank there, and a line
// of digits has no data here but is not blank there. The two cannot be exchanged.
int LineHasSeqData(const char line[]) {
    for (const char* p = line; *p; p++)
        if (isalpha(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-' || *p == '?') return 1;
    return 0;
}

int LineIsBlank(const char line[]) {
    for (const char* p = line; *p; p++)
        if (isalnum(static_cast<unsigned char>(*p))) return 0;
    return 1;
}

int SkipToSeqLine(FILE* f, std::string& line) {
    while (ReadLine(f, line))
        if (LineHasSeqData(line.c_str())) return 0;
    return -1;
}

// White space before the next character is consumed; only that character is put back.
bool AtEndOfFile(FILE* f) {
    int c;
    while ((c = getc(f)) != EOF && isspace(c)) {}
    if (c == EOF) return true;
    ungetc(c, f);
    return false;
}

// Ends at the first closing bracket, so comments cannot be nested.
int SkipBracketComment(FILE* f) {
    for (int c; (c = fgetc(f)) != ']';) {
        if (c == EOF) StopReading("expecting ]");
        if (noisy) putchar(c);
    }
    return 0;
}

int ReadSeqFileHead(FILE* fseq, int* isNexus) {
    long long ns, ls;
    // Two leading numbers mark the plain format. They are read as long long, so that a count too
    // large for int can be recognised. A clamped number of sequences is left to the range checks
    // in ReadSeq, while a changed number of sites is refused here.
    if (fscanf(fseq, "%lld%lld", &ns, &ls) == 2) {
        // Beyond the range of int no count can be held; the checks of the reader then see the held value.
        com.ns = static_cast<int>(std::clamp<long long>(ns, INT_MIN, INT_MAX));
        com.ls = static_cast<int>(std::clamp<long long>(ls, INT_MIN, INT_MAX));
        if (com.ls != ls) {
            char message[128];
            snprintf(message, sizeof(message), "the head gives %lld sites, more than %d", ls, INT_MAX);
            StopReading(message);
        }
        *isNexus = 0;
        return 0;
    }
    *isNexus = 1;
    printf("\nseq file is not quor/phylip format.  Trying nexus format.");
    std::string line;
    // Reads on to the next line containing the word and leaves it in lower case, so the words must
    // be given in lower case too. Each call starts with a new line: "ntax" is not found on the
    // line of "begin data".
    auto seek = [&](const char* word, const char* eofMessage) {
        for (;;) {
            if (!ReadLine(fseq, line)) ErrorExit(eofMessage);
            std::transform(line.begin(), line.end(), line.begin(),
                           [](unsigned char c) { return static_cast<char>(tolower(c)); });
            if (line.find(word) != std::string::npos) return;
        }
    };
    seek("begin data", "seq err1: EOF");
    seek("ntax", "seq err2: EOF");
    size_t ntax = line.find("ntax"), eq = line.find('=', ntax);
    if (eq == std::string::npos || sscanf(line.c_str() + eq + 1, "%d", &com.ns) != 1) StopReading("seq err");
    // nchar is looked for on the line that held ntax, so both must stand on one line, as in
    // "ntax=5 nchar=100".
    size_t nchar = line.find("nchar");
    if (nchar == std::string::npos) StopReading("expect nchar");
    eq = line.find('=', nchar);
    if (eq == std::string::npos || sscanf(line.c_str() + eq + 1, "%d", &com.ls) != 1) StopReading("expect =");
    seek("matrix", "seq err1: EOF");
    return 0;
}

// Drops a site from all sequences when any of them has a character there that is not a state.
// Codons go as a whole: with u = 3, an ambiguity at character 7 marks codon 2, and characters 6 to
// 8 are removed everywhere. Works on letters, with com.ls still counted in characters.
int RemoveIndel() {
    DataType t = SetDataType();
    int u = t.unit, nsites = com.ls / u;
    if (com.ls % u) ErrorExit("ls in RemoveIndel.");
    std::vector<char> miss;
    ResizeOrDie(miss, static_cast<size_t>(nsites), "oom miss");
    for (int j = 0; j < com.ns; j++) {
        int nambiguous = 0;
        for (int h = 0; h < com.ls; h++) {
            int c = toupper(static_cast<unsigned char>(com.z[j][h]));
            int k = t.position[c];
            if (k < 0 || k >= t.nstates) {
                miss[h / u] = 1;
                nambiguous++;
            }
        }
        if (noisy > 2 && nambiguous) printf("\n%6d ambiguity characters in seq. %d", nambiguous, j + 1);
    }
    int nremoved = static_cast<int>(std::count(miss.begin(), miss.end(), 1));
    if (noisy > 2) {
        printf("\n%d sites are removed. ", nremoved);
        if (nremoved < 1000)
            for (int h = 0; h < nsites; h++)
                if (miss[h]) printf(" %2d", h + 1);
    }
    // Pattern data keep their counts, and genes given as numbers of patterns, with the kept columns.
    std::vector<int> geneOf;
    if (com.readpattern && com.ngene > 1) {
        // The gene of each column is listed before any length changes; the loop below lowers the
        // lengths and could no longer derive it from them.
        for (int g = 0; g < com.ngene; g++) geneOf.insert(geneOf.end(), com.lgene[g], g);
        for (int h = 0; h < nsites; h++)
            if (miss[h]) com.lgene[geneOf[h]]--;
    }
    int kept = 0;
    for (int h = 0; h < nsites; h++) {
        if (miss[h]) continue;
        // The kept columns move forward in place. Since kept is never above h, no column is
        // overwritten before it has been moved or dropped.
        if (kept != h) {
            for (int j = 0; j < com.ns; j++) memmove(com.z[j] + kept * u, com.z[j] + h * u, u);
            if (com.pose) com.pose[kept] = com.pose[h];
            if (com.readpattern && com.fpatt) com.fpatt[kept] = com.fpatt[h];
        }
        kept++;
    }
    com.ls = kept * u;
    return 0;
}

void EncodeSeqData() {
    // Expects com.ls in codons for codon data, as ReadSeq leaves it after its division by 3; 100
    // codons are 300 characters to encode.
    int n = com.ls * ((com.seqtype == 1 || com.seqtype == 3) ? 3 : 1);
    for (int j = 0; j < com.ns; j++)
        if (CodeSeq(com.z[j], n, 1, com.seqtype) == -1) ErrorExit("when coding data.");
}

// Returns 0 when the data are ready and 1 when no sites are left; format errors end the run. The
// steps depend on their order: options before buffers, body before pattern counts, gap removal
// while com.ls still counts characters, and encoding before the patterns are made.
int ReadSeq(FILE* fout, FILE* fseq, int cleandata) {
    whereFile = fseq;
    whereSeq = -1;
    DataType t = SetDataType();
    com.readpattern = 0;
    if (com.seqtype == 4) ErrorExit("seqtype==BINs, check with author");
    if (noisy >= 9 && t.alphabet == NucAlphabet) PrintAmbiguityTable();

    int isNexus = 0;
    ReadSeqFileHead(fseq, &isNexus);
    if (com.ns > NS) StopReading("too many sequences.. raise NS?");
    char message[128];
    if (com.ns < 1) {
        snprintf(message, sizeof(message), "the sequence file gives %d sequences; at least 1 is needed",
                 com.ns);
        StopReading(message);
    }
    if (com.ls < 0) {
        snprintf(message, sizeof(message), "the sequence file gives a negative number of sites, %d", com.ls);
        StopReading(message);
    }
    if (t.unit == 3 && com.ls % 3) {
        SayWhere();
        printf("\n%d nucleotides, not a multiple of 3!", com.ls);
        Stop();
    }
    if (noisy) printf("\nns = %d  \tls = %d\n", com.ns, com.ls);

    com.rgene[0] = 1;
    com.ngene = 1;
    siteGenes = SiteGenes::FIRST;
    shortenedNames.clear();

    std::string line;
    if (!isNexus) {
        if (!ReadLine(fseq, line)) StopReading("ReadSeq: first line");
        // P must be known before the other options are handled, since codon-position genes and
        // gene marks are refused for pattern data.
        if (line.find_first_of("Pp") != std::string::npos) com.readpattern = 1;
    }
    int interleaved = 0;
    if (!isNexus) {
        bool optionC;
        int nG = ReadOptionLetters(line, &interleaved, &optionC);
        ReadGeneLines(fseq, nG, optionC, t.unit);
    }

    CheckHeadAgainstFileSize(fseq);
    ResizeOrDie(com.zStore, static_cast<size_t>(com.ns), "oom z");
    ResizeOrDie(com.seqNameStore, static_cast<size_t>(com.ns), "oom z");
    for (int j = 0; j < com.ns; j++) {
        com.seqNameStore[j].assign(LSPNAME + 1, 0);
        com.seqName[j] = com.seqNameStore[j].data();
        ResizeOrDie(com.zStore[j], static_cast<size_t>(com.ls), "oom z");
        com.z[j] = com.zStore[j].data();
    }
    if (com.readpattern) {
        // Patterns are not sites, so there is no site-to-gene array; other code tests this pointer
        // for null, as RemoveIndel does.
        com.pose = nullptr;
    } else {
        ResizeOrDie(com.poseStore, static_cast<size_t>(com.ls / t.unit), "oom pose");
        com.pose = com.poseStore.data();
        FillSiteGenes(com.ls / t.unit);
    }
    if (interleaved)
        ReadInterleaved(t, fseq);
    else
        ReadSequential(t, fseq);
    whereSeq = -1;
    RefuseNamesMadeEqual();
    if (com.readpattern) ReadPatternCounts(fseq);

    bool clean = DataAreClean(t);
    if (!clean && cleandata) {
        if (noisy > 2) printf("\nSites with gaps or missing data are removed.\n");
        if (fout) {
            fprintf(fout, "\nBefore deleting alignment gaps\n");
            fprintf(fout, " %6d %6d\n", com.ns, com.ls);
            PrintData(fout, t);
        }
        RemoveIndel();
        if (fout) fprintf(fout, "\nAfter deleting gaps. %d sites\n", com.ls);
        clean = true;
    }
    // What this data set holds decides, not what an earlier one left behind.
    com.cleandata = clean;
    if (fout && !com.readpattern) {
        fprintf(fout, " %6d %6d\n", com.ns, com.ls);
        PrintData(fout, t);
    }
    // From here on com.ls counts codons for codon data; the steps above work in characters.
    if (t.unit == 3) com.ls /= 3;

    if (com.ngene == 1 && com.Mgene == 1) com.Mgene = 0;
    if (com.ngene > 1 && com.Mgene == 1 && com.verbose) SeparateGeneFiles();
    // A bootstrap run ends here, after the samples are written from letters that are not yet
    // encoded.
    if (com.bootstrap) {
        BootstrapSeq("boot.txt");
        CloseRunFiles();
        exit(0);
    }
    if (com.cleandata) EncodeSeqData();
    if (noisy >= 2) printf("\nSequences read..\n");
    // Reached with an empty head or when gap removal took every site; the pattern step is then
    // skipped.
    if (com.ls == 0) {
        printf("no sites. Got nothing to do\n");
        whereFile = nullptr;
        return 1;
    }
    if (com.readpattern)
        FinishPatternData();
    else
        CountSitePatterns();
    DataChanged();
    if (fout) {
        fprintf(fout, "\nPrinting out site pattern counts\n\n");
        WriteSitePatterns(fout);
    }
    whereFile = nullptr;
    return 0;
}
