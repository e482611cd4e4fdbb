/*
 * Feeds small control files to the reader and checks the options it leaves in com and a few other
 * globals, or the message with which it exits. ReadText does the work for nearly every case: it
 * writes the text to a temporary file, resets the options and reads the file. Accepted texts run
 * in the test process, where a check can look at the globals; refused ones run in a child process,
 * because the reader ends the program. The last tests cover the example file and the echo of
 * options.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <vector>
#include <unistd.h>

#include "testutil.h"
#include "vorlik.h"

namespace {

// Small_Diff and cleandataOption live outside com, so replacing com does not reset them. Without
// their own lines, a value set by one case would leak into the next.
void ResetOptions() {
    com = CommonRecord{};
    SetComStartValues();
    Small_Diff = 1e-6;
    cleandataOption = 0;
}

void ReadText(const std::string& text) {
    testutil::TempDir dir;
    std::string name = dir.file("test.ctl");
    testutil::WriteFile(name, text);
    ResetOptions();
    ReadControlFile(name);
}

// A control file's text and the check to run straight after it is read. The check takes no
// arguments because it looks at the globals, which the next ReadText overwrites.
struct Case {
    const char* text;
    std::function<void()> check;
};

TEST(ControlFile, ValuesAndCorrections) {
    const Case cases[] = {
        {"model = 4 * HKY85, a comment\n", [] { EXPECT_EQ(com.model, HKY85); }},
        {"* model = 4\n   \n#x\n***\n", [] { EXPECT_EQ(com.model, JC69); }},
        {"noisy =\n", [] { EXPECT_EQ(noisy, 1); }},
        {"ncatG = 8\nalpha = 0\nfix_alpha = 1\n", [] { EXPECT_EQ(com.ncatG, 1); }},
        {"nparK = 2\nalpha = 0\nncatG = 4\n",
         [] {
             // The file asks for alpha = 0, but nparK = 2 replaces it by 0.5 and fixes both alpha
             // and rho.
             EXPECT_EQ(com.alpha, 0.5);
             EXPECT_EQ(com.rho, 0);
             EXPECT_EQ(com.fix_alpha, 1);
             EXPECT_EQ(com.fix_rho, 1);
         }},
        {"nparK = 4\nalpha = 0.3\n", [] { EXPECT_EQ(com.rho, 0.4); }},
        {"model = 0\nkappa = 2\nfix_kappa = 0\n",
         [] {
             EXPECT_EQ(com.kappa, 1);
             EXPECT_EQ(com.fix_kappa, 1);
             EXPECT_EQ(com.nhomo, -1);
         }},
        {"model = 1\nnhomo = 2\n", [] { EXPECT_EQ(com.nhomo, 2); }},
        {"model = 6\nfix_kappa = 1\n", [] { EXPECT_EQ(com.fix_kappa, 0); }},
        {"model = 4\nrunmode = 2\nfix_blength = 1\n", [] { EXPECT_EQ(com.fix_blength, 0); }},
        {"model = 4\nmethod = 1\nclock = 1\n", [] { EXPECT_EQ(com.method, 0); }},
        {"model = 4\nfix_alpha = 0\nalpha = 0.5\nfix_rho = 0\nrho = 0\n", [] { EXPECT_EQ(com.rho, 0.001); }},
        {"ndata = 0\n", [] { EXPECT_EQ(com.ndata, 1); }},
        // Values beyond the range of int are held at its ends, not wrapped.
        {"ndata = 1e12\nverbose = -1e12\n",
         [] {
             // The lower end is written as a difference because 2147483648 does not fit in an int,
             // so a plain -2147483648 would have a wider type.
             EXPECT_EQ(com.ndata, 2147483647);
             EXPECT_EQ(com.verbose, -2147483647 - 1);
         }},
        {"seqfile = my seqs.txt\noutfile =out\ntreefile=x.tre\n",
         [] {
             // A file name ends at the first blank, so "my seqs.txt" gives "my". Longer keys such
             // as treefile may touch the '=', whereas seqfile=x.txt and alpha=0.5 are among the
             // refused texts below.
             EXPECT_EQ(com.seqf, "my");
             EXPECT_EQ(com.outf, "out");
             EXPECT_EQ(com.treef, "x.tre");
         }},
        // A value written against the '=' is that number, not 1.
        {"model = 4\nalpha =0.25\nfix_alpha=0\ncleandata=0\nSmall_Diff=1e-7\nRateAncestor=2\n",
         [] {
             EXPECT_EQ(com.alpha, 0.25);
             EXPECT_EQ(com.fix_alpha, 0);
             EXPECT_EQ(com.cleandata, 0);
             EXPECT_EQ(Small_Diff, 1e-7);
             EXPECT_EQ(com.RateAncestor, 2);
         }},
        {"cleandata = 1\nverbose = -3.7\nMalpha = 2.9\n",
         [] {
             // Integer options drop the fraction towards zero: -3.7 becomes -3 and 2.9 becomes 2.
             // cleandata is kept in two places, and both must follow the file.
             EXPECT_EQ(com.cleandata, 1);
             EXPECT_EQ(cleandataOption, 1);
             EXPECT_EQ(com.verbose, -3);
             EXPECT_EQ(com.nAlphaPar, 2);
         }},
        {"RateAncestorXYZ = 1\nicode = 0\n",
         [] {
             // Extra letters after a full key name are tolerated. icode sets coding to 1 even when
             // its value is 0.
             EXPECT_EQ(com.RateAncestor, 1);
             EXPECT_EQ(com.coding, 1);
         }},
        {"ndata = 3\nclock = 5\nmodel = 4\nfix_kappa = 1\nkappa = 2 3 4 5\n",
         [] {
             // With ndata = 3 the list is cut to its first three values, 2, 3 and 4, and com.kappa
             // holds the first of them.
             EXPECT_EQ(com.kappa, 2);
             ASSERT_EQ(nLocusKappa, 3);
             EXPECT_EQ(locusKappa[2], 4);
         }},
        // Fractions are kept whole, in single values and in lists.
        {"model = 4\nkappa = 2.5\nfix_alpha = 0\nalpha = 0.37\nfix_rho = 0\nrho = 0.45\n"
         "Small_Diff = 2.5e-6\n",
         [] {
             EXPECT_EQ(com.kappa, 2.5);
             EXPECT_EQ(com.alpha, 0.37);
             EXPECT_EQ(com.rho, 0.45);
             EXPECT_EQ(Small_Diff, 2.5e-6);
         }},
        {"ndata = 3\nclock = 5\nmodel = 4\nfix_kappa = 1\nkappa = 2.5 3.25 0.75\nalpha = 0.5 1.5 0.25\n",
         [] {
             EXPECT_EQ(com.kappa, 2.5);
             EXPECT_EQ(com.alpha, 0.5);
             ASSERT_EQ(nLocusKappa, 3);
             ASSERT_EQ(nLocusAlpha, 3);
             EXPECT_EQ(locusKappa[1], 3.25);
             EXPECT_EQ(locusKappa[2], 0.75);
             EXPECT_EQ(locusAlpha[1], 1.5);
             EXPECT_EQ(locusAlpha[2], 0.25);
         }},
    };
    // One capture spans the whole loop to keep the reader's messages out of the test output;
    // GoogleTest allows one stdout capture at a time. An ASSERT that fails inside a check returns
    // from that lambda alone, so the capture is still released.
    testing::internal::CaptureStdout();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ReadText(c.text);
        c.check();
    }
    testing::internal::GetCapturedStdout();
}

void ExpectRefused(const std::string& text, const std::string& message) {
    // The statement runs in a child process, so neither its exit nor its changes to the globals
    // reach this one. GoogleTest matches the message against stderr, which is why dup2 first sends
    // stdout there.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ReadText(text);
        },
        testing::ExitedWithCode(255), message)
        << text;
}

TEST(ControlFile, RefusedOptions) {
    // The second string is a regular expression, so literal dots are escaped. Some texts need
    // extra options to reach their check: model 0 resets kappa to 1, so the kappa = 0 case picks
    // model 4. 1e309 overflows a double and is reported as inf.
    const std::pair<const char*, const char*> cases[] = {
        {"seqfile=x.txt\n", "option seqfile=x.txt in .* not recognised"},
        {"alpha=0.5\n", "option alpha=0.5 in .* not recognised"},
        {"frobnicate = 3\n", "option frobnicate in"},
        {"noisy 3\n", "Error: option file\\.\\."},
        {"model = 4\n\nnoisy 3\n", "control file .*test.ctl, line 3: noisy 3\nError: option file\\.\\."},
        {"model = 11\n", "model = 11 is out of range"},
        {"model = -1\n", "model = -1 is out of range"},
        {"clock = 7\n", "clock = 7 is out of range"},
        {"Mgene = 5\n", "Mgene = 5 is out of range"},
        {"nhomo = 6\n", "nhomo = 6 is out of range"},
        {"Small_Diff = 0\n", "Small_Diff = 0 is out of range"},
        {"RateAncestor = 9\n", "RateAncestor = 9 is out of range"},
        {"RateAncestor = -1\n", "RateAncestor = -1 is out of range"},
        {"rho = 0.2\nfix_rho = 1\nalpha = 0\nfix_alpha = 1\n", "fix rho to 0 if alpha=0\\.\\."},
        {"alpha = 0.5\nncatG = 41\n", "Error: ncatG\\."},
        {"fix_alpha = 0\nalpha = 0\n", "init alpha\\.\\."},
        {"model = 4\nkappa = 0\n", "init kappa\\.\\."},
        {"model = 8\nmethod = 1\n", "I did not implemented method = 1 for UNREST"},
        {"model = 4\nrunmode = 3\nnhomo = 1\n", "runmode incompatible with nparK or nhomo\\."},
        {"model = 0\nnhomo = 3\n", "Error: nhomo\\."},
        {"model = 7\nclock = 5\n", "model & clock imcompatible"},
        {"model = 4\nclock = 1\nrunmode = 3\n", "runmode & clock\\?"},
        {"bootstrap = 10\nndata = 2\n", "ndata=1 for bootstrap\\."},
        {"kappa = nan\n", "option kappa = nan is not a finite number"},
        {"fix_alpha = 0\nalpha = inf\n", "option alpha = inf is not a finite number"},
        {"nparK = -inf\nalpha = 0.5\n", "option nparK = -inf is not a finite number"},
        {"Small_Diff = 1e309\n", "option Small_Diff = inf is not a finite number"},
        {"nparK = 5\nalpha = 0.5\n", "nparK = 5 is out of range"},
        {"alpha = -0.5\n", "alpha = -0.5 is out of range"},
        {"alpha = 0.5\nrho = 2\n", "rho = 2 is out of range"},
        {"alpha = 0.5\nfix_alpha = 0\nrho = -1\nfix_rho = 0\n", "rho = -1 is out of range"},
    };
    for (const auto& [text, message] : cases) ExpectRefused(text, message);
}

TEST(ControlFile, ExampleSetsEveryKeyOnceAndPassesTheChecks) {
    const std::string text = testutil::ReadFile(std::string(VORLIK_EXAMPLES) + "/vorlik.ctl");
    std::vector<int> seen(ControlKeyCount(), 0);
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '*' || line[first] == '#') continue;
        // If no blank follows the word, find_first_of returns npos and substr simply runs to the
        // end of the line.
        std::string word = line.substr(first, line.find_first_of(" \t", first) - first);
        int key = FindControlKey(word);
        ASSERT_GE(key, 0) << "the reader knows no key " << word;
        // The lookup also accepts longer spellings, as RateAncestorXYZ shows, so finding a key
        // does not prove that its name is written exactly.
        EXPECT_EQ(word, ControlKeyName(key)) << "written in full";
        seen[key]++;
    }
    for (int key = 0; key < ControlKeyCount(); key++) {
        // icode marks the data as coding, so the example shows it behind a '*'.
        int expected = std::string(ControlKeyName(key)) == "icode" ? 0 : 1;
        EXPECT_EQ(seen[key], expected) << ControlKeyName(key);
    }
    EXPECT_NE(text.find("\n*       icode = "), std::string::npos);
    // Read in a child process, since a refused example would exit and end the whole test run. The
    // exit code carries the result back: 0 when the model and alpha are as expected, otherwise 1.
    EXPECT_EXIT(
        {
            ReadText(text);
            exit(com.model == HKY85 && com.alpha == 0.5 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ControlFile, EchoesOptionsFromNoisyNine) {
    testing::internal::CaptureStdout();
    ReadText("noisy = 9\nmodel = 4\n");
    std::string out = testing::internal::GetCapturedStdout();
    // The line that sets noisy leaves no echo of its own; the expected text holds just the option
    // after it, with its value printed to two decimals.
    EXPECT_EQ(out, "\n 15           model | model                  4.00");
}

} // namespace
