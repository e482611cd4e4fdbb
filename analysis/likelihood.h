// Conditional probabilities with node scaling, and the likelihood objective functions.
#pragma once
