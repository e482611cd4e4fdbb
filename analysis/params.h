// Parameter set-up, the initial-values file, and the mapping of the parameter vector onto the model.
#pragma once
