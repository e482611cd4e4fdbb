// Normal, gamma, chi-square, beta and binomial functions; discrete-gamma rates; quadrature rules.
#pragma once
