/*
 * Checks the helpers for text output, line and field parsing, ranking and checked file closing
 * against literal results. Text that a helper prints is captured through a stream and compared
 * with its padding. Calls that end the process run in a death-test child, where the exit status
 * and the message are matched.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "testutil.h"
#include "tools.h"

namespace {

std::string Printed(double x) {
    return testutil::Printed([&](FILE* f) { PrintNumber(f, x); });
}

// Below an hour the minutes are padded to two places, so 59 gives " 0:59"; from 3600 seconds on an
// unpadded hour field leads, and 3661 splits into 1 h, 1 min and 1 s.
TEST(Utils, DurationFormats) {
    char buf[32];
    EXPECT_STREQ(FormatDuration(buf, 0), " 0:00");
    EXPECT_STREQ(FormatDuration(buf, 59), " 0:59");
    EXPECT_STREQ(FormatDuration(buf, 754), "12:34");
    EXPECT_STREQ(FormatDuration(buf, 3599), "59:59");
    EXPECT_STREQ(FormatDuration(buf, 3661), "1:01:01");
    EXPECT_STREQ(FormatDuration(buf, 36000 + 61), "10:01:01");
}

// The exponent form is one character wider, 13 against 12, so columns shift where the two mix.
// Zero takes the exponent form too.
TEST(Utils, PrintNumberSwitchesToExponentOutsideItsRange) {
    EXPECT_EQ(Printed(0.5), "    0.500000");
    EXPECT_EQ(Printed(1e-6), "   1.0000e-06");
    EXPECT_EQ(Printed(2e6), "   2.0000e+06");
    EXPECT_EQ(Printed(-123.25), " -123.250000");
    EXPECT_EQ(Printed(0), "   0.0000e+00");
}

TEST(Utils, LocateFieldsStopsAtNewLine) {
    int pos[10];
    EXPECT_EQ(LocateFields("  12  3.5\tx\nmore text", pos), 3);
    EXPECT_EQ(pos[0], 2);
    EXPECT_EQ(pos[1], 6);
    EXPECT_EQ(pos[2], 10);
    EXPECT_EQ(LocateFields("", pos), 0);
    EXPECT_EQ(LocateFields("a b c d", pos, 2), 4); // counts beyond the caller's capacity without storing
}

// Descending order is not the ascending result reversed: the tied 3s at positions 0 and 2 stay in
// that order both ways, where a reversal would give 2, 0, 3, 1.
TEST(Utils, RankOrderKeepsInputOrderAmongTies) {
    const double x[] = {3, 1, 3, 2};
    int index[4], mark[4];
    RankOrder(x, 4, index, 0, mark);
    EXPECT_EQ(std::vector<int>(index, index + 4), (std::vector<int>{1, 3, 0, 2}));
    RankOrder(x, 4, index, 1, mark);
    EXPECT_EQ(std::vector<int>(index, index + 4), (std::vector<int>{0, 2, 3, 1}));
}

TEST(Utils, VoteLargest3SharesAmongTies) {
    struct Case {
        int score[3];
        double share[3];
    } cases[] = {
        {{5, 5, 5}, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
        {{2, 7, 7}, {0, 0.5, 0.5}},
        {{9, 1, 9}, {0.5, 0, 0.5}},
        {{1, 2, 3}, {0, 0, 1}},
        {{4, 4, 1}, {0.5, 0.5, 0}},
        {{3, 1, 2}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        double share[3] = {0, 0, 0};
        VoteLargest3(c.score, share);
        for (int i = 0; i < 3; i++)
            EXPECT_DOUBLE_EQ(share[i], c.share[i]) << c.score[0] << c.score[1] << c.score[2];
    }
}

TEST(Utils, ReadLineTakesWholeLinesOfAnyLength) {
    std::string longLine(100000, 'x');
    // The last line has no newline and must still be returned.
    FILE* f = testutil::TextFile(longLine + "\nwin\r\n\nlast");
    std::string line;
    ASSERT_TRUE(ReadLine(f, line));
    EXPECT_EQ(line, longLine);
    ASSERT_TRUE(ReadLine(f, line));
    EXPECT_EQ(line, "win");
    ASSERT_TRUE(ReadLine(f, line));
    // An empty line counts as a successful read, so callers must test the return value, not the
    // string, for the end of the file.
    EXPECT_EQ(line, "");
    ASSERT_TRUE(ReadLine(f, line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(ReadLine(f, line));
    fclose(f);
}

TEST(Utils, ErrorExitEndsWithMinusOne) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ErrorExit("oom");
        },
        testing::ExitedWithCode(255), "\nError: oom.\n");
}

TEST(Utils, WrittenFilesPassTheCheck) {
    EXPECT_EQ(CloseFileOrDie(nullptr, "none"), 0);
    FILE* f = tmpfile();
    fputs("kept", f);
    // Flushing leaves the stream open, as the read-back below needs.
    EXPECT_EQ(FlushFileOrDie(f, "t"), 0);
    rewind(f);
    char text[8] = "";
    ASSERT_NE(fgets(text, sizeof(text), f), nullptr);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(CloseFileOrDie(f, "t"), 0);
}

TEST(Utils, LostWritesEndTheRunNamingTheFile) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const std::string full = std::string("\nError: could not write lnf: ") + strerror(ENOSPC) + "\\.\n";
    // Opening /dev/full succeeds and the short text stays in the stdio buffer, so the failure
    // first shows when the stream is flushed or closed.
    auto unwritten = [] {
        FILE* f = fopen("/dev/full", "w");
        fputs("lost", f);
        return f;
    };
    EXPECT_EXIT(
        {
            dup2(2, 1);
            CloseFileOrDie(unwritten(), "lnf");
        },
        testing::ExitedWithCode(255), full);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            FlushFileOrDie(unwritten(), "lnf");
        },
        testing::ExitedWithCode(255), full);
    // An earlier flush failed and dropped the buffer: the stream keeps its error mark but not the reason.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            FILE* f = unwritten();
            fflush(f);
            CloseFileOrDie(f, "rst1");
        },
        testing::ExitedWithCode(255), "\nError: could not write rst1: write error\\.\n");
}

} // namespace
