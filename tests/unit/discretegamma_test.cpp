#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools.h"

namespace {

TEST(DiscreteGamma, CategoryRatesMatchReference) {
    // {K, alpha, useMean, rates}: means K (P(alpha + 1, c_i alpha) - P(alpha + 1, c_(i-1) alpha)) at the
    // cut points c_i = scipy.stats.gamma.ppf(i/K, alpha, scale=1/alpha), with scipy.special.gammainc;
    // medians scipy.stats.gamma.ppf((2i+1)/2K) rescaled to mean 1.
    const struct {
        int K;
        double alpha;
        int useMean;
        double rK[8];
    } cases[] = {
        {2, 0.05, 1, {5.3084542832342185e-07, 1.9999994691545717}},
        {2, 0.05, 0, {5.7258143252609675e-10, 1.9999999994274187}},
        {2, 0.5, 1, {0.14265183548851845, 1.8573481645114815}},
        {2, 0.5, 0, {0.14251623901614976, 1.8574837609838502}},
        {2, 1, 1, {0.30685281944005488, 1.6931471805599452}},
        {2, 1, 0, {0.34371101848545077, 1.6562889815145492}},
        {2, 5, 1, {0.65301893677986267, 1.3469810632201373}},
        {2, 5, 0, {0.69866006994816832, 1.3013399300518318}},
        {2, 50, 1, {0.8874753426380847, 1.1125246573619152}},
        {2, 50, 0, {0.90461386147594558, 1.0953861385240544}},
        {4,
         0.05,
         1,
         {5.0625351332529502e-13, 1.0616903503933304e-06, 0.0052993238942516518, 3.9946996144148916}},
        {4,
         0.05,
         0,
         {4.8123943005210127e-17, 1.6779781406765527e-07, 0.0045896681716538056, 3.995410164030532}},
        {4, 0.5, 1, {0.033387753383599547, 0.25191591759343734, 0.82026848197365054, 2.8944278470493128}},
        {4, 0.5, 0, {0.029077754761925818, 0.28071453713997541, 0.92477306511420954, 2.7654346429838887}},
        {4, 1, 1, {0.13695378264465724, 0.47675185623545252, 0.99999999999999922, 2.3862943611198908}},
        {4, 1, 0, {0.14578435573294748, 0.51313159351528648, 1.0708310452240659, 2.2702530055277004}},
        {4, 5, 1, {0.5020776091775806, 0.80396026438214474, 1.0833017373444185, 1.6106603890958562}},
        {4, 5, 0, {0.53340576132197259, 0.81927825166501766, 1.0984729436893066, 1.5488430433237028}},
        {4, 50, 1, {0.82640004350511642, 0.94855064177105297, 1.040032857720915, 1.1850164570029156}},
        {4, 50, 0, {0.84159532232189993, 0.95094749311774485, 1.0408986194749743, 1.1665585650853809}},
        {5,
         0.05,
         1,
         {5.8367056229536334e-15, 1.2240453072253644e-08, 6.1042398328066809e-05, 0.025693886696248874,
          4.9742450586649642}},
        {5,
         0.05,
         0,
         {3.8058802416348067e-19, 1.3270283858863963e-09, 3.6295721645066611e-05, 0.03038147641122178,
          4.9695822265401048}},
        {5,
         0.5,
         1,
         {0.021212383204247048, 0.15548576528257585, 0.46708288344255977, 1.1071173476851757,
          3.2491016203854417}},
        {5,
         0.5,
         0,
         {0.017948398928849498, 0.16875880752344419, 0.51709817144497383, 1.220970257159016,
          3.0752243649437165}},
        {5,
         1,
         1,
         {0.107425794743161, 0.36009733395886728, 0.69989540754966129, 1.2231435513142095,
          2.6094379124341005}},
        {5,
         1,
         0,
         {0.11300555534013114, 0.38255555094858329, 0.74344247066908076, 1.2913339927941117,
          2.4696624302480927}},
        {5,
         5,
         1,
         {0.46606597577624642, 0.72575900733014953, 0.93558764046243104, 1.183828226448582,
          1.6887591499825909}},
        {5,
         5,
         0,
         {0.49400615503259299, 0.73790671461352531, 0.94855966871146569, 1.1962038473691443,
          1.6233236142732719}},
        {5,
         50,
         1,
         {0.81035172190988114, 0.92047015636479312, 0.99348263293376871, 1.0703603212846136,
          1.2053351675069435}},
        {5,
         50,
         0,
         {0.82485993415814485, 0.92271970718938423, 0.99488341367921274, 1.0707172743075382,
          1.1868196706657197}},
        {8,
         0.05,
         1,
         {4.8280097324864639e-19, 1.0125065438496168e-12, 5.0492562042609132e-09, 2.1183314445823998e-06,
          0.0002280994918349778, 0.010370548296668326, 0.26456704601985531, 7.7248321828099282}},
        {8,
         0.05,
         0,
         {1.9241177100264182e-23, 6.7089836170080442e-14, 1.8349816418751751e-09, 1.5352971834693024e-06,
          0.00023392910371681242, 0.012948513014873989, 0.36891335964011857, 7.617902661109059}},
        {8,
         0.5,
         1,
         {0.0082216983233597603, 0.058553808443839332, 0.16460486191691709, 0.33922697326995765,
          0.6088571424036493, 1.0316798215436518, 1.7701005323701042, 4.0187551617285209}},
        {8,
         0.5,
         0,
         {0.0066565275330519418, 0.060913729675974464, 0.17517428150609615, 0.36310603469673675,
          0.65263971213113114, 1.1043643823832983, 1.88068517144014, 3.7564601606335719}},
        {8,
         1,
         1,
         {0.06528025162834164, 0.20862731366097284, 0.37607428848200775, 0.57742942398889729,
          0.83010096320460192, 1.1698990367953965, 1.6931471805599458, 3.0794415416798362}},
        {8,
         1,
         0,
         {0.06741521235723287, 0.21689452475069679, 0.39139475181205591, 0.60100999105216035,
          0.86352631854716433, 1.214996214112017, 1.7485909928069447, 2.8961719945617288}},
        {8,
         5,
         1,
         {0.40241205265426022, 0.60174316570090092, 0.73941835587672911, 0.86850217288756038,
          1.0042867346213802, 1.1623167400674568, 1.3751270577011754, 1.846193720490537}},
        {8,
         5,
         0,
         {0.42485310064542192, 0.60915984968558934, 0.74691876514048094, 0.87668828577308044,
          1.0131973461610344, 1.171614775976602, 1.3825646885694194, 1.7750031880483723}},
        {8,
         50,
         1,
         {0.78018840857005034, 0.8726116784401825, 0.92579239512513389, 0.97130888841697205,
          1.0158186270530671, 1.0642470883887629, 1.1249999004428917, 1.2450330135629395}},
        {8,
         50,
         0,
         {0.79340285561214197, 0.87442230798641685, 0.92698755102090902, 0.97230829940226238,
          1.016673800523193, 1.0648511229816919, 1.124726454540371, 1.2266276079330132}},
    };
    for (const auto& c : cases) {
        double freqK[8], rK[8];
        ASSERT_EQ(GammaCategoryRates(freqK, rK, c.alpha, c.alpha, c.K, c.useMean), 0);
        double mean = 0;
        for (int i = 0; i < c.K; i++) {
            // The chi-square quantiles behind the cut points are good to a few parts in 1e8.
            EXPECT_NEAR(rK[i], c.rK[i], 1e-7 * c.rK[i])
                << c.K << " " << c.alpha << " " << c.useMean << " " << i;
            EXPECT_EQ(freqK[i], 1.0 / c.K);
            mean += rK[i] / c.K;
        }
        EXPECT_NEAR(mean, 1, 1e-12) << c.K << " " << c.alpha << " " << c.useMean;
    }
    // A rate beta other than alpha scales the rates to mean alpha/beta.
    double freqK[4], rK[4];
    GammaCategoryRates(freqK, rK, 0.5, 2, 4, 1);
    EXPECT_NEAR(rK[3], 2.8944278470493128 / 4, 1e-7);
}

TEST(DiscreteGamma, AutoDiscreteGammaMatrix) {
    // K (P(X < c_i, Y < c_j) differenced over the cells) with exact normal quantiles c_i, the bivariate
    // probabilities by mpmath.quad at 40 digits. Category means: scipy, as in CategoryRatesMatchReference;
    // rho1 from the matrix and those means in numpy.
    const double expected[4][4] = {
        {0.77218223821895185, 0.20810642196204597, 0.019448238733434137, 0.00026310108556804671},
        {0.20810642196204597, 0.52447233159954371, 0.24797300770497619, 0.019448238733434137},
        {0.019448238733434137, 0.24797300770497619, 0.52447233159954371, 0.20810642196204597},
        {0.00026310108556804671, 0.019448238733434137, 0.20810642196204597, 0.77218223821895185},
    };
    const double means[4] = {0.033387753383599547, 0.25191591759343734, 0.82026848197365054,
                             2.8944278470493128};
    double M[16], freqK[4], rK[4], rho1;
    ASSERT_EQ(AutoDiscreteGammaMatrix(M, freqK, rK, &rho1, 0.5, 0.9, 4), 0);
    for (int i = 0; i < 4; i++) {
        double sum = 0;
        for (int j = 0; j < 4; j++) {
            // The normal quantile's 1.5e-8 moves the cut points.
            EXPECT_NEAR(M[i * 4 + j], expected[i][j], 1e-7) << i << " " << j;
            EXPECT_GE(M[i * 4 + j], 0);
            sum += M[i * 4 + j];
        }
        // Each row adds up to K times a difference of Phi at approximate normal quantiles.
        EXPECT_NEAR(sum, 1, 1e-7);
        // The chi-square quantiles behind the cut points are good to a few parts in 1e8.
        EXPECT_NEAR(rK[i], means[i], 1e-7 * means[i]);
    }
    EXPECT_NEAR(rho1, 0.7780423864963288, 1e-7);

    // Independent neighbours: every cell 1/K and no correlation of rates.
    ASSERT_EQ(AutoDiscreteGammaMatrix(M, freqK, rK, &rho1, 0.5, 0, 4), 0);
    for (double m : M) EXPECT_NEAR(m, 0.25, 1e-6);
    EXPECT_NEAR(rho1, 0, 1e-6);
}

TEST(DiscreteGamma, AutoDiscreteGammaMatrixHasNoNegativeCell) {
    // With many categories and strong correlation, rounding in the differences leaves cells just below 0.
    for (double rho : {0.9, -0.99}) {
        const int K = 40;
        std::vector<double> M(K * K);
        double freqK[K], rK[K], rho1;
        testing::internal::CaptureStdout();
        AutoDiscreteGammaMatrix(M.data(), freqK, rK, &rho1, 0.5, rho, K);
        std::string out = testing::internal::GetCapturedStdout();
        // The warnings name the cells that came out negative, 1-based.
        std::vector<bool> clamped(K, false);
        int row, column, n = 0;
        for (size_t at = 0; (at = out.find("M(", at)) != std::string::npos; at++)
            if (sscanf(out.c_str() + at, "M(%d,%d)", &row, &column) == 2) clamped[row - 1] = true, n++;
        EXPECT_GT(n, 0) << "no cell came out negative for rho " << rho;
        for (int i = 0; i < K; i++) {
            double sum = 0;
            for (int j = 0; j < K; j++) {
                EXPECT_GE(M[i * K + j], 0) << rho << " " << i << " " << j;
                sum += M[i * K + j];
            }
            // Clamped rows are renormalised; the others carry the error of the normal quantiles.
            EXPECT_NEAR(sum, 1, clamped[i] ? 1e-15 : 1e-6) << rho << " " << i;
        }
    }
}

TEST(Binormal, MatchesReference) {
    // {h, k, r, P(X > h, Y > k)}: mpmath.quad of phi(x) Phi((r x - k)/sqrt(1 - r^2)) over x > h at 40 digits,
    // closed forms at r = +-1. The cases cover both quadrature sizes, the series near |r| = 1 and |r| = 1.
    const double cases[][4] = {
        {0.0, 0.0, 0.0, 0.25},
        {0.0, 0.0, 0.5, 0.33333333333333333},
        {0.0, 0.0, 0.95, 0.44945868794787004},
        {0.0, 0.0, -0.95, 0.050541312052129957},
        {1.0, -0.5, 0.7, 0.15546486169868442},
        {2.0, 1.5, -0.5, 2.5426577744712517e-5},
        {-1.0, 0.3, 0.2, 0.33935923543832328},
        {0.5, 0.5, -0.2, 0.070947458102934159},
        {1.2, -0.7, 0.92, 0.11506963899165618},
        {1.2, -0.7, 0.93, 0.11506966506414097},
        {-1.5, 2.0, 0.99, 0.022750131948179207},
        {-1.5, -1.2, -0.99, 0.81812312850943366},
        {0.3, 0.4, 0.999999, 0.34457825838967583},
        {0.3, -0.4, -0.999999, 0.037510319421371542},
        {-1.0, 0.5, 0.9999999999, 0.3085375387259869},
        {-1.0, 0.5, -0.99999999995, 0.14988228479452984},
        {1.0, 2.0, 1.0, 0.022750131948179207},
        {-2.0, 1.0, -1.0, 0.13590512198327784},
        {1.0, 2.0, -1.0, 0.0},
        {3.0, -2.5, -0.3, 0.0012732639382803217},
        {-3.0, -3.0, 0.6, 0.99743985921119952},
        {2.5, 2.5, 0.3, 0.00026244628487088144},
    };
    for (const auto& c : cases) {
        double h = c[0], k = c[1], r = c[2], p = c[3];
        // The normal distribution function carries about 4e-12.
        for (auto* f : {LBinormal, LBinormalFlip}) {
            EXPECT_NEAR(f(h, k, r), p, 2e-11) << h << " " << k << " " << r;
            EXPECT_EQ(f(h, k, r), f(k, h, r)) << h << " " << k << " " << r;
        }
        for (auto* f : {LnLBinormal, LnLBinormalFlip}) {
            if (p > 0)
                EXPECT_NEAR(f(h, k, r), std::log(p), 1e-9 + 2e-11 / p) << h << " " << k << " " << r;
            else
                EXPECT_EQ(f(h, k, r), -1e300);
        }
    }
    EXPECT_NEAR(LBinormal(0, 0, 0.95), 0.25 + std::asin(0.95) / (2 * std::numbers::pi), 1e-15);
}

TEST(Binormal, FarTailsOnTheLogScale) {
    // ln P(X > 30, Y > 30) at r = 0.5 is -607.69046366 (mpmath.quad, 50 digits); the 20-point rule is good
    // to about 1e-3 there. The plain form underflows the product of the tails but keeps the integral.
    EXPECT_NEAR(LnLBinormal(30, 30, 0.5), -607.69046366, 2e-3);
    EXPECT_NEAR(LnLBinormalFlip(30, 30, 0.5), -607.69046366, 2e-3);
    EXPECT_NEAR(std::log(LBinormal(30, 30, 0.5)), LnLBinormal(30, 30, 0.5), 1e-9);
    // Likewise mpmath.quad, 50 digits, for the series near |r| = 1.
    const double tails[][4] = {
        {20, 20, 0.95, -210.54322270293799},
        {-20, 20, -0.95, -203.91848161524182},
    };
    for (const auto& c : tails)
        for (auto* f : {LnLBinormal, LnLBinormalFlip})
            EXPECT_NEAR(f(c[0], c[1], c[2]), c[3], 1e-6) << c[0] << " " << c[2];
}

TEST(Binormal, CorrelationOutsideOneIsFatal) {
    const struct {
        double (*f)(double, double, double);
        double r;
    } cases[] = {
        {LBinormal, 1.0000001},
        {LBinormalFlip, -1.0000001},
        {LnLBinormal, 1.0000000002},
        {LnLBinormalFlip, -1.0000000002},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                dup2(2, 1);
                c.f(0.1, 0.2, c.r);
            },
            testing::ExitedWithCode(255), "\nError: \\|r\\| > 1 in LBinormal.\n");
    // Within 1e-10 beyond 1 the log forms take r as 1.
    EXPECT_NEAR(LnLBinormal(1, 2, 1.00000000005), std::log(0.022750131948179207), 1e-9);
    EXPECT_NEAR(LnLBinormalFlip(-2, 1, -1.00000000005), std::log(0.13590512198327784), 1e-9);
}

} // namespace
