/*
 * Runs the built program in a fresh folder per run and checks the exit status together with the
 * printed output. One test feeds sequence files that cannot be analysed and expects the message
 * and status 255; the other asks for bootstrap samples alone and compares the files of two
 * identical runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"

namespace {

using testutil::Holds;
using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

TEST(SeqRead, ReaderFailuresAndEmptyDataEndTheRun) {
    // Three sequences of eight sites. The third case writes this set twice but sets ndata = 3, so
    // the third read finds no text.
    const std::string set = "3 8\na  ACGTACGT\nb  ACGTACGA\nc  ACCTACGA\n";
    struct Case {
        std::string seqs;
        // With 1, sites holding a gap are dropped. A-G over -C- has a gap in each of its three
        // columns, which leaves none.
        int cleandata;
        const char* message;
        const char* extra = ""; // further control lines
    } cases[] = {
        {"2 4\nseq1 ACGT\nseq2 ACGT\n", 0,
         "\nerr: E at 2 seq 1.\nDid you separate the sequence from its name by 2 spaces?\n"},
        {"2 3\na  A-G\nb  -C-\n", 1,
         "no sites. Got nothing to do\n\nError: data set 1 has no sites to analyse.\n"},
        {set + "\n" + set + "\n", 0,
         "\nData set    3\n\nError: the sequence file ends before data set 3 of 3.\n",
         "ndata = 3\nrunmode = 1\n"},
        {"\n", 0, "\nError: the sequence file ends before data set 1 of 1.\n"},
    };
    for (const auto& k : cases) {
        TempDir d;
        WriteFile(d.file("s.txt"), k.seqs);
        WriteFile(d.file("c.ctl"), "seqfile = s.txt\noutfile = out\ncleandata = " +
                                       std::to_string(k.cleandata) + "\n" + k.extra);
        auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
        EXPECT_EQ(r.status, 255) << k.seqs;
        EXPECT_TRUE(Holds(r.out, k.message)) << r.out;
        EXPECT_FALSE(Holds(r.out, "nexus")) << r.out;
    }
}

TEST(SeqRead, BootstrapSamplesEndTheRun) {
    std::string samples[2];
    for (auto& sample : samples) {
        TempDir d;
        std::filesystem::copy_file(std::string(VORLIK_EXAMPLES) + "/woodmouse.phy", d.file("w.phy"));
        WriteFile(d.file("c.ctl"), "seqfile = w.phy\noutfile = out\nbootstrap = 3\n");
        auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(Holds(r.out, "\nGenerating bootstrap samples in file boot.txt\n")) << r.out;
        sample = testutil::ReadFile(d.file("boot.txt"));
    }
    EXPECT_EQ(samples[0], samples[1]) << "the fixed seed draws the same samples";
    size_t heads = 0;
    // Stepping one past each match lets the search move on; three samples give three headers.
    for (size_t at = 0; (at = samples[0].find("    15    965\n", at)) != std::string::npos; at++) heads++;
    EXPECT_EQ(heads, 3u);
}

} // namespace
