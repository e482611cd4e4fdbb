// Codon routines and codon distances.
#pragma once
