#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testutil.h"

namespace {

using testutil::RunProgram;
using testutil::TempDir;
using testutil::WriteFile;

bool Holds(const std::string& text, const std::string& wanted) {
    return text.find(wanted) != std::string::npos;
}

TEST(SeqRead, ExampleDataGetPastTheReader) {
    TempDir d;
    for (const char* f : {"vorlik.ctl", "woodmouse.phy", "woodmouse.tre"})
        std::filesystem::copy_file(std::string(VORLIK_EXAMPLES) + "/" + f, d.file(f));
    auto r = RunProgram(d.path(), VORLIK_EXE, "vorlik.ctl");
    EXPECT_TRUE(Holds(r.out, "\nns = 15  \tls = 965\n")) << r.out;
    EXPECT_TRUE(Holds(r.out, "Reading seq #15: No1208S     \n")) << r.out;
    EXPECT_TRUE(Holds(r.out, "\r          65 site patterns at 965 sites, ")) << r.out;
    EXPECT_FALSE(Holds(r.out, "sequence-file reader")) << r.out;
    if (r.status != 0) {
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(Holds(r.out, "is not built yet.")) << r.out;
    }
}

TEST(SeqRead, ReaderFailuresAndEmptyDataEndTheRun) {
    struct Case {
        const char* seqs;
        int cleandata;
        const char* message;
    } cases[] = {
        {"2 4\nseq1 ACGT\nseq2 ACGT\n", 0,
         "\nerr: E at 2 seq 1.\nDid you separate the sequence from its name by 2 spaces?\n"},
        {"2 3\na  A-G\nb  -C-\n", 1,
         "no sites. Got nothing to do\n\nError: data set 1 has no sites to analyse.\n"},
    };
    for (const auto& k : cases) {
        TempDir d;
        WriteFile(d.file("s.txt"), k.seqs);
        WriteFile(d.file("c.ctl"),
                  "seqfile = s.txt\noutfile = out\ncleandata = " + std::to_string(k.cleandata) + "\n");
        auto r = RunProgram(d.path(), VORLIK_EXE, "c.ctl");
        EXPECT_EQ(r.status, 255) << k.seqs;
        EXPECT_TRUE(Holds(r.out, k.message)) << r.out;
    }
}

} // namespace
