#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "testutil.h"
#include "vorlik.h"

namespace {

using testutil::Contents;

constexpr double NC = DISTANCE_NOT_COMPUTABLE;

void Reset() {
    com = CommonRecord{};
    SetComStartValues();
}

void ReadFixture(const std::string& name) {
    Reset();
    FILE* f = fopen(testutil::Fixture(name).c_str(), "r");
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    ReadSeq(nullptr, f, 0);
    testing::internal::GetCapturedStdout();
    fclose(f);
}

int SeqIndex(const std::string& name) {
    for (int i = 0; i < com.ns; i++)
        if (name == com.seqName[i]) return i;
    ADD_FAILURE() << "no sequence " << name;
    return 0;
}

// Sequences given as text, one site pattern per site; clean ones are coded as states.
struct HandAlignment {
    std::vector<std::string> names, seqs;
    std::vector<double> weights;
    void Install(bool clean) {
        com.ns = static_cast<int>(seqs.size());
        com.npatt = static_cast<int>(seqs[0].size());
        if (weights.empty()) weights.assign(com.npatt, 1);
        com.ls = 0;
        for (double w : weights) com.ls += static_cast<int>(w);
        com.fpatt = weights.data();
        com.cleandata = clean;
        for (int i = 0; i < com.ns; i++) {
            if (clean)
                for (char& c : seqs[i]) c = static_cast<char>(CharCode(c, 0));
            com.z[i] = seqs[i].data();
            com.seqName[i] = names[i].data();
        }
    }
};

// Distances of single pairs of the fixtures, each pair alone with the sites holding a gap or an N in
// either sequence removed, from R ape 5.7 dist.dna (gamma = 0.5 where ape has the correction).
// Where ape gives NaN, or takes powers of negative numbers under gamma, the formula does not apply.
// HKY85, which has no closed form of its own, by this program's formula in NumPy 1.24 from the pair table.
struct PairCase {
    const char* fixture;
    const char *a, *b;
    int model;
    double alpha, d;
};
const PairCase kApePairs[] = {
    {"primates.phy", "Human", "Chimp", JC69, 0, 0.26627569086095443},
    {"primates.phy", "Human", "Chimp", K80, 0, 0.293949396283331},
    {"primates.phy", "Human", "Chimp", F81, 0, 0.27461706382574957},
    {"primates.phy", "Human", "Chimp", F84, 0, 0.36495564768453914},
    {"primates.phy", "Human", "Chimp", T92, 0, 0.29395678130521408},
    {"primates.phy", "Human", "Chimp", TN93, 0, 0.38125276133815428},
    {"primates.phy", "Human", "Chimp", HKY85, 0, 0.5824289901332356},
    {"primates.phy", "Human", "Chimp", JC69, 0.5, 0.38779897876914821},
    {"primates.phy", "Human", "Chimp", K80, 0.5, 0.55063745604018333},
    {"primates.phy", "Human", "Chimp", F81, 0.5, 0.43083325827931968},
    {"primates.phy", "Human", "Chimp", TN93, 0.5, 1.9778140061890697},
    {"primates.phy", "Human", "Chimp", HKY85, 0.5, 4.404407581995251},
    {"primates.phy", "Bovine", "Mouse", JC69, 0, 0.89157253924680535},
    {"primates.phy", "Bovine", "Mouse", K80, 0, 0.89184304294767824},
    {"primates.phy", "Bovine", "Mouse", F81, 0, 1.0405180938783409},
    {"primates.phy", "Bovine", "Mouse", F84, 0, 1.1202993298925827},
    {"primates.phy", "Bovine", "Mouse", T92, 0, 0.91619880811095122},
    {"primates.phy", "Bovine", "Mouse", TN93, 0, NC},
    {"primates.phy", "Bovine", "Mouse", HKY85, 0, NC},
    {"primates.phy", "Bovine", "Mouse", JC69, 0.5, 3.6668298326806692},
    {"primates.phy", "Bovine", "Mouse", K80, 0.5, 3.6756963133837415},
    {"primates.phy", "Bovine", "Mouse", F81, 0.5, 7.5077908945592897},
    {"primates.phy", "Bovine", "Mouse", TN93, 0.5, NC},
    // Squir_Monk holds the one gap of the alignment.
    {"primates.phy", "Squir_Monk", "Lemur", JC69, 0, 0.843697197739112},
    {"primates.phy", "Squir_Monk", "Lemur", K80, 0, 0.85175209656664963},
    {"primates.phy", "Squir_Monk", "Lemur", F81, 0, 0.94340594027983282},
    {"primates.phy", "Squir_Monk", "Lemur", F84, 0, 1.0834363195836483},
    {"primates.phy", "Squir_Monk", "Lemur", T92, 0, 0.87141578003699771},
    {"primates.phy", "Squir_Monk", "Lemur", TN93, 0, NC},
    {"primates.phy", "Squir_Monk", "Lemur", JC69, 0.5, 3.1823999999999977},
    {"primates.phy", "Squir_Monk", "Lemur", K80, 0.5, 3.4022376855456007},
    {"primates.phy", "Squir_Monk", "Lemur", F81, 0.5, 5.2488935064935101},
    {"primates.phy", "Squir_Monk", "Lemur", TN93, 0.5, NC},
    // No305 holds two N; the pair differs by transitions only.
    {"woodmouse.phy", "No305", "No304", JC69, 0, 0.016872416296268275},
    {"woodmouse.phy", "No305", "No304", K80, 0, 0.016968754658791513},
    {"woodmouse.phy", "No305", "No304", F81, 0, 0.016877969728426128},
    {"woodmouse.phy", "No305", "No304", F84, 0, 0.016992340345948934},
    {"woodmouse.phy", "No305", "No304", T92, 0, 0.016983587066033843},
    {"woodmouse.phy", "No305", "No304", TN93, 0, 0.016995623549375116},
    {"woodmouse.phy", "No305", "No304", HKY85, 0, 0.01854524920225625},
    {"woodmouse.phy", "No305", "No304", JC69, 0.5, 0.017257744848994061},
    {"woodmouse.phy", "No305", "No304", K80, 0.5, 0.017557885280259367},
    {"woodmouse.phy", "No305", "No304", F81, 0.5, 0.017274921501274992},
    {"woodmouse.phy", "No305", "No304", TN93, 0.5, 0.017642683977074913},
    {"woodmouse.phy", "No305", "No304", HKY85, 0.5, 0.019278541496510333},
};

TEST(PairDistance, FixturePairsMatchIndependentValues) {
    std::string loaded;
    for (const auto& c : kApePairs) {
        if (loaded != c.fixture) ReadFixture(loaded = c.fixture);
        SCOPED_TRACE(std::string(c.a) + "/" + c.b + " " + ModelNames[c.model] + " alpha " +
                     std::to_string(c.alpha));
        ASSERT_EQ(com.cleandata, 0);
        double kappa = -7;
        int i = SeqIndex(c.a), j = SeqIndex(c.b);
        double d = SeqPairDistance(i, j, c.model, c.alpha, &kappa);
        EXPECT_NEAR(d, c.d, 1e-12 * c.d);
        // The table of the pair taken the other way round is its transpose: the same distance.
        EXPECT_NEAR(SeqPairDistance(j, i, c.model, c.alpha, &kappa), d, 1e-14 * d);
    }
}

// Kappa by hand (NumPy 1.24) from the Human/Chimp table: K80 as 2 ln(a1)/ln(a2) - 1 and with gamma
// (0.5) as s/h; F84 as L(a)/L(b) - 1; HKY85 and TN93 as (s1 + s2)/(2 L(a3)), which passes 999 under
// gamma. The woodmouse pair has no transversion: every kappa is 999.
TEST(PairDistance, KappaEstimates) {
    const struct {
        const char* fixture;
        const char *a, *b;
        int model;
        double alpha, kappa;
    } cases[] = {
        {"primates.phy", "Human", "Chimp", K80, 0, 65.60665705633315},
        {"primates.phy", "Human", "Chimp", K80, 0.5, 122.45364136866438},
        {"primates.phy", "Human", "Chimp", F84, 0, 57.69677850725178},
        {"primates.phy", "Human", "Chimp", F84, 0.5, 207.6548874586323},
        {"primates.phy", "Human", "Chimp", HKY85, 0, 165.59415330880583},
        {"primates.phy", "Human", "Chimp", TN93, 0, 165.59415330880583},
        {"primates.phy", "Human", "Chimp", HKY85, 0.5, 999},
        {"woodmouse.phy", "No305", "No304", K80, 0, 999},
        {"woodmouse.phy", "No305", "No304", F84, 0, 999},
        {"woodmouse.phy", "No305", "No304", HKY85, 0, 999},
        {"woodmouse.phy", "No305", "No304", T92, 0.5, 999},
    };
    std::string loaded;
    for (const auto& c : cases) {
        if (loaded != c.fixture) ReadFixture(loaded = c.fixture);
        SCOPED_TRACE(std::string(c.a) + " " + ModelNames[c.model] + " alpha " + std::to_string(c.alpha));
        double kappa = -7;
        SeqPairDistance(SeqIndex(c.a), SeqIndex(c.b), c.model, c.alpha, &kappa);
        EXPECT_NEAR(kappa, c.kappa, 1e-10 * c.kappa);
    }
}

// Clean data are state codes with pattern counts: the Human/Chimp pair as its 10 distinct columns.
TEST(PairDistance, CleanPatternsWithCounts) {
    Reset();
    HandAlignment al{{"Human", "Chimp"}, {"TTCCCAAAGG", "TCTCACAGAG"}, {22, 16, 19, 88, 1, 1, 67, 7, 8, 3}};
    al.Install(true);
    double kappa;
    EXPECT_NEAR(SeqPairDistance(0, 1, JC69, 0, &kappa), 0.26627569086095443, 1e-13);
    EXPECT_NEAR(SeqPairDistance(0, 1, F84, 0, &kappa), 0.36495564768453914, 1e-13);
    EXPECT_NEAR(SeqPairDistance(0, 1, TN93, 0.5, &kappa), 1.9778140061890697, 1e-12);
}

// Frequencies of a pair table from counts, rows T C A G of the first sequence.
std::vector<double> Table(std::vector<double> counts) {
    double t = 0;
    for (double c : counts) t += c;
    for (double& c : counts) c /= t;
    return counts;
}

TEST(PairDistance, EdgeCasesAndUndefinedDistances) {
    Reset();
    com.ls = 100;
    const auto same = Table({25, 0, 0, 0, 0, 25, 0, 0, 0, 0, 25, 0, 0, 0, 0, 25});
    // Every cell equal: p = 0.75.
    const auto p75 = Table({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    // p = 0.89, with many transversions.
    const auto p89 = Table({0, 4, 4, 2, 4, 2, 2, 2, 2, 2, 2, 4, 2, 2, 4, 0});
    // 20 of 100 sites differ, all by transitions (10 T-C, 10 A-G).
    const auto transitions = Table({20, 5, 0, 0, 5, 20, 0, 0, 0, 0, 20, 5, 0, 0, 5, 20});
    // 20 of 100 sites differ, all by transversions: F84's kappa estimate falls below -0.5.
    const auto transversions = Table({20, 0, 5, 0, 0, 20, 0, 5, 5, 0, 20, 0, 0, 5, 0, 20});
    // No T in either sequence, so no T-C transition either.
    const auto noT = Table({0, 0, 0, 0, 0, 30, 2, 2, 0, 2, 30, 3, 0, 2, 3, 26});
    // Only C and G: every difference is a C-G transversion.
    const auto onlyCG = Table({0, 0, 0, 0, 0, 45, 0, 5, 0, 0, 0, 0, 0, 5, 0, 45});
    // Only A and T.
    const auto onlyAT = Table({45, 0, 5, 0, 0, 0, 0, 0, 5, 0, 45, 0, 0, 0, 0, 0});
    // Purines only.
    const auto purines = Table({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 10, 0, 0, 10, 40});
    // Near saturation, where a strong gamma correction overflows.
    const auto p70 = Table({9, 7, 7, 7, 7, 9, 7, 7, 7, 7, 9, 7, 7, 7, 7, 9});

    const double a1 = 1 - 2 * 0.2, transitionsK80 = -std::log(a1) / 2;
    // F84 with no transversion: 2 A L(1 - P/(2A)), A = 2 (0.25 x 0.25)/0.5 = 0.25.
    const double transitionsF84 = 2 * 0.25 * -std::log(1 - 0.2 / (2 * 0.25));

    // F84 with kappa -0.5: 2 L(b) (B + C - A/2), b = 1 - 0.2/(2 x 0.25), B + C - A/2 = 0.25.
    const double transversionsF84 = 2 * -std::log(0.6) * 0.25;
    const double untouched = -7;
    const struct {
        const char* what;
        const std::vector<double>& f;
        int model;
        double alpha, d, kappa;
    } cases[] = {
        {"identical JC69", same, JC69, 0, 0, untouched},
        {"identical TN93", same, TN93, 0.5, 0, untouched},
        {"JC69 p = 0.75", p75, JC69, 0, NC, untouched},
        {"JC69 p = 0.89", p89, JC69, 0.5, NC, untouched},
        {"K80 transitions only", transitions, K80, 0, transitionsK80, 999},
        {"F84 transitions only", transitions, F84, 0, transitionsF84, 999},
        {"F84 transversions only", transversions, F84, 0, transversionsF84, -0.5},
        {"K80 saturated", p89, K80, 0, NC, untouched},
        {"F84 saturated", p89, F84, 0, NC, untouched},
        {"T92 saturated", p89, T92, 0, NC, 999},
        {"HKY85 without T", noT, HKY85, 0, NC, 999},
        {"TN93 without T", noT, TN93, 0.5, NC, 999},
        {"F81 without T", noT, F81, 0, 0.15717434927229668, untouched},
        {"F84 only C and G", onlyCG, F84, 0, NC, untouched},
        {"T92 only A and T", onlyAT, T92, 0, NC, 999},
        {"HKY85 purines only", purines, HKY85, 0, NC, untouched},
        {"JC69 purines only", purines, JC69, 0, 0.2326161962278796, untouched},
        {"JC69 gamma overflow", p70, JC69, 0.001, NC, untouched},
        {"REV", transitions, REV, 0, -1, untouched},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        double kappa = untouched;
        testing::internal::CaptureStdout();
        double d = DistanceFromPairFreqs(c.f.data(), c.model, c.alpha, &kappa);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(std::isnan(d));
        EXPECT_NEAR(d, c.d, 1e-14);
        EXPECT_EQ(kappa, c.kappa);
        EXPECT_EQ(out.find("Y or R = 0") != std::string::npos,
                  c.f.data() == purines.data() && c.model != JC69)
            << out;
    }
}

TEST(PairDistance, RejectedTableAndNoSitesInCommon) {
    Reset();
    com.ls = 10;
    std::vector<double> f(16, 0.1); // sums to 1.6
    double kappa = -7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(DistanceFromPairFreqs(f.data(), K80, 0, &kappa), NC);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nfrequency matrix error, setting distance to large d"), std::string::npos);
    EXPECT_EQ(kappa, -7);

    HandAlignment al{{"a", "b", "c"}, {"TC-GNA", "-CA?T-", "TTAAAA"}, {}};
    al.Install(false);
    // a and b share one unambiguous site, where they agree; a and c differ at 2 of their 4.
    EXPECT_EQ(SeqPairDistance(1, 0, JC69, 0, &kappa), 0);
    EXPECT_NEAR(SeqPairDistance(2, 0, JC69, 0, &kappa), -0.75 * std::log(1 - 0.5 / 0.75), 1e-15);
    al.seqs[1] = "--A-C-";
    com.z[1] = al.seqs[1].data();
    EXPECT_EQ(SeqPairDistance(1, 0, K80, 0, &kappa), NC);
}

// Three sequences, one with a gap and a name longer than the column. K80 distances by hand:
// b-a P = 0.1, Q = 0; c-a P = Q = 1/9 over the 9 sites without the gap; c-b Q = 1/9.
HandAlignment SmallAlignment() {
    return {{"seqA", "seqB", "a_rather_long_name_x"}, {"TCAGTCAGTC", "TCAGTCAGTT", "TCAGTC-GAT"}, {}};
}

TEST(DistanceMatrix, PrintsBothFormsExactly) {
    Reset();
    auto al = SmallAlignment();
    al.Install(false);
    std::vector<double> distances(3, -1);
    distanceArray = distances.data();
    FILE *fout = tmpfile(), *f2base = tmpfile();
    EXPECT_EQ(PrintDistanceMatrix(fout, f2base, K80, 0), 0);
    EXPECT_EQ(Contents(f2base), "     3\n"
                                "seqA              \n"
                                "seqB                0.1116\n"
                                "a_rather_long_name_x     0.2656  0.1217\n");
    EXPECT_EQ(Contents(fout), "\nDistances:  K80 (kappa)  (alpha set at 0.00)\n"
                              "This matrix is not used in later m.l. analysis.\n"
                              "\n(Pairwise deletion.)"
                              "\nseqA             "
                              "\nseqB               0.1116(999.0000)"
                              "\na_rather_long_name_x    0.2656( 2.2268)  0.1217(-0.0627)\n");
    EXPECT_NEAR(distances[0], 0.11157177565710485, 1e-15);
    EXPECT_NEAR(distances[1], 0.2655611611243086, 1e-15);
    EXPECT_NEAR(distances[2], 0.12172012489841827, 1e-15);
}

// "2base.t" of the woodmouse alignment under K80, written by R (sprintf) from ape 5.7 dist.dna with
// pairwise deletion, without and with gamma (0.5).
TEST(DistanceMatrix, WoodmouseLowerTriangleMatchesApe) {
    const struct {
        double alpha;
        const char* text;
    } cases[] = {
        {0, "    15\n"
            "No305             \n"
            "No304               0.0170\n"
            "No306               0.0137  0.0052\n"
            "No0906S             0.0191  0.0137  0.0095\n"
            "No0908S             0.0170  0.0116  0.0074  0.0126\n"
            "No0909S             0.0170  0.0159  0.0116  0.0169  0.0148\n"
            "No0910S             0.0180  0.0127  0.0084  0.0094  0.0116  0.0158\n"
            "No0912S             0.0148  0.0137  0.0095  0.0148  0.0126  0.0105  0.0137\n"
            "No0913S             0.0192  0.0052  0.0052  0.0126  0.0126  0.0169  0.0094  0.0148\n"
            "No1103S             0.0127  0.0116  0.0073  0.0126  0.0105  0.0084  0.0116  0.0042  0.0126\n"
            "No1007S             0.0170  0.0159  0.0116  0.0169  0.0148  0.0021  0.0158  0.0105  0.0169  "
            "0.0084\n"
            "No1114S             0.0155  0.0167  0.0155  0.0211  0.0212  0.0211  0.0200  0.0189  0.0189  "
            "0.0155  0.0189\n"
            "No1202S             0.0170  0.0116  0.0074  0.0084  0.0105  0.0148  0.0031  0.0126  0.0084  "
            "0.0105  0.0126  0.0178\n"
            "No1206S             0.0170  0.0127  0.0084  0.0116  0.0094  0.0158  0.0105  0.0137  0.0137  "
            "0.0116  0.0158  0.0223  0.0094\n"
            "No1208S             0.0192  0.0181  0.0138  0.0191  0.0170  0.0021  0.0180  0.0127  0.0191  "
            "0.0105  0.0021  0.0211  0.0148  0.0180\n"},
        {0.5, "    15\n"
              "No305             \n"
              "No304               0.0176\n"
              "No306               0.0141  0.0053\n"
              "No0906S             0.0198  0.0141  0.0096\n"
              "No0908S             0.0176  0.0119  0.0075  0.0129\n"
              "No0909S             0.0175  0.0164  0.0118  0.0174  0.0152\n"
              "No0910S             0.0187  0.0130  0.0085  0.0096  0.0118  0.0163\n"
              "No0912S             0.0152  0.0141  0.0096  0.0151  0.0129  0.0107  0.0140\n"
              "No0913S             0.0199  0.0053  0.0053  0.0129  0.0130  0.0175  0.0096  0.0152\n"
              "No1103S             0.0130  0.0118  0.0074  0.0129  0.0107  0.0085  0.0118  0.0042  0.0129\n"
              "No1007S             0.0175  0.0164  0.0118  0.0174  0.0152  0.0021  0.0163  0.0107  0.0175  "
              "0.0085\n"
              "No1114S             0.0160  0.0172  0.0160  0.0219  0.0220  0.0219  0.0207  0.0195  0.0195  "
              "0.0159  0.0195\n"
              "No1202S             0.0176  0.0119  0.0075  0.0085  0.0107  0.0152  0.0031  0.0129  0.0085  "
              "0.0107  0.0129  0.0183\n"
              "No1206S             0.0175  0.0130  0.0085  0.0118  0.0096  0.0163  0.0107  0.0140  0.0141  "
              "0.0118  0.0163  0.0232  0.0096\n"
              "No1208S             0.0199  0.0187  0.0141  0.0198  0.0175  0.0021  0.0186  0.0130  0.0198  "
              "0.0108  0.0021  0.0219  0.0152  0.0186\n"},
    };
    ReadFixture("woodmouse.phy");
    std::vector<double> distances(105);
    distanceArray = distances.data();
    for (const auto& c : cases) {
        FILE* f2base = tmpfile();
        EXPECT_EQ(PrintDistanceMatrix(nullptr, f2base, K80, c.alpha), 0);
        EXPECT_EQ(Contents(f2base), c.text) << "alpha " << c.alpha;
    }
}

TEST(DistanceMatrix, HeadingsAndKappaHolder) {
    Reset();
    HandAlignment al{{"x", "y", "z"}, {"TCAGTCAGTC", "TCAGTCAGTC", "TCAGTCAGTT"}, {}};
    al.Install(true);
    std::vector<double> distances(3);
    distanceArray = distances.data();
    const struct {
        int model;
        double alpha;
        const char* text;
    } cases[] = {
        {JC69, 0.5,
         "\nDistances: JC69 (alpha set at 0.50)\nThis matrix is not used in later m.l. analysis.\n"
         "\nx                \ny                  0.0000\nz                  0.1243  0.1243\n"},
        // Models above TN93 get TN93 distances; the kappa of an identical pair is the one last written.
        {UNREST, 0,
         "\nDistances: TN93 (kappa)  (alpha set at 0.00)\nThis matrix is not used in later m.l. analysis.\n"
         "\nx                \ny                  0.0000( 0.0000)"
         "\nz                  0.1225(999.0000)  0.1225(999.0000)\n"},
    };
    for (const auto& c : cases) {
        FILE* fout = tmpfile();
        PrintDistanceMatrix(fout, nullptr, c.model, c.alpha);
        EXPECT_EQ(Contents(fout), c.text);
    }

    // A model outside the table gives negative distances: each becomes 9 and the matrix is flagged.
    // Identical sequences are 0 before any model is looked at.
    testing::internal::CaptureStdout();
    EXPECT_EQ(PrintDistanceMatrix(nullptr, nullptr, -1, 0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ndistance formula sometimes inapplicable..\n");
    EXPECT_EQ(distances, (std::vector<double>{0, NC, NC}));
}

// The tree ((0:0.1, 2:0.2) 6:0.3, 1:0.4, (3:0.5, 4:0.6) 7:0.7) with root 5; the cherry of 0 and 2 is
// split by tip 1 in the numbering.
void InstallTree(std::vector<TreeNode>& store) {
    store.assign(8, TreeNode{});
    nodes = store.data();
    com.ns = 5;
    tree.nnode = 8;
    tree.root = 5;
    const int father[8] = {6, 5, 6, 7, 7, -1, 5, 5};
    const double branch[8] = {0.1, 0.4, 0.2, 0.5, 0.6, 0, 0.3, 0.7};
    for (int k = 0; k < 8; k++) {
        nodes[k].father = father[k];
        nodes[k].branch = branch[k];
        if (father[k] >= 0) nodes[father[k]].sons[nodes[father[k]].nson++] = k;
        nodes[k].ibranch = k < 5 ? k : k - 1;
    }
    nodes[5].ibranch = -1;
    tree.nbranch = com.ntime = 7;
}

TEST(TreeDistance, AncestorsAndPathLengths) {
    Reset();
    std::vector<TreeNode> store;
    InstallTree(store);
    std::vector<int> ancestors(10, -1);
    ancestorTable = ancestors.data();
    EXPECT_EQ(FillAncestorTable(), 0);
    // Pairs (1,0) (2,0) (2,1) (3,0) (3,1) (3,2) (4,0) (4,1) (4,2) (4,3).
    EXPECT_EQ(ancestors, (std::vector<int>{5, 6, 5, 5, 5, 5, 5, 5, 5, 7}));
    const struct {
        int i, j;
        double d;
    } paths[] = {{0, 0, 0},   {0, 2, 0.3}, {2, 0, 0.3}, {1, 0, 0.8},
                 {0, 3, 1.6}, {4, 2, 1.8}, {3, 4, 1.1}, {2, 1, 0.9}};
    for (const auto& p : paths) EXPECT_NEAR(TreeDistanceIJ(p.i, p.j), p.d, 1e-15) << p.i << " " << p.j;

    nodes[2].father = -1; // tip 2 cut off from the tree
    EXPECT_EXIT(
        {
            dup2(2, 1);
            FillAncestorTable();
        },
        testing::ExitedWithCode(255), "Error: no ancestor");
    nodes = nullptr;
    ancestorTable = nullptr;
}

TEST(TreeDistance, GroupMeans) {
    Reset();
    std::vector<TreeNode> store;
    InstallTree(store);
    ancestorTable = nullptr; // borrowed for the call only
    // Sequence 1 is in group 10, 2 to 5 in group 9.
    testing::internal::CaptureStdout();
    EXPECT_EQ(PrintGroupDistances(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ancestorTable, nullptr);
    // Group 9 holds tips 1 to 4, whose six paths sum to 8.8; group 10 holds tip 0, 4.4 from the others.
    std::string nan8 = "      nan      nan      nan      nan      nan      nan      nan      nan";
    EXPECT_EQ(out, "\n# sequences in group:\n     0     0     0     0     0     0     0     0     4     1\n"
                   "\ngroup  1      nan\ngroup  2      nan      nan\ngroup  3      nan      nan      nan"
                   "\ngroup  4      nan      nan      nan      nan"
                   "\ngroup  5      nan      nan      nan      nan      nan"
                   "\ngroup  6      nan      nan      nan      nan      nan      nan"
                   "\ngroup  7      nan      nan      nan      nan      nan      nan      nan"
                   "\ngroup  8" +
                       nan8 + "\ngroup  9" + nan8 + "   1.4667\ngroup 10" + nan8 + "   1.1000      nan");
    nodes = nullptr;
}

TEST(LeastSquares, AdditiveDistancesGiveTheBranchLengthsBack) {
    Reset();
    std::vector<TreeNode> store;
    InstallTree(store);
    std::vector<int> ancestors(10);
    std::vector<double> distances(10);
    ancestorTable = ancestors.data();
    distanceArray = distances.data();
    FillAncestorTable();
    double truth[7];
    for (int k = 0; k < 8; k++)
        if (k != tree.root) truth[nodes[k].ibranch] = nodes[k].branch;
    for (int i = 1; i < com.ns; i++)
        for (int j = 0; j < i; j++) distances[i * (i - 1) / 2 + j] = TreeDistanceIJ(i, j);

    const std::vector<std::vector<double>> starts = {std::vector<double>(7, 0.1),
                                                     {0.05, 0.9, 0.02, 1.5, 0.3, 0.01, 2}};
    for (const auto& start : starts) {
        std::vector<double> x = start;
        double ss = -1;
        EXPECT_EQ(LSDistance(&ss, x.data(), CheckBranchLengths), 0);
        EXPECT_LT(ss, 1e-14);
        testutil::ExpectAllNear(x.data(), truth, 7, 1e-8, "branches");
        for (int k = 0; k < 8; k++) {
            if (k != tree.root) { EXPECT_EQ(nodes[k].branch, x[nodes[k].ibranch]); }
        }
    }
    // Residuals are the distances less the tree's path lengths, pair by pair.
    std::vector<double> x(7, 0.1), r(10);
    distances[3] += 0.25;
    LSDistanceResiduals(x.data(), r.data(), 7, 10);
    EXPECT_NEAR(r[3], distances[3] - 0.4, 1e-15); // (3, 0): four branches of 0.1
    EXPECT_NEAR(r[9], distances[9] - 0.2, 1e-15); // (4, 3): a cherry
    nodes = nullptr;
}

int AcceptAll(double[], int) {
    return 0;
}

TEST(LeastSquares, FitSkippedOnNaNOrWithoutMemory) {
    Reset();
    std::vector<TreeNode> store;
    InstallTree(store);
    std::vector<int> ancestors(10);
    std::vector<double> distances(10, 0.5);
    ancestorTable = ancestors.data();
    distanceArray = distances.data();
    std::vector<double> x(7, 0.1);
    double ss = -3;

    distances[4] = std::nan("");
    testing::internal::CaptureStdout();
    EXPECT_EQ(LSDistance(&ss, x.data(), CheckBranchLengths), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nleast-squares branch lengths skipped: a pairwise distance is not a number\n");

    // A fit of 2^31 - 1 parameters needs more than any address space holds.
    distances[4] = 0.5;
    com.ntime = 2147483647;
    testing::internal::CaptureStdout();
    EXPECT_EQ(LSDistance(&ss, x.data(), AcceptAll), -2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\nleast-squares branch lengths skipped: no room for the ", 0), 0u) << out;
    EXPECT_EQ(x, std::vector<double>(7, 0.1));
    EXPECT_EQ(ss, -3);
    nodes = nullptr;
}

TEST(TreeDistance, BranchLengthTest) {
    Reset();
    com.ntime = 3;
    const struct {
        double x[4];
        int result;
    } cases[] = {
        {{4e-7, 1, 99, 1000}, 0}, // the fourth value is beyond ntime
        {{3.9e-7, 1, 1, 1}, -1},
        {{1, 1, 99.01, 1}, -1},
        {{1, -1, 1, 1}, -1},
    };
    for (auto c : cases) EXPECT_EQ(CheckBranchLengths(c.x, 4), c.result) << c.x[0] << " " << c.x[2];
}

} // namespace
