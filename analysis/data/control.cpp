/*
 * Turns the "key = value" lines of a control file into the run's options, held in com and a few
 * globals. ReadControlFile cuts each line into word, number and text, FindControlKey turns the
 * word into an index into keys, and StoreValue stores the value under that index. Storing follows
 * the order of the file, and the kappa and alpha lists depend on options stored before them. Once
 * the file is read, CheckOptions weighs the options against each other, adjusting some and ending
 * the run on combinations it refuses.
 */
#include "vorlik.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The two options as read, as full integers; com.cleandata receives the same number cast to char.
int cleandataOption = 0;
int MalphaOption = 0;
// Only the first nLocusKappa and nLocusAlpha entries are set; a count of 0 means that no list was
// read.
double locusKappa[NGENE], locusAlpha[NGENE];
int nLocusKappa = 0, nLocusAlpha = 0;

namespace {

// INTEGER and DOUBLE are parsed alike, as a double. The type matters for the finite check, which
// STRING skips: a file called info.txt begins with what strtod reads as infinity.
enum KeyType { STRING, INTEGER, DOUBLE };
struct Key {
    const char* name;
    KeyType type;
};

// The position in this table is the case number in StoreValue, so a new key goes at the end, or
// every case after it has to be renumbered. Two keys must not share their first 8 characters,
// since the search would stop at the earlier one.
constexpr Key keys[] = {
    {"seqfile", STRING},      {"outfile", STRING},       {"treefile", STRING},   {"noisy", INTEGER},
    {"cleandata", INTEGER},   {"verbose", INTEGER},      {"runmode", INTEGER},   {"method", INTEGER},
    {"clock", INTEGER},       {"fix_rgene", INTEGER},    {"Mgene", INTEGER},     {"nhomo", INTEGER},
    {"getSE", INTEGER},       {"RateAncestor", INTEGER}, {"model", INTEGER},     {"fix_kappa", INTEGER},
    {"kappa", DOUBLE},        {"fix_alpha", INTEGER},    {"alpha", DOUBLE},      {"Malpha", INTEGER},
    {"ncatG", INTEGER},       {"fix_rho", INTEGER},      {"rho", DOUBLE},        {"nparK", INTEGER},
    {"ndata", INTEGER},       {"bootstrap", INTEGER},    {"Small_Diff", DOUBLE}, {"icode", INTEGER},
    {"fix_blength", INTEGER},
};
constexpr int nkeys = sizeof(keys) / sizeof(keys[0]);

// A line counts when a letter or digit stands before the first * or #. Blank lines and full-line
// comments are skipped, while an option followed by a comment is read.
bool LineCounts(const std::string& line) {
    for (char c : line) {
        if (c == '*' || c == '#') return false;
        if (isalnum(static_cast<unsigned char>(c))) return true;
    }
    return false;
}

[[noreturn]] void OutOfRange(const char* key, double value, const char* range) {
    char message[200];
    snprintf(message, sizeof(message), "option %s = %g is out of range (%s)", key, value, range);
    ErrorExit(message);
}

// A value that is no finite number (nan, inf) would travel through every result.
void CheckFinite(const char* key, double value) {
    if (std::isfinite(value)) return;
    char message[200];
    snprintf(message, sizeof(message), "option %s = %g is not a finite number", key, value);
    ErrorExit(message);
}

// The fields after the '=' read as numbers, up to one per locus; the first is also the value itself.
int LocusListFields(const char* key, const std::string& line, size_t eq, double list[]) {
    // Fields separated by blanks number at most half the text length rounded up, so this room
    // suffices: "1 2 3" has 5 characters, 3 fields and room for 4.
    const char* text = line.c_str() + eq + 1;
    std::vector<int> pos(strlen(text) / 2 + 2);
    int nfields = LocateFields(text, pos.data(), static_cast<int>(pos.size()));
    // com.ndata counts as it stands at this moment, so an ndata line further down the file does
    // not affect the list. NGENE is the size of the callers' arrays.
    int n = std::min({nfields, com.ndata, NGENE});
    int k = 0;
    for (; k < n; k++) {
        char* end;
        double v = strtod(text + pos[k], &end);
        // The first field that is not a number ends the list, so a comment behind the values is
        // not taken for one.
        if (end == text + pos[k]) break;
        CheckFinite(key, v);
        list[k] = v;
    }
    return k;
}

// A per-locus list, printed as read.
int ReadLocusList(const char* key, const std::string& line, size_t eq, double list[]) {
    const int k = LocusListFields(key, line, eq, list);
    printf("\n");
    for (int i = 0; i < k; i++) printf(" %11.6f", list[i]);
    printf("\n");
    return k;
}

// The loci share one rate model, gamma or one rate: a list that gives some locus a shape asks for a shape
// above 0 at every locus.
void CheckLocusAlphas(const double list[], int n) {
    // An empty list passes here too, as does one of zeros only.
    if (std::all_of(list, list + n, [](double a) { return a == 0; })) return;
    for (int k = 0; k < n; k++) {
        // For 0.5 0 0.7 the run ends with locus 2 named.
        if (list[k] > 0) continue;
        char message[200];
        snprintf(message, sizeof(message),
                 "alpha: the gamma shape of locus %d is %g; with a list every locus needs a shape above 0 "
                 "(alpha = 0 alone gives every site of every locus one rate)",
                 k + 1, list[k]);
        ErrorExit(message);
    }
}

// Numeric keys use t or its integer form v and file names use text. The whole line and the
// position of its '=' are passed along for options that read more than one value.
void StoreValue(int key, const std::string& line, size_t eq, const std::string& text, double t) {
    if (keys[key].type != STRING) CheckFinite(keys[key].name, t);
    // Truncation toward zero, held inside the range of int so that a huge or undefined value cannot wrap.
    int v = !(t == t)            ? 0
            : t >= 2147483647.0  ? 2147483647
            : t <= -2147483648.0 ? -2147483647 - 1
                                 : static_cast<int>(t);
    switch (key) {
    case 0:
        com.seqf = text;
        break;
    case 1:
        com.outf = text;
        break;
    case 2:
        com.treef = text;
        break;
    case 3:
        noisy = v;
        break;
    case 4:
        com.cleandata = static_cast<char>(v);
        cleandataOption = v;
        break;
    case 5:
        com.verbose = v;
        break;
    case 6:
        com.runmode = v;
        break;
    case 7:
        com.method = v;
        break;
    case 8:
        if (v < 0 || v > 6) OutOfRange("clock", t, "0 to 6");
        com.clock = v;
        break;
    case 9:
        com.fix_rgene = v;
        break;
    case 10:
        if (v < 0 || v > 4) OutOfRange("Mgene", t, "0 to 4");
        com.Mgene = v;
        break;
    case 11:
        // Only the upper end is tested, so negative values pass; CheckOptions itself uses -1 for
        // equal base frequencies.
        if (v > 5) OutOfRange("nhomo", t, "at most 5");
        com.nhomo = v;
        break;
    case 12:
        com.getSE = v;
        break;
    case 13:
        // Negative values are the program's own signal to write site lines; 9 and above break that file.
        if (v < 0 || v > 8) OutOfRange("RateAncestor", t, "0 to 8");
        com.RateAncestor = v;
        break;
    case 14:
        if (v < 0 || v > UNRESTu) OutOfRange("model", t, "0 to 10");
        com.model = v;
        // Models above UNREST carry further input on the same line, so the whole line is handed
        // on.
        if (com.model > UNREST) ReadModelPairRates(line.c_str());
        break;
    case 15:
        com.fix_kappa = v;
        break;
    case 16:
        com.kappa = t;
        // Tests options already stored, so fix_kappa, clock and model have to precede kappa in the
        // file for a list to be read. Otherwise only the first number is taken.
        if (com.fix_kappa && (com.clock == 5 || com.clock == 6) && com.model != JC69 && com.model != F81) {
            nLocusKappa = ReadLocusList("kappa", line, eq, locusKappa);
            if (nLocusKappa) com.kappa = locusKappa[0];
        }
        break;
    case 17:
        com.fix_alpha = v;
        break;
    case 18:
        com.alpha = t;
        // As with kappa, fix_alpha and clock have to be stored before this line is met.
        if (com.fix_alpha && t != 0 && (com.clock == 5 || com.clock == 6)) {
            nLocusAlpha = ReadLocusList("alpha", line, eq, locusAlpha);
            if (nLocusAlpha) com.alpha = locusAlpha[0];
            CheckLocusAlphas(locusAlpha, nLocusAlpha);
        } else if (com.fix_alpha && (com.clock == 5 || com.clock == 6)) {
            // A list led by 0 is not read, but its other values must not be dropped unseen.
            double list[NGENE];
            CheckLocusAlphas(list, LocusListFields("alpha", line, eq, list));
        }
        break;
    case 19:
        com.nAlphaPar = v;
        MalphaOption = v;
        break;
    case 20:
        com.ncatG = v;
        break;
    case 21:
        com.fix_rho = v;
        break;
    case 22:
        com.rho = t;
        break;
    case 23:
        if (v < 0 || v > 4) OutOfRange("nparK", t, "0 to 4");
        com.nparK = v;
        break;
    case 24:
        com.ndata = v;
        break;
    case 25:
        com.bootstrap = v;
        break;
    case 26:
        if (!(t > 0)) OutOfRange("Small_Diff", t, "positive");
        Small_Diff = t;
        break;
    case 27:
        com.icode = v;
        // The mere presence of an icode line switches coding on, whatever its value, 0 included.
        com.coding = 1;
        break;
    case 28:
        com.fix_blength = v;
        break;
    }
}

// The order of the steps matters, because later ones see what earlier ones changed: nparK sets
// alpha and rho before ncatG and method are judged by them.
void CheckOptions() {
    if ((com.fix_kappa || (com.fix_alpha && com.alpha)) && (com.clock == 5 || com.clock == 6))
        printf("Using parameters from the control file.");
    // Correlation between sites works through rate categories, and alpha fixed at 0 leaves only
    // one rate. The values are tested as read, before nparK can replace them.
    if (com.fix_alpha == 1 && com.alpha == 0 && (com.fix_rho == 0 || com.rho))
        ErrorExit("fix rho to 0 if alpha=0.");
    if (com.nparK >= 1) {
        // nparK takes over the rate options: both parameters are fixed, and rho becomes 0.4 for
        // the correlated cases 3 and 4 and 0 for 1 and 2. As alpha is never 0 afterwards, ncatG
        // has to pass its range test below.
        com.fix_rho = com.fix_alpha = 1;
        if (com.alpha == 0) com.alpha = 0.5;
        com.rho = com.nparK > 2 ? 0.4 : 0;
        if (com.nhomo >= 1) ErrorExit("nhomo & nparK");
    }
    // This comes before kappa is set to 1 for JC69 and F81, so a kappa of 0 in the file ends the
    // run for those models too.
    if (com.model != F84 && com.kappa <= 0) ErrorExit("init kappa..");
    if (!com.fix_alpha && com.alpha <= 0) ErrorExit("init alpha..");
    // A negative shape has no gamma distribution, and a correlation lies strictly between -1 and 1.
    if (com.alpha < 0) OutOfRange("alpha", com.alpha, "0 for one rate, or positive");
    if (!(com.rho > -1 && com.rho < 1)) OutOfRange("rho", com.rho, "between -1 and 1");
    // A free rho does not start at 0. The small start value is nonzero and therefore also resets
    // method below.
    if (!com.fix_rho && com.rho == 0) {
        com.rho = 0.001;
        puts("init rho reset");
    }
    if (com.alpha) {
        if (com.ncatG < 2 || com.ncatG > NCATG) ErrorExit("ncatG");
    } else if (com.ncatG > 1)
        com.ncatG = 1;
    if (com.method) {
        if (com.clock || com.rho) {
            com.method = 0;
            puts("Iteration method reset: method = 0");
        }
        // method is tested again because the reset above may have cleared it; UNREST with a clock
        // thus continues with method 0 instead of ending.
        if (com.method && (com.model == UNREST || com.model == UNRESTu))
            ErrorExit("I did not implemented method = 1 for UNREST.  Use method = 0");
    }
    if (com.model > UNREST && com.Mgene > 2) ErrorExit("u models don't work with Mgene");
    if (com.nhomo == 2) {
        if (com.model != K80 && com.model != F84 && com.model != HKY85) ErrorExit("nhomo");
        if (com.clock == 2) ErrorExit("clock=2 & nhomo imcompatible");
    }
    if (com.nhomo > 2) {
        if (com.model != F84 && com.model != HKY85 && com.model != T92) ErrorExit("nhomo");
        if (com.method) ErrorExit("nhomo & method.");
        if (com.clock == 2) ErrorExit("clock=2 & nhomo imcompatible");
    }
    // Has to precede the step that sets nhomo to -1, or nhomo = 1 with K80 would be overwritten
    // silently instead of refused.
    if (com.nhomo == 1) {
        int m = com.model;
        if (m != F81 && m != F84 && m != HKY85 && m != T92 && m != TN93 && m != REV && m != REVu)
            ErrorExit("nhomo=1 and model");
    }
    if (com.clock >= 5 && com.model >= TN93) ErrorExit("model & clock imcompatible");
    if (com.nhomo > 1 && com.runmode > 0) ErrorExit("nhomo incompatible with runmode");
    if (com.runmode == -2) ErrorExit("runmode = -2 not implemented in vorlik.");
    if (com.clock && com.runmode > 2) ErrorExit("runmode & clock?");
    if (com.runmode) com.fix_blength = 0;
    if (com.runmode == 3 && (com.nparK || com.nhomo >= 1))
        ErrorExit("runmode incompatible with nparK or nhomo.");
    // The value -1 makes CountFrequencies set equal base frequencies. nhomo = 2 is left alone, and
    // of these three models only K80 can still have it here.
    if ((com.model == JC69 || com.model == K80 || com.model == UNREST) && com.nhomo != 2) com.nhomo = -1;
    // These models do not tell transitions from transversions, which is kappa fixed at 1.
    if (com.model == JC69 || com.model == F81) {
        com.fix_kappa = 1;
        com.kappa = 1;
    }
    // These models always estimate their rate parameters (UNREST would otherwise count none yet read 11).
    if (com.model == TN93 || com.model == REV || com.model == REVu || com.model == UNREST) com.fix_kappa = 0;
    if (com.nparK == 3) {
        puts("\n\nnparK==3, double stochastic, may not work.  Use nparK=4?\n");
        // Waits for input, so an unattended run with nparK = 3 stops here until a character or the
        // end of input arrives.
        getchar();
    }
    com.omegaFixed = 1;
    com.omega = 0;
    // Done before the bootstrap test, so ndata = 0 together with bootstrap is accepted as one data
    // set.
    if (com.ndata <= 0) com.ndata = 1;
    if (com.bootstrap && com.ndata != 1) ErrorExit("ndata=1 for bootstrap.");
}

} // namespace

