/*
 * Checks the summary statistics of tabular sample files, from scanning the table to the printed
 * report, and the numeric routines for means, covariances, correlations and sorting. Report tests
 * write or locate a data file, run it through Describe, and then either compare the whole text or
 * cut out one section with Block and compare its numbers with ExpectRow. Console messages and the
 * report are kept apart, because input problems are announced on standard output while the report
 * goes to a stream. A correlation that cannot be computed is expected as -9 throughout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "testutil.h"
#include "tools.h"

namespace {

// Returns an AssertionResult rather than a bool so that a failure shows both the text and the
// missing piece.
testing::AssertionResult Holds(const std::string& text, const std::string& wanted) {
    if (text.find(wanted) != std::string::npos) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\"" << text << "\" lacks \"" << wanted << "\"";
}

struct Report {
    int status;
    std::string out;    // standard output
    std::string report; // written to the stream
};

// Runs the statistics on a file with its two outputs separated: the report goes to a temporary
// stream that is read back afterwards, and standard output is captured around the call alone.
Report Describe(const std::string& file, int nlag) {
    FILE* f = tmpfile();
    testing::internal::CaptureStdout();
    int status = DescriptiveStatistics(f, file.c_str(), 0, nlag);
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testutil::Contents(f)};
}

// Splits on runs of blanks and tabs, so tests built on it don't depend on column widths or
// separators.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The lines of the report that follow the line holding `heading`, up to the next blank line.
std::vector<std::vector<std::string>> Block(const std::string& report, const std::string& heading) {
    // The heading must be present: find would otherwise give npos, and substr throws out_of_range
    // for it.
    std::istringstream in(report.substr(report.find(heading)));
    std::string line;
    std::getline(in, line);
    // Skips the blank lines between a heading and its rows; the first line with text is already in
    // hand when the loop below starts, hence do-while.
    while (std::getline(in, line) && line.empty()) {}
    std::vector<std::vector<std::string>> rows;
    do rows.push_back(Words(line));
    while (std::getline(in, line) && !line.empty());
    return rows;
}

// Compares printed numbers within 1e-6, in keeping with the six decimals of the report. Text such
// as n/a would be read by strtod as 0, so callers leave those columns out. A wrong column count
// ends this helper before words is indexed, but the calling test goes on.
void ExpectRow(const std::vector<std::string>& words, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(words.size(), expected.size()) << what;
    for (size_t j = 0; j < expected.size(); j++)
        EXPECT_NEAR(std::strtod(words[j].c_str(), nullptr), expected[j], 1e-6) << what << " column " << j + 1;
}

// Reference values: numpy 1.24 on the fixture read with loadtxt(skiprows=1, max_rows=300): mean, median,
// std (ddof 0), min, max; the 2.5% and 97.5% points as sort(x)[int(0.025 n)] and sort(x)[int(0.975 n)];
// serial correlations corrcoef(x[:n-k], x[k:]); Tint = 1 + 2 x their sum over lags 1 to 5; corrcoef of the
// columns. Numpy gives the constant third column an S.D. of 5e-16 by rounding, and correlations of 1e-16;
// the report holds its exact 0 and -9.
TEST(SampleStats, ReportOfASampleFileAgreesWithNumpy) {
    Report r = Describe(testutil::Fixture("samples.txt"), 5);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Holds(r.out, "Aha, i've seen 300 observations, each with 4 variables"));
    EXPECT_TRUE(Holds(r.out, "line 303 has 3 fields, not 4: the table ends before it"));

    const struct {
        const char* label;
        std::vector<double> values;
    } stats[] = {
        {"mean", {-0.25729706, 2.01108225, 0.1, -0.14308195}},
        {"median", {-0.322958, 2.0118835, 0.1, -0.1849995}},
        {"S.D.", {1.433480531, 0.5184135326, 0, 0.7879782442}},
        {"min", {-4.180624, 0.695759, 0.1, -2.449408}},
        {"max", {3.475863, 3.558754, 0.1, 2.258625}},
        {"2.5%", {-3.071467, 0.943771, 0.1, -1.635935}},
        {"97.5%", {2.608208, 3.147429, 0.1, 1.450514}},
    };
    auto table = Block(r.report, "(A) Descriptive statistics");
    // A line of variable names, the seven statistics listed above and the Tint line.
    ASSERT_EQ(table.size(), 9u);
    EXPECT_EQ(table[0], (std::vector<std::string>{"x1", "x2", "x3", "x4"}));
    // The line of names has no label and sits at index 0, so statistic i is at i + 1 and its
    // numbers start at word 1.
    for (size_t i = 0; i < std::size(stats); i++) {
        ASSERT_EQ(table[i + 1].at(0), stats[i].label);
        ExpectRow({table[i + 1].begin() + 1, table[i + 1].end()}, stats[i].values, stats[i].label);
    }
    // The constant column has no autocorrelation time; its -9s do not enter the others.
    ASSERT_EQ(table[8].size(), 5u);
    EXPECT_EQ(table[8][3], "n/a");
    // For x1 the lag correlations listed below add up to 2.405466, and 1 + 2 x 2.405466 =
    // 5.810933. Word 0 is the label, so word 3, skipped here, belongs to x3.
    ExpectRow({table[8][1], table[8][2], table[8][4]}, {5.810932602, 0.7678102584, 4.960593034}, "Tint");

    auto corr = Block(r.report, "(B) Matrix of correlation coefficients");
    ASSERT_EQ(corr.size(), 4u);
    // Only the lower triangle with its diagonal is printed, so row k has k numbers. The constant
    // x3 gives -9 even against itself, and again in the third place of row 4.
    ExpectRow(corr[0], {1}, "correlation row 1");
    ExpectRow(corr[1], {-0.0177732303, 1}, "correlation row 2");
    ExpectRow(corr[2], {-9, -9, -9}, "correlation row 3");
    ExpectRow(corr[3], {0.926319283, -0.0150545827, -9, 1}, "correlation row 4");

    // The first number of a row is the lag itself, followed by one correlation per variable.
    const std::vector<std::vector<double>> serial = {
        {1, 0.7365678606, -0.006109777477, -9, 0.6405588947}, {2, 0.5607277281, -0.05565882367, -9, 0.479505089},
        {3, 0.4492994432, 0.05379170254, -9, 0.3608993715},   {4, 0.3366120494, -0.03030371543, -9, 0.230474845},
        {5, 0.3222592197, -0.07781425673, -9, 0.268858317},
    };
    auto lags = Block(r.report, "lag  variables ...");
    ASSERT_EQ(lags.size(), serial.size());
    for (size_t k = 0; k < serial.size(); k++) ExpectRow(lags[k], serial[k], "lag " + std::to_string(k + 1));
}

// Five observations and lags up to 5: lags 4 and 5 leave fewer than two pairs and stay out of Tint.
// Serial correlations from numpy corrcoef(x[:5-k], x[k:]) of 2 5 1 4 3: -0.8552359741, 0.5765566602, -1;
// Tint = 1 + 2 x their sum = -1.5573586278.
TEST(SampleStats, ShortFileReportInFull) {
    testutil::TempDir dir;
    // The second column is constant, so its S.D. is 0, its Tint n/a and its correlations -9.
    testutil::WriteFile(dir.file("short.txt"), "2 7\n5 7\n1 7\n4 7\n3 7\n");
    Report r = Describe(dir.file("short.txt"), 5);
    ASSERT_EQ(r.status, 0) << r.out;
    // Compared as a whole, so spacing, tabs and blank lines count as well. The first column has
    // squared deviations 1 + 4 + 4 + 1 + 0 = 10, and sqrt(10/5) = 1.414214. The percentile
    // positions are int(0.125) = 0 and int(4.875) = 4, which are the minimum and maximum. Lag 3
    // leaves the pairs (2, 4) and (5, 3), and two points on a falling line correlate at exactly
    // -1.
    EXPECT_EQ(r.report, "\n(A) Descriptive statistics\n\n"
                        "          x1        x2     \n"
                        "mean      3.000000  7.000000\n"
                        "median    3.000000  7.000000\n"
                        "S.D.      1.414214  0.000000\n"
                        "min       1.000000  7.000000\n"
                        "max       5.000000  7.000000\n"
                        "2.5%      1.000000  7.000000\n"
                        "97.5%     5.000000  7.000000\n"
                        "Tint     -1.557359       n/a\n\n"
                        "(B) Matrix of correlation coefficients between variables\n\n"
                        "  1.000000\n"
                        " -9.000000 -9.000000\n\n\n"
                        "(C) Serial correlation coefficients within variables\n\n"
                        "lag  variables ...\n\n"
                        "1\t-0.855236\t-9.000000\n"
                        "2\t0.576557\t-9.000000\n"
                        "3\t-1.000000\t-9.000000\n"
                        "4\t-9.000000\t-9.000000\n"
                        "5\t-9.000000\t-9.000000\n");
}

TEST(SampleStats, MediansOfOddAndEvenCounts) {
    // The inputs are unsorted, so the routine has to order them first. With four values the median
    // is the mean of the middle two, (2 + 3)/2 = 2.5.
    const struct {
        const char* text;
        double median;
    } cases[] = {{"4\n2\n5\n1\n3\n", 3}, {"3\n1\n4\n2\n", 2.5}};
    testutil::TempDir dir;
    for (const auto& k : cases) {
        testutil::WriteFile(dir.file("m.txt"), k.text);
        Report r = Describe(dir.file("m.txt"), 0);
        ASSERT_EQ(r.status, 0) << k.text;
        auto table = Block(r.report, "(A) Descriptive statistics");
        // Row 0 holds the variable names and row 1 the mean. Using at() makes a short table throw
        // instead of reading past its end.
        ASSERT_EQ(table.at(2).at(0), "median");
        EXPECT_EQ(std::strtod(table[2].at(1).c_str(), nullptr), k.median) << k.text;
    }
}

TEST(SampleStats, FilesWithoutAReport) {
    const struct {
        const char* text;
        int status;
        const char* message;
    } cases[] = {
        {"1 2\n3 4\n", 1, "Aha, i've seen 2 observations, each with 2 variables"},
        {"a b\n1 2\n3 x\n5 6\n", -1, "line 3, field 2: \"x\" is not a number"},
    };
    testutil::TempDir dir;
    for (const auto& k : cases) {
        testutil::WriteFile(dir.file("s.txt"), k.text);
        Report r = Describe(dir.file("s.txt"), 2);
        EXPECT_EQ(r.status, k.status) << k.text;
        EXPECT_TRUE(Holds(r.out, k.message)) << k.text;
        // Nothing may reach the stream before the input has been accepted.
        EXPECT_EQ(r.report, "") << k.text;
    }
}

TEST(SampleStats, ScanSizesTheTableAndChecksEveryField) {
    // The <= makes one field more than MAXNFIELDS. The message expected below spells out 10001 and
    // 10000, so it has to change along with that constant.
    const std::string wide = [] {
        std::string s;
        for (int i = 0; i <= MAXNFIELDS; i++) s += "1 ";
        return s + "\n";
    }();
    // Rows before a short line are counted and those after it are not, even if they have the right
    // width. Blank lines are skipped. A first line that is not numeric is taken as a header, whose
    // word count need not match: x y z above two columns gives p = 2. A second such line is an
    // error, as is a field that is only partly a number, like 4.5.6. A last line without a newline
    // still counts but draws a notice.
    const struct {
        std::string text;
        int status, n, p;
        const char* message; // on standard output, "" for none
    } cases[] = {
        {"1 2 3\n4 5 6\n7 8\n9 10 11\n", 0, 2, 3, "line 3 has 2 fields, not 3: the table ends before it"},
        {"\n\n1 2\n\n3 4\n\n", 0, 2, 2, ""},
        {"x y z\n1 2\n3 4\n", 0, 2, 2, ""},
        {"1e-3\t-2.5E2\r\n.5 7\r\n", 0, 2, 2, ""},
        {"1 2", 0, 1, 2, " line too short or too long?"},
        {"x y\nz w\n1 2\n", -1, 0, 2, "line 2, field 1: \"z\" is not a number"},
        {"1 2\n3 4\n5 4.5.6\n", -1, 0, 2, "line 3, field 2: \"4.5.6\" is not a number"},
        {"1 2\n3 nan7\n", -1, 0, 2, "line 2, field 2: \"nan7\""},
        {"# a b\n" + wide, -1, 0, 0, "line 2 has 10001 fields; at most 10000 variables can be read"},
        {"1 2\n" + std::string(640001, '1') + "\n", -1, 0, 2, "line 2 is longer than 640000 characters"},
    };
    for (const auto& k : cases) {
        FILE* f = testutil::TextFile(k.text);
        // Start values that no case expects, so an n left unset by the scan is noticed.
        int n = -5, p = -5;
        testing::internal::CaptureStdout();
        int status = ScanDataFile(f, &n, &p);
        std::string out = testing::internal::GetCapturedStdout();
        // Keeps a failure message from printing the input of more than 640000 characters.
        const std::string shown = k.text.substr(0, 40);
        EXPECT_EQ(status, k.status) << shown;
        EXPECT_EQ(n, k.n) << shown;
        // After a failure only n is specified, as 0; the p given in those cases is not compared.
        if (k.status == 0) { EXPECT_EQ(p, k.p) << shown; }
        if (*k.message)
            EXPECT_TRUE(Holds(out, k.message)) << shown;
        else
            EXPECT_EQ(out, "") << shown;
        // The scan must leave the stream at its start, after errors too, so that a caller can go
        // on to read the table from the first line.
        EXPECT_EQ(ftell(f), 0) << shown;
        fclose(f);
    }
}

// References: numpy 1.24, x.mean() and x.var(ddof=1); np.cov of the three rows; np.corrcoef and the
// undivided sums of squares and products about the means.
TEST(SampleStats, MeansVariancesAndCorrelations) {
    const double a[] = {0.3, 1.7, -2.2, 4.05, 0.9, 3.3};
    double mean, var;
    MeanAndVariance(a, 6, &mean, &var);
    EXPECT_NEAR(mean, 1.3416666666666668, 1e-15);
    EXPECT_NEAR(var, 5.024416666666666, 1e-14);
    // A single observation, 4.05, has to give variance 0, although the n - 1 divisor would be
    // zero.
    MeanAndVariance(a + 3, 1, &mean, &var);
    EXPECT_EQ(mean, 4.05);
    EXPECT_EQ(var, 0);

    // Variables are stored by row, five observations each. The first row, 1 2 3 4 6, has mean 3.2
    // and squared deviations adding up to 14.8, and 14.8/4 = 3.7 is the first entry of the
    // covariance matrix.
    const double x[] = {1, 2, 3, 4, 6, 2, 1, 4, 3, 7, 0.5, 0.1, -0.3, 0.2, -1};
    double m[3], V[9];
    CovarianceMatrix(x, 5, 3, m, V);
    const double em[] = {3.2, 3.4, -0.1};
    const double eV[] = {3.7, 3.9, -0.95, 3.9, 5.3, -1.2, -0.95, -1.2, 0.335};
    testutil::ExpectAllNear(m, em, 3, 1e-15, "means");
    testutil::ExpectAllNear(V, eV, 9, 1e-14, "covariances");

    const double u[] = {1.5, 2.5, 0.5, 4.0, 3.0, 2.0}, v[] = {2.0, 2.6, 1.1, 3.9, 2.2, 2.9};
    const double c[] = {3, 3, 3, 3};
    // The sums are not divided by n, and r = sxy / sqrt(sxx * syy): 4.975 / sqrt(7.375 * 4.415) =
    // 0.87186. The other cases pass the same array twice, a constant second variable and a single
    // pair; the last two have a zero sum of squares, so r is -9.
    const struct {
        const double *x, *y;
        int n;
        double mx, my, sxx, sxy, syy, r;
    } cases[] = {
        {u, v, 6, 2.25, 2.45, 7.375, 4.975, 4.415, 0.8718599310281437},
        {u, u, 6, 2.25, 2.25, 7.375, 7.375, 7.375, 1},
        {u, c, 4, 2.125, 3, 6.6875, 0, 0, -9},
        {u, v, 1, 1.5, 2.0, 0, 0, 0, -9},
    };
    for (const auto& k : cases) {
        double mx, my, sxx, sxy, syy, r;
        CorrelationCoef(k.x, k.y, k.n, &mx, &my, &sxx, &sxy, &syy, &r);
        EXPECT_NEAR(mx, k.mx, 1e-14) << k.n;
        EXPECT_NEAR(my, k.my, 1e-14) << k.n;
        EXPECT_NEAR(sxx, k.sxx, 1e-13) << k.n;
        EXPECT_NEAR(sxy, k.sxy, 1e-13) << k.n;
        EXPECT_NEAR(syy, k.syy, 1e-13) << k.n;
        EXPECT_NEAR(r, k.r, 1e-14) << k.n;
    }
}

TEST(SampleStats, SortsAndComparison) {
    float f[] = {3.5f, -1, 2, 2, 0.25f, -7};
    SortFloatsAscending(f, 6);
    EXPECT_EQ(std::vector<float>(f, f + 6), (std::vector<float>{-7, -1, 0.25f, 2, 2, 3.5f}));
    // Tiny gaps and repeated values test the comparison itself: the difference between 0.1 and
    // -1e-300, cut to an int, would be 0 and make them look equal.
    double d[] = {0.1, -3, 1e300, 0.1, -1e-300, 2};
    qsort(d, 6, sizeof(double), CompareDoubles);
    EXPECT_EQ(std::vector<double>(d, d + 6), (std::vector<double>{-3, -1e-300, 0.1, 0.1, 2, 1e300}));
    const double one = 1, two = 2;
    // Stricter than qsort, which needs only the sign: the results must be exactly -1, 1 and 0.
    EXPECT_EQ(CompareDoubles(&one, &two), -1);
    EXPECT_EQ(CompareDoubles(&two, &one), 1);
    EXPECT_EQ(CompareDoubles(&one, &one), 0);
}

} // namespace
