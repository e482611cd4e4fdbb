/*
 * Fits small alignments with the built program and checks the rates file it leaves beside the main
 * output. Fit writes the inputs and the control file into a temporary folder and runs the program
 * there; the tests then read both outputs from that folder, so the TempDir has to outlive the
 * reads. The log-likelihood printed in both files ties them together, and the listing of rates is
 * parsed into rows whose numbers, counts and averages are checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"

namespace {

using testutil::Fixture;
using testutil::Holds;
using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

// The size test comes first because the unsigned subtraction would wrap when text is shorter than
// tail.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A runmode 0 fit with RateAncestor on the given sequence and tree files; extra control lines last.
testutil::RunResult Fit(const TempDir& d, const std::string& seq, const std::string& trees,
                        const std::string& extra) {
    WriteFile(d.file("seq.phy"), seq);
    WriteFile(d.file("trees.tre"), trees);
    // Some callers repeat a key given here, such as fix_blength = 2 after fix_blength = 1, and
    // count on the later line taking effect, so extra has to stay at the end.
    WriteFile(d.file("c.ctl"),
              "seqfile = seq.phy\ntreefile = trees.tre\noutfile = mlb\nnoisy = 1\nverbose = 0\n"
              "runmode = 0\nfix_kappa = 0\nkappa = 2\nncatG = 4\nfix_alpha = 0\nalpha = 0.5\n"
              "fix_rho = 1\nrho = 0\nfix_blength = 1\ngetSE = 0\nRateAncestor = 1\nmethod = 0\n" +
                  extra);
    return RunProgram(d.path(), VORLIK_EXE, "c.ctl", "\n");
}

// The lnL of the main output file's lnL line, and of the "rates" file's.
double FittedLnL(const std::string& mlb) {
    const size_t at = mlb.find("lnL(ntime:");
    // stod skips leading blanks and stops at the first character past the number, so the rest of
    // the file may follow. NAN for a missing line fails each EXPECT_NEAR it reaches, as no
    // comparison with it holds.
    return at == std::string::npos ? NAN : std::stod(mlb.substr(mlb.find("):", at) + 2));
}

double RatesLnL(const std::string& rates) {
    const size_t at = rates.find("\nlnL =");
    return at == std::string::npos ? NAN : std::stod(rates.substr(at + 6));
}

// The listing rows of "rates" below the given column head: number, count, rate and category of each.
struct Row {
    int number;
    double count, rate;
    int category;
};

// A missing head gives no rows, which the callers' size checks report. The heads end in a newline,
// so reading starts at the blank line below them, and the next blank line ends the listing.
std::vector<Row> Rows(const std::string& rates, const std::string& head) {
    std::vector<Row> rows;
    const size_t at = rates.find(head);
    if (at == std::string::npos) return rows;
    std::istringstream in(rates.substr(at + head.size()));
    std::string line, column;
    std::getline(in, line); // the blank line below the head
    while (std::getline(in, line) && !line.empty()) {
        Row r;
        std::istringstream v(line);
        // The data column is read as one word and dropped; it must hold no blanks, or the rate
        // would be read from the wrong place.
        v >> r.number >> r.count >> column >> r.rate >> r.category;
        rows.push_back(r);
    }
    return rows;
}

const char* const independentHead = "   Site  Freq   Data    Rate (posterior mean & category)\n";
const char* const chainHead = "Site Freq  Data  Rates\n";

TEST(SiteRatesFile, WrittenForEveryRateModelWithTheFittedLnL) {
    const std::string primates = ReadFile(Fixture("primates.phy")),
                      primatesTree = ReadFile(Fixture("primates.tre"));
    // 105 tips: the clade of the first 101 is scaled.
    const std::string wide = testutil::RandomAlignment(105, 40, 7, testutil::Bases::TRich),
                      wideTree = testutil::Caterpillar(105, 0.05) + "\n";
    struct Case {
        const char* what;
        const std::string &seq, &tree;
        const char* extra;
        // chain expects the transition matrix and the shorter column head, gamma the accuracy
        // line, scaled the scaling message. A fixed rho of 0.5 makes a chain just as a fitted one
        // does.
        bool chain, gamma, scaled;
    };
    // Branch lengths stay those of the tree file: only the model is fitted, which keeps the runs short.
    const Case cases[] = {
        {"gamma", primates, primatesTree, "model = 4\nnhomo = 1\nfix_blength = 2\n", false, true, false},
        {"auto-gamma", primates, primatesTree, "model = 4\nfix_rho = 0\nrho = 0.3\nfix_blength = 2\n", true,
         true, false},
        {"nparK 2", primates, primatesTree, "model = 1\nnparK = 2\nfix_blength = 2\n", false, false, false},
        {"nparK 4", primates, primatesTree, "model = 1\nnparK = 4\nfix_blength = 2\n", true, false, false},
        {"gamma, scaled", wide, wideTree, "model = 2\nnhomo = 1\nfix_alpha = 1\nfix_blength = 2\n", false,
         true, true},
        {"auto-gamma, scaled", wide, wideTree,
         "model = 1\nfix_kappa = 1\nfix_alpha = 1\nrho = 0.5\nfix_blength = 2\n", true, true, true},
    };
    for (const Case& c : cases) {
        TempDir d;
        auto r = Fit(d, c.seq, c.tree, c.extra);
        ASSERT_EQ(r.status, 0) << c.what << r.out;
        EXPECT_EQ(Holds(r.out, "node(s) used for scaling"), c.scaled) << c.what;
        const std::string rates = ReadFile(d.file("rates"));
        // rfind from position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(rates.rfind("\nEstimated rates for sites from VORLIK.\n(", 0), 0u) << c.what;
        EXPECT_EQ(Holds(rates, "\nTransition prob matrix over sites\n"), c.chain) << c.what;
        const double lnL = FittedLnL(ReadFile(d.file("mlb")));
        EXPECT_NEAR(RatesLnL(rates), lnL, 2e-6) << c.what;
        EXPECT_TRUE(Holds(r.out, "\nEstimated rates for sites go into file rates\n")) << c.what;

        const std::vector<Row> rows = Rows(rates, c.chain ? chainHead : independentHead);
        const int ls = c.seq == primates ? 232 : 40;
        // Has to stop the test on a mismatch, since the loop below indexes rows up to ls.
        ASSERT_EQ(rows.size(), static_cast<size_t>(ls)) << c.what;
        double mean = 0;
        for (int k = 0; k < ls; k++) {
            EXPECT_EQ(rows[k].number, k + 1) << c.what;
            EXPECT_GE(rows[k].category, 1) << c.what;
            EXPECT_LE(rows[k].category, 4) << c.what;
            mean += rows[k].rate / ls;
        }
        // The mean of the printed rates (three decimals) is that of the summary line.
        const size_t at = rates.find("\nmean(r^)=");
        ASSERT_NE(at, std::string::npos) << c.what;
        // Rounding to three decimals moves each rate by at most 0.0005, hence their mean by no
        // more, which 1e-3 covers.
        EXPECT_NEAR(std::stod(rates.substr(at + 10)), mean, 1e-3) << c.what;
        // Under nparK there is no gamma shape to measure the prediction by.
        EXPECT_EQ(Holds(rates, "\nAccuracy of rate prediction: corr(r^,r) ="), c.gamma) << c.what;
        EXPECT_TRUE(EndsWith(rates, "\n")) << c.what;
        EXPECT_FALSE(Holds(rates, "nan")) << c.what;
    }
}

TEST(SiteRatesFile, PatternInputListsPatternsWithACountAndNoOthers) {
    TempDir d;
    // The third pattern is never seen.
    const std::string seq = "4 6 P\na  AACGTT\nb  AACGTC\nc  ATCGAC\nd  GTAGAC\n5 3 0 4 2 1\n";
    auto r = Fit(d, seq, "((a:0.1,b:0.2):0.1,c:0.3,d:0.4);\n", "model = 2\nnhomo = 1\nverbose = 2\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string rates = ReadFile(d.file("rates"));
    const std::vector<Row> rows = Rows(rates, "Pattern  Freq   Data    Rate (posterior mean & category)\n");
    // Number 3 drops out with its count of 0, and the later patterns keep their input numbers
    // instead of closing the gap.
    const int numbers[] = {1, 2, 4, 5, 6};
    const double counts[] = {5, 3, 4, 2, 1};
    ASSERT_EQ(rows.size(), 5u) << rates;
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(rows[i].number, numbers[i]);
        EXPECT_EQ(rows[i].count, counts[i]);
    }
    // The posterior probabilities of the four categories, by pattern, add up to one.
    const std::string head = "\nPosterior probabilities for site classes, by pattern\n\n";
    const size_t at = rates.find(head);
    ASSERT_NE(at, std::string::npos) << rates;
    std::istringstream in(rates.substr(at + head.size()));
    for (int i = 0; i < 5; i++) {
        int number = 0;
        // Starting from zeros, a row that cannot be read leaves a sum short of 1 and fails below.
        double p[4] = {};
        in >> number >> p[0] >> p[1] >> p[2] >> p[3];
        EXPECT_EQ(number, numbers[i]);
        EXPECT_NEAR(p[0] + p[1] + p[2] + p[3], 1, 2.5e-4) << number;
    }
    EXPECT_NEAR(RatesLnL(rates), FittedLnL(ReadFile(d.file("mlb"))), 2e-6);
    EXPECT_FALSE(Holds(rates, "nan")) << rates;
}

TEST(SiteRatesFile, SeveralGenesShowEachGenesRatesAndEndAfterTheLnL) {
    TempDir d;
    std::string seq = ReadFile(Fixture("primates.phy"));
    // Only the first newline is replaced: the header line gains G, and a line for two genes
    // follows, whose 100 and 132 sites make up the 232 of the alignment.
    seq.replace(seq.find('\n'), 1, " G\nG2 100 132\n");
    auto r = Fit(d, seq, ReadFile(Fixture("primates.tre")), "model = 4\nnhomo = 1\nMalpha = 1\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string rates = ReadFile(d.file("rates"));
    EXPECT_TRUE(Holds(rates, "\nrate (gene 1): ")) << rates;
    EXPECT_TRUE(Holds(rates, "\nrate (gene 2): ")) << rates;
    EXPECT_EQ(Rows(rates, independentHead).size(), 232u);
    const double lnL = FittedLnL(ReadFile(d.file("mlb")));
    EXPECT_NEAR(RatesLnL(rates), lnL, 2e-6);
    char tail[64];
    // Rebuilding the last line from the parsed value shows that nothing is written after it.
    snprintf(tail, sizeof tail, "\nlnL =%14.6f\n", RatesLnL(rates));
    EXPECT_TRUE(EndsWith(rates, tail)) << rates.substr(rates.size() - 100);
}

} // namespace