int ControlKeyCount() {
    return nkeys;
}

const char* ControlKeyName(int key) {
    return keys[key].name;
}

// Keys of 8 or more characters match any word that begins with their first 8; shorter keys must match whole.
int FindControlKey(const std::string& word) {
    // fix_blen finds fix_blength, but kappa2 does not find kappa, because the comparison includes
    // the end of the shorter key. Case matters.
    for (int i = 0; i < nkeys; i++)
        if (strncmp(word.c_str(), keys[i].name, 8) == 0) return i;
    return -1;
}

// An option given twice is stored twice, so the later line decides. The checks on combinations
// wait until the whole file is read, as the options may come in any order.
int ReadControlFile(std::string& name) {
    if (noisy) printf("Reading options from %s..\n", name.c_str());
    FILE* f = OpenFileOrAsk(name, "r");
    std::string line;
    for (int lineNo = 1; ReadLine(f, line); lineNo++) {
        if (!LineCounts(line)) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            printf("\ncontrol file %s, line %d: %s", name.c_str(), lineNo, line.c_str());
            ErrorExit("option file.");
        }

        size_t b = line.find_first_not_of(" \t\v\f\r");
        // The word runs to the next blank, so a key shorter than 8 characters needs a blank before
        // its '='. LineCounts has made sure that the line is not blank, hence b is a valid
        // position.
        size_t e = line.find_first_of(" \t\v\f\r", b);
        std::string word = line.substr(b, e == std::string::npos ? std::string::npos : e - b);

        // The value is the number right after the first '=', however the blanks around it are set;
        // no number there gives 1.
        const char* after = line.c_str() + eq + 1;
        char* end;
        double t = strtod(after, &end);
        if (end == after) t = 1;
        // Text values also end at a blank: "seqfile = a.txt * note" gives a.txt, and a file name
        // cannot contain blanks.
        size_t s = line.find_first_not_of(" \t\v\f\r", eq + 1);
        std::string text;
        if (s != std::string::npos) {
            size_t se = line.find_first_of(" \t\v\f\r", s);
            text = line.substr(s, se == std::string::npos ? std::string::npos : se - s);
        }

        int key = FindControlKey(word);
        // A misspelt option ends the run instead of being ignored, so it cannot leave a setting
        // unchanged unnoticed.
        if (key < 0) {
            printf("\noption %s in %s not recognised\n", word.c_str(), name.c_str());
            exit(-1);
        }
        if (noisy >= 9) printf("\n%3d %15s | %-20s %6.2f", key + 1, keys[key].name, word.c_str(), t);
        StoreValue(key, line, eq, text, t);
    }
    fclose(f);
    CheckOptions();
    return 0;
}
