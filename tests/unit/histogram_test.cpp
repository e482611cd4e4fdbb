#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testutil.h"
#include "tools.h"

namespace {

using testutil::Contents;

// Expected lines from an independent numpy 1.24 script: bins right-closed (np.searchsorted side='left' on
// the upper edges, clipped to the last bin), the kernel 0.75 (1 - t^2/5) / sqrt(5) summed over the samples
// with the doubled weight beyond the nearer end, formatted "%.6f".
TEST(DensityHistogram, OneDimensionRightClosedBinsWhateverTheOrder) {
    // 0.25 and 0.5 sit on bin edges and count in the lower bin; -0.2 and 1.4 lie outside [0, 1].
    const std::vector<double> ascending = {-0.2, 0.1, 0.25, 0.3, 0.5, 0.7, 1.4};
    const std::vector<double> shuffled = {0.7, 0.1, 1.4, 0.25, -0.2, 0.5, 0.3};
    const char* expected = "0.125000\t0.428571\t1.037953\t0.000000\n"
                           "0.375000\t0.285714\t0.763546\t0.000000\n"
                           "0.625000\t0.142857\t0.667715\t0.000000\n"
                           "0.875000\t0.142857\t0.706092\t0.000000\n";
    for (const auto* y : {&ascending, &shuffled}) {
        FILE* f = tmpfile();
        double freq[4] = {-1, -1, -1, -1};
        EXPECT_EQ(DensityHistogram1D(f, y->data(), 7, 4, 0, 0.25, 0.3, freq), 0);
        EXPECT_EQ(Contents(f), expected) << (y == &ascending ? "ascending" : "shuffled");
        EXPECT_NEAR(freq[0], 3.0 / 7, 1e-15);
        EXPECT_NEAR(freq[3], 1.0 / 7, 1e-15);
    }
}

// Six pairs, S = (1 0.3; 0.3 0.8), h = 0.6 on 2 x 2 cells of width 0.5. Expected lines from an independent
// numpy 1.24 script: Q = d' inv(S) d / h^2, pilot weights lambda / exp(mean log lambda), constant
// 2 / (pi sqrt(det S) n h^2). (0.2, 0.5) lies on an edge and counts in the lower cell; (1.2, -0.1) outside
// counts in the cell (2, 1), counted from 1.
TEST(DensityHistogram, TwoDimensionsSquareTriangleAndMirror) {
    const double y1[] = {0.1, 0.3, 0.45, 0.8, 0.2, 1.2}, y2[] = {0.2, 0.6, 0.1, 0.3, 0.5, -0.1};
    const double S[4] = {1, 0.3, 0.3, 0.8};
    const struct {
        int triangle;
        const char* expected;
    } cases[] = {
        {0, "0.250000\t0.250000\t0.500000\t1.061251\t1.252766\n"
            "0.250000\t0.750000\t0.166667\t0.581875\t0.696802\n"
            "0.750000\t0.250000\t0.333333\t0.603086\t0.600563\n"
            "0.750000\t0.750000\t0.000000\t0.250157\t0.218672\n"},
        {1, "0.250000\t0.250000\t0.500000\t1.061251\t1.252766\n"
            "0.250000\t0.750000\t0.166667\t0.581875\t0.696802\n"
            "0.750000\t0.250000\t0.333333\t0.603086\t0.600563\n"},
        {2, "0.250000\t0.250000\t0.500000\t1.061251\t1.252766\n"
            "0.250000\t0.750000\t0.250000\t0.592481\t0.648682\n"
            "0.750000\t0.250000\t0.250000\t0.592481\t0.648682\n"},
    };
    for (const auto& k : cases) {
        FILE* f = tmpfile();
        std::vector<double> space(3 * 4 + 6);
        testing::internal::CaptureStdout();
        int status = DensityHistogram2D(f, y1, y2, 6, 2, 0, 0, 0.5, 0.5, S, 0.6, space.data(), k.triangle);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t\tSmoothing and printing.\n");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Contents(f), k.expected) << k.triangle;
    }
}

TEST(DensityHistogram, OneDimensionWithoutBinsWritesNothing) {
    const double y[] = {0.1, 0.2};
    double freq[1] = {-1};
    FILE* f = tmpfile();
    testing::internal::CaptureStdout();
    EXPECT_EQ(DensityHistogram1D(f, y, 2, 0, 0, 0.5, 0.3, freq), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nDensityHistogram1D: needs at least one bin\n");
    EXPECT_EQ(freq[0], -1);
    EXPECT_EQ(Contents(f), "");
}

TEST(DensityHistogram, TwoDimensionsRefusesDegenerateInput) {
    const double y[] = {0.1, 0.2}, identity[4] = {1, 0, 0, 1}, singular[4] = {1, 1, 1, 1};
    const struct {
        int n, nbin;
        double b1, b2, h;
        const double* S;
    } cases[] = {
        {0, 2, 0.5, 0.5, 0.3, identity},  {2, 0, 0.5, 0.5, 0.3, identity}, {2, -3, 0.5, 0.5, 0.3, identity},
        {2, 2, 0, 0.5, 0.3, identity},    {2, 2, 0.5, -0.5, 0.3, identity}, {2, 2, 0.5, 0.5, 0, identity},
        {2, 2, 0.5, 0.5, 0.3, singular},
    };
    for (const auto& k : cases) {
        FILE* f = tmpfile();
        std::vector<double> space(3 * 4 + 2);
        testing::internal::CaptureStdout();
        int status = DensityHistogram2D(f, y, y, k.n, k.nbin, 0, 0, k.b1, k.b2, k.S, k.h, space.data(), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, -1) << k.n << " " << k.nbin << " " << k.b1 << " " << k.b2 << " " << k.h;
        EXPECT_NE(out.find("needs samples, bins, positive widths"), std::string::npos) << out;
        EXPECT_EQ(Contents(f), "");
    }
}

} // namespace
