/*
 * Pins down the shared helpers for durations, number printing, field splitting, ranking, voting,
 * line reading and fatal exit through exact expected strings and values. Output that goes to a
 * stream is captured as text first, so widths and padding count as much as digits. Each test
 * stands alone and needs no set-up.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "testutil.h"
#include "tools.h"

namespace {

std::string Printed(double x) {
    return testutil::Printed([&](FILE* f) { PrintNumber(f, x); });
}

TEST(Utils, DurationFormats) {
    char buf[32];
    EXPECT_STREQ(FormatDuration(buf, 0), " 0:00");
    EXPECT_STREQ(FormatDuration(buf, 59), " 0:59");
    EXPECT_STREQ(FormatDuration(buf, 754), "12:34");
    EXPECT_STREQ(FormatDuration(buf, 3599), "59:59");
    // Hours appear only from 3600 seconds on, and the minutes are then padded with a zero: 3661 =
    // 3600 + 60 + 1 gives 1:01:01.
    EXPECT_STREQ(FormatDuration(buf, 3661), "1:01:01");
    EXPECT_STREQ(FormatDuration(buf, 36000 + 61), "10:01:01");
}

TEST(Utils, PrintNumberSwitchesToExponentOutsideItsRange) {
    EXPECT_EQ(Printed(0.5), "    0.500000");
    EXPECT_EQ(Printed(1e-6), "   1.0000e-06");
    EXPECT_EQ(Printed(2e6), "   2.0000e+06");
    EXPECT_EQ(Printed(-123.25), " -123.250000");
    // Zero falls below the fixed-point range and so takes the exponent form too.
    EXPECT_EQ(Printed(0), "   0.0000e+00");
}

TEST(Utils, LocateFieldsStopsAtNewLine) {
    int pos[10];
    EXPECT_EQ(LocateFields("  12  3.5\tx\nmore text", pos), 3);
    // Positions are zero-based offsets into the line; the tab at offset 9 separates fields just as
    // blanks do.
    EXPECT_EQ(pos[0], 2);
    EXPECT_EQ(pos[1], 6);
    EXPECT_EQ(pos[2], 10);
    EXPECT_EQ(LocateFields("", pos), 0);
    EXPECT_EQ(LocateFields("a b c d", pos, 2), 4); // counts beyond the caller's capacity without storing
}

TEST(Utils, RankOrderKeepsInputOrderAmongTies) {
    const double x[] = {3, 1, 3, 2};
    int index[4], mark[4];
    RankOrder(x, 4, index, 0, mark);
    EXPECT_EQ(std::vector<int>(index, index + 4), (std::vector<int>{1, 3, 0, 2}));
    RankOrder(x, 4, index, 1, mark);
    // Descending order is not the ascending one reversed: the tied entries 0 and 2 still come in
    // input order.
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
    FILE* f = testutil::TextFile(longLine + "\nwin\r\n\nlast");
    std::string line;
    ASSERT_TRUE(ReadLine(f, line));
    EXPECT_EQ(line, longLine);
    ASSERT_TRUE(ReadLine(f, line));
    EXPECT_EQ(line, "win");
    // An empty line still counts as a line, so only the return value tells it from the end of the
    // file.
    ASSERT_TRUE(ReadLine(f, line));
    EXPECT_EQ(line, "");
    ASSERT_TRUE(ReadLine(f, line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(ReadLine(f, line));
    fclose(f);
}

TEST(Utils, ErrorExitEndsWithMinusOne) {
    // The matcher reads stderr, so stdout is sent there first; exit status -1 is seen as its low
    // byte, 255.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            ErrorExit("oom");
        },
        testing::ExitedWithCode(255), "\nError: oom.\n");
}

} // namespace
