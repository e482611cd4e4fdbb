#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vorlik.h"

namespace {

const double kPi[4] = {0.1, 0.35, 0.4, 0.15};

struct SpectralCase {
    int model;
    double kappa1, kappa2;
    std::vector<double> rev; // REV exchangeabilities
};

void BuildSpectralForm(const SpectralCase& c) {
    if (c.model == REV)
        SetupQREV(nullptr, c.rev.data(), kPi, &nRoot, Root, Cijk);
    else
        EigenTN93(c.model, c.kappa1, c.kappa2, kPi, &nRoot, Root, Cijk);
}

// The analytic derivatives in t of P(rate t) against central differences of PMatCijk, which builds the
// same spectral form independently; the rows of dP and ddP sum to 0 since every row of P sums to 1.
TEST(PMatDerivatives, MatchCentralDifferencesOfTheTransitionMatrix) {
    const SpectralCase cases[] = {{JC69, 1, 1, {}},
                                  {F84, 2.5, 2.5, {}},
                                  {HKY85, 7, 7, {}},
                                  {TN93, 9, 2, {}},
                                  {REV, 0, 0, {1.7, 0.4, 0.9, 0.3, 1.2}}};
    const double times[] = {0.01, 0.4, 3}, rates[] = {1, 0.17, 2.6};
    for (const auto& c : cases)
        for (double t : times)
            for (double rate : rates) {
                SCOPED_TRACE(testing::Message() << ModelNames[c.model] << " t=" << t << " rate=" << rate);
                BuildSpectralForm(c);
                double P[16], dP[16], ddP[16], Pref[16], Pp[16], Pm[16];
                PMatDerivatives(P, dP, ddP, t, rate);
                PMatCijk(Pref, rate * t);
                const double h1 = 1e-5 * (t + 1e-3), h2 = 1e-3 * (t + 0.1);
                double d1[16], d2[16];
                PMatCijk(Pp, rate * (t + h1));
                PMatCijk(Pm, rate * (t - h1));
                for (int i = 0; i < 16; i++) d1[i] = (Pp[i] - Pm[i]) / (2 * h1);
                PMatCijk(Pp, rate * (t + h2));
                PMatCijk(Pm, rate * (t - h2));
                for (int i = 0; i < 16; i++) d2[i] = (Pp[i] - 2 * Pref[i] + Pm[i]) / (h2 * h2);
                for (int i = 0; i < 16; i++) {
                    EXPECT_NEAR(P[i], Pref[i], 1e-14);
                    EXPECT_NEAR(dP[i], d1[i], 1e-7 * rate);
                    EXPECT_NEAR(ddP[i], d2[i], 1e-5 * rate * rate);
                }
                for (int r = 0; r < 4; r++) {
                    double s1 = 0, s2 = 0;
                    for (int j = 0; j < 4; j++) s1 += dP[r * 4 + j], s2 += ddP[r * 4 + j];
                    EXPECT_NEAR(s1, 0, 1e-13 * rate);
                    EXPECT_NEAR(s2, 0, 1e-13 * rate * rate);
                }
            }
}

} // namespace
