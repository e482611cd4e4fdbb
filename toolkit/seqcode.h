// Sequence characters: coding, ambiguity sets, genetic codes and alignment printing.
#pragma once
