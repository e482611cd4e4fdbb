// Parsimony scores and the parsimony start tree.
#pragma once
