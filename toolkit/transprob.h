// Transition-probability matrices and stationary distributions.
#pragma once
