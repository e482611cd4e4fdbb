// Malformed input ends the run with status 255 and a message that names the key or file and the value; no
// file the run leaves holds nan or inf.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"

namespace {

using testutil::ReadFile;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

// Five sequences of ten sites on one tree: each case below changes one value of one file.
struct Inputs {
    // The helpers below append to this text, so it must end with a newline. A repeated option
    // counts at its last line: "kappa = nan" added after "kappa = 2" is expected to be refused.
    std::string ctl = "seqfile = s.txt\ntreefile = t.tre\noutfile = out\nmodel = 4\nkappa = 2\n";
    // Two blanks part a name from its sites, and the reader depends on them: the case with one
    // blank expects it to run out of text at sequence 5.
    std::string seq = "5 10\na  ACGTACGTAC\nb  ACGTACGAAC\nc  ACCTACGAAT\nd  GCCTACTAAT\ne  GCCTTCTAAT\n";
    // Seven branches, five to the tips plus those above (a,b) and (d,e), so kappa comes as value 8
    // after the lengths in in.vorlik.
    std::string tree = "5 1\n((a,b),c,(d,e));\n";
    std::string initials; // no "in.vorlik" when empty
};

// Left out of the nan and inf search, because some cases put nan or inf into an input on purpose.
// A new input file needs its name here too.
const char* const InputFiles[] = {"c.ctl", "s.txt", "t.tre", "in.vorlik", ".stdin"};

// The first file the run wrote that holds nan or inf.
std::string FileWithNanOrInf(const TempDir& d) {
    // Anything not listed above counts as output, so a new output file is searched without a
    // change here. Subfolders are not descended into.
    for (const auto& entry : std::filesystem::directory_iterator(d.path())) {
        std::string name = entry.path().filename().string();
        bool input = false;
        for (const char* f : InputFiles) input = input || name == f;
        if (input) continue;
        if (testutil::HasNanOrInf(ReadFile(entry.path().string()))) return name;
    }
    return "";
}

// The control text and the expected messages both quote s.txt and t.tre, so renaming either file
// here means changing those as well.
testutil::RunResult RunWith(const TempDir& d, const Inputs& in) {
    WriteFile(d.file("c.ctl"), in.ctl);
    WriteFile(d.file("s.txt"), in.seq);
    WriteFile(d.file("t.tre"), in.tree);
    if (!in.initials.empty()) WriteFile(d.file("in.vorlik"), in.initials);
    return RunProgram(d.path().string(), VORLIK_EXE, "c.ctl");
}

// The trailing blank lets a case append kappa directly: Lengths7 + "nan\n" makes nan value 8 of 8.
// A leading -1 asks for an evaluation instead of a fit and is not counted, so the -3 after it and
// the lengths is still value 8.
const std::string Lengths7 = "0.1 0.1 0.1 0.1 0.1 0.1 0.1 ";
const std::string Patterns = "5 4 P\na  ACGT\nb  ACGA\nc  ACCA\nd  GCCT\ne  GTCT\n";

// An empty seq keeps the five default sequences. The runmode cases with one or two sequences pass
// both arguments, since WithSequences leaves the control text alone.
Inputs WithControl(const std::string& extra, const std::string& seq = "") {
    Inputs in;
    in.ctl += extra;
    if (!seq.empty()) in.seq = seq;
    return in;
}

Inputs WithSequences(const std::string& text) {
    Inputs in;
    in.seq = text;
    return in;
}

// Replaces the head along with the trees, so a case can make them disagree, as "5 3" over a single
// tree does.
Inputs WithTrees(const std::string& text, const std::string& extra = "") {
    Inputs in;
    in.tree = text;
    in.ctl += extra;
    return in;
}

Inputs WithInitials(const std::string& text, const std::string& extra = "") {
    Inputs in;
    in.initials = text;
    in.ctl += extra;
    return in;
}

TEST(BadInput, IsRefusedWithWhatAndWhere) {
    struct Case {
        const char* label;
        Inputs in;
        // Looked up as a substring, so a case may stop before wording it does not pin. A leading
        // newline requires the text to start its own line.
        std::string message;
    };
    // 1e309 exceeds the largest double and is reported as inf. The label $-2147483648 is refused
    // although it still fits a 32-bit int. In the branch list the first 7 is the number of
    // branches and pairs of nodes follow, so "8 99" is branch 7.
    const Case cases[] = {
        // Numbers of the control file.
        {"kappa nan", WithControl("kappa = nan\n"), "Error: option kappa = nan is not a finite number."},
        {"alpha inf", WithControl("fix_alpha = 0\nalpha = inf\n"),
         "Error: option alpha = inf is not a finite number."},
        {"negative fixed alpha", WithControl("alpha = -0.1\n"), "Error: option alpha = -0.1 is out of range"},
        {"rho above 1", WithControl("alpha = 0.5\nrho = 2\nfix_rho = 1\n"),
         "Error: option rho = 2 is out of range"},
        {"nparK -inf", WithControl("alpha = 0.5\nnparK = -inf\n"),
         "Error: option nparK = -inf is not a finite number."},
        {"method 3 without other parameters", WithControl("method = 3\nfix_kappa = 1\n"),
         "Error: method = 3 needs parameters besides the branch lengths; use method = 1."},
        // Values of in.vorlik.
        {"initial nan", WithInitials(Lengths7 + "nan\n"),
         "\nin.vorlik: value 8 of 8 is nan, not a finite number\nerr at #8."},
        {"initial inf, method 1", WithInitials(Lengths7 + "inf\n", "method = 1\n"),
         "\nin.vorlik: value 8 of 8 is inf, not a finite number\nerr at #8."},
        {"evaluated kappa below its bound", WithInitials("-1 " + Lengths7 + "-3\n"),
         "Error: in.vorlik: value 8 is -3, outside 1e-05 to 999, and the tree is only evaluated at it."},
        {"evaluated negative branch", WithInitials("-1 0.1 -0.1 0.1 0.1 0.1 0.1 0.1 2\n", "method = 1\n"),
         "Error: in.vorlik: value 2 is -0.1, outside 0 to 50"},
        {"kappa held fixed by the tree search", WithInitials("-3\n", "runmode = 4\n"),
         "Error: in.vorlik: value 1 is -3, outside 1e-05 to 999, and the tree search holds it fixed."},
        {"evaluated frequencies above 1", WithInitials("-1 " + Lengths7 + "2 0.5 0.4 0.3\n", "nhomo = 1\n"),
         "Error: in.vorlik: the frequencies 9 to 11 add up to 1.2, more than 1."},
        // Numbers and counts of the tree file.
        {"length nan", WithTrees("5 1\n((a:nan,b),c,(d,e));\n", "fix_blength = 1\n"),
         "Error: tree file t.tre, tree 1: the branch length :nan is not a finite number."},
        {"length 1e309", WithTrees("5 1\n((a,b):1e309,c,(d,e));\n"),
         "Error: tree file t.tre, tree 1: the branch length :inf is not a finite number."},
        {"label nan under nhomo 5", WithTrees("5 1\n((a,b)#nan,c,(d,e));\n", "nhomo = 5\n"),
         "Error: tree file t.tre, tree 1: the label #nan is not a finite number."},
        {"clade label beyond int", WithTrees("5 1\n((a,b)$2147483648,c,(d,e));\n", "clock = 2\n"),
         "Error: tree file t.tre, tree 1: the clade label $2147483648 is outside the range of int."},
        {"clade label at int's lower end", WithTrees("5 1\n((a,b)$-2147483648,c,(d,e));\n", "clock = 2\n"),
         "Error: tree file t.tre, tree 1: the clade label $-2147483648 is outside the range of int."},
        {"negative fixed length", WithTrees("5 1\n((a:-5,b:1):1,c:1,(d:1,e:1):1);\n", "fix_blength = 2\n"),
         "Error: tree file t.tre, tree 1: the branch length -5 is negative, and fix_blength = 2 keeps it."},
        {"head counts more trees", WithTrees("5 3\n((a,b),c,(d,e));\n"),
         "Error: tree file t.tre: the head announces 3 trees, but only 1 could be read."},
        {"head counts 2147483647 trees", WithTrees("5 2147483647\n((a,b),c,(d,e));\n"),
         "Error: tree file t.tre: the head announces 2147483647 trees, but only 1 could be read."},
        {"branch list node out of range", WithTrees("5 1\n7 6 7 7 1 7 2 6 3 6 8 8 4 8 99\n"),
         "\ntree file t.tre, tree 1: branch 7 has node 99, outside 1 to 9\nError: ReadaTreeB: node numbers "
         "out of "
         "range."},
        // Heads and counts of the sequence file.
        {"head of 2147483647 sites", WithSequences("5 2147483647\na  ACGTACGTAC\n"),
         "Error: the head gives 5 sequences of 2147483647 sites, more than the"},
        {"negative pattern count", WithSequences(Patterns + "1 -2 3 4\n"),
         "\nsequence file s.txt, line 7:\nError: the count of pattern 2 is -2; counts are finite and not "
         "negative."},
        {"pattern count inf", WithSequences(Patterns + "1 inf 3 4\n"),
         "Error: the count of pattern 2 is inf;"},
        {"pattern count 1e20", WithSequences(Patterns + "1 1e20 3 4\n"),
         "Error: the pattern counts add up to 1e+20 sites"},
        {"pattern count 2147483647", WithSequences(Patterns + "1 2147483647 3 4\n"),
         "Error: the pattern counts add up to 2147483655 sites, more than 2147483647."},
        {"star decomposition of two sequences",
         WithControl("runmode = 2\n", "2 10\na  ACGTACGTAC\nb  ACGTACGAAC\n"),
         "Error: runmode = 2 searches trees of 3 or more sequences; s.txt holds 2."},
        {"rearrangements of one sequence", WithControl("runmode = 4\n", "1 10\na  ACGTACGTAC\n"),
         "Error: runmode = 4 searches trees of 3 or more sequences; s.txt holds 1."},
        // Where the sequence reader stopped.
        {"last sequence missing",
         WithSequences("5 10\na  ACGTACGTAC\nb  ACGTACGAAC\nc  ACCTACGAAT\nd  GCCTACTAAT\n"),
         "\nsequence file s.txt, end of the file after line 5, sequence 5:\nError: EOF?."},
        {"one blank after a name",
         WithSequences("5 10\na ACGTACGTAC\nb  ACGTACGAAC\nc  ACCTACGAAT\nd  GCCTACTAAT\ne  "
                       "GCCTTCTAAT\n"),
         "\nsequence file s.txt, end of the file after line 6, sequence 5:\nError: EOF?."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new folder for each case keeps one run's outputs out of the next one's search.
        TempDir d;
        auto r = RunWith(d, c.in);
        EXPECT_EQ(r.status, 255) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(FileWithNanOrInf(d), "");
    }
}

// Counterpart of the refusals above: a kappa of -3 stops an evaluation, but a fit only needs it as
// a starting point, so it is moved inside the bounds and the run must end with status 0.
TEST(BadInput, StartsOutsideTheBoundsAreMovedInside) {
    struct Case {
        const char* label;
        Inputs in;
        std::string warning;
    } cases[] = {
        {"kappa of in.vorlik", WithInitials(Lengths7 + "-3\n"),
         "\nin.vorlik: value 8 is -3, outside 1e-05 to 999; moved inside for the fit.\n"},
        {"kappa of in.vorlik, method 1", WithInitials(Lengths7 + "1e300\n", "method = 1\n"),
         "\nin.vorlik: value 8 is 1e+300, outside 1e-05 to 999; moved inside for the fit.\n"},
        // Drawn from rho, the start would exceed 1, where the rate-class matrix does not exist.
        {"rho start", WithControl("alpha = 0.5\nfix_alpha = 0\nrho = 0.99\nfix_rho = 0\n"), ""},
        {"negative rho start", WithControl("alpha = 0.5\nfix_alpha = 0\nrho = -0.99\nfix_rho = 0\n"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir d;
        auto r = RunWith(d, c.in);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
        // The fit has to reach its result line with 7 branch lengths as parameters. The text stops
        // before the parameter total because the rho cases also free alpha and rho.
        EXPECT_NE(ReadFile(d.file("out")).find("\nlnL(ntime:  7  np:"), std::string::npos);
        EXPECT_EQ(FileWithNanOrInf(d), "");
    }
}

} // namespace
