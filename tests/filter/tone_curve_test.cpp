// Tone curves: the worked table values, the gamma variant and the helpers.
#include "filter/tone_curve.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// Eleven levels from -75 to 75 in steps of 15. The grid and gamma tests use them for both
// brightness and contrast, which gives 121 pairs.
const int levels[] = {-75, -60, -45, -30, -15, 0, 15, 30, 45, 60, 75};

// tone_table is one shared table, and each build_tone_table call overwrites it. So each case reads
// its eight entries right after its own build, before the next case rebuilds.
TEST(ToneTable, WorkedValues)
{
    // The probes cover both ends, the 127/128 pair at the middle and the quarter points. Entries
    // 254 and 255 are probed together to show that the last entry repeats the one before it.
    const int probes[8] = {0, 1, 64, 127, 128, 191, 254, 255};
    struct Case {
        int brightness, contrast;
        std::array<int, 8> entries;
    } cases[] = {
        {0, 0, {0, 1, 64, 127, 128, 191, 254, 254}},
        {15, 0, {0, 0, 54, 108, 109, 162, 216, 216}},
        {75, 0, {0, 0, 16, 32, 32, 48, 64, 64}},
        {-75, 0, {190, 190, 206, 222, 222, 238, 254, 254}},
        {0, 75, {0, 0, 8, 125, 130, 247, 255, 255}},
        {0, -75, {0, 37, 106, 126, 129, 149, 218, 218}},
        {30, 30, {0, 0, 28, 76, 77, 138, 194, 194}},
    };
    for (const Case& c : cases) {
        build_tone_table(c.brightness, c.contrast);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(tone_table[probes[k]], c.entries[k])
                << "brightness " << c.brightness << " contrast " << c.contrast << " entry "
                << probes[k];
    }
}

TEST(ToneTable, NeutralLevelsAreIdentityButForTheLastEntry)
{
    build_tone_table(0, 0);
    for (int i = 0; i < 255; ++i)
        EXPECT_EQ(tone_table[i], i);
    // Even the neutral table maps 255 to 254, so no table ever yields 255 for an input of 255.
    EXPECT_EQ(tone_table[255], 254);
}

// Every table of the level grid stays in range, never decreases, and keeps
// entry 255 equal to 254; levels beyond the grid are taken as its ends.
TEST(ToneTable, WholeLevelGrid)
{
    for (int b : levels)
        for (int c : levels) {
            build_tone_table(b, c);
            for (int i = 0; i < 256; ++i) {
                // Entries are uint16_t, so only the upper bound of the 0 to 255 range needs
                // checking.
                ASSERT_LE(tone_table[i], 255);
                if (i > 0) {
                    ASSERT_GE(tone_table[i], tone_table[i - 1]) << b << "/" << c << " at " << i;
                }
            }
            // The last entry always equals the one before it, for every pair on the grid.
            ASSERT_EQ(tone_table[255], tone_table[254]);
        }
    build_tone_table(75, -75);
    // The 75/-75 table is copied out because the next build overwrites tone_table.
    std::vector<uint16_t> ends(tone_table, tone_table + 256);
    // Levels far outside the grid must give the very table of the grid's ends, byte for byte.
    build_tone_table(1000, -1000);
    EXPECT_EQ(std::vector<uint16_t>(tone_table, tone_table + 256), ends);
}

TEST(ToneTable, ApplyMapsEveryByte)
{
    build_tone_table(0, 0);
    uint8_t line[] = {0, 128, 255};
    apply_tone_table(line, 3);
    EXPECT_EQ(line[0], 0);
    EXPECT_EQ(line[1], 128);
    EXPECT_EQ(line[2], 254);

    // A length of zero must leave the byte alone. The null call below only has to return without
    // faulting.
    uint8_t untouched = 77;
    apply_tone_table(&untouched, 0);
    EXPECT_EQ(untouched, 77);
    apply_tone_table(nullptr, 10);

    build_tone_table(75, 0);
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<uint8_t>(i);
    // Mapping every byte value in place must reproduce the table itself.
    apply_tone_table(all.data(), all.size());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(all[i], tone_table[i]);
    EXPECT_EQ(all[255], 64);
}

TEST(ToneTable, GammaOneMatchesTheTableOnEveryLevelPair)
{
    uint16_t g[256];
    for (int b : levels)
        for (int c : levels) {
            build_tone_table(b, c);
            // With exponent 1 the gamma variant writes into the caller's array, not tone_table,
            // and must agree with the plain table entry for entry.
            build_tone_table_gamma(g, b, c, 1.0f);
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(g[i], tone_table[i]) << b << "/" << c << " at " << i;
        }
}

TEST(ToneTable, GammaOtherValues)
{
    uint16_t g[256];
    build_tone_table_gamma(g, 0, 0, 2.0f);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[64], 127);  // trunc(255 * sqrt(64 / 255)) = 127
    EXPECT_EQ(g[254], 254);
    EXPECT_EQ(g[255], g[254]);
    // Degenerate exponents still give entries within 0 to 255.
    for (float gamma : {0.0f, -1.0f, 1e-30f}) {
        // A zero, negative or tiny exponent is not rejected. Each entry only has to stay at or
        // below 255.
        build_tone_table_gamma(g, 30, -30, gamma);
        for (int i = 0; i < 256; ++i)
            ASSERT_LE(g[i], 255) << gamma;
    }
}

TEST(ToneSteps, BrightnessAndContrastSteps)
{
    struct B {
        int value, sb, want;
    } bcases[] = {
        {255, 191, 64}, {0, -191, 190},   {100, 0, 100},  {64, 38, 54},
        {255, 255, 0},  {255, -255, 255}, {255, 1000, 0},
    };
    // At sb 1000 the result is the same as at 255, namely 0. At -255 a full 255 stays 255.
    for (const B& c : bcases)
        EXPECT_EQ(brightness_adjust(c.value, c.sb), c.want) << c.value << " sb " << c.sb;

    struct C {
        int l, sc, want;
    } ccases[] = {
        {127, 95, 125}, {128, 95, 130}, {64, 95, 8}, {1, -95, 37}, {300, 95, 255},
        {300, 0, 255},  {-5, 95, 0},    {-5, 0, 0},  {77, 0, 77},
    };
    // An l outside 0 to 255, such as 300 or -5, comes back clamped to 255 or 0, even at sc 0 where
    // other values pass unchanged.
    for (const C& c : ccases)
        EXPECT_EQ(contrast_adjust(c.l, c.sc), c.want) << c.l << " sc " << c.sc;
    // Beyond the exponent's poles the step keeps to the nearest usable sc.
    EXPECT_EQ(contrast_adjust(127, 500), contrast_adjust(127, 126));
    EXPECT_EQ(contrast_adjust(3, -500), contrast_adjust(3, -126));
}

// The cases show that only the first width × height bytes are reversed. With 2×2 the bytes 5 and 6
// stay in place. Zero or negative sizes leave the buffer as it was.
TEST(ReverseBytes, TurnsTheImage)
{
    struct Case {
        std::vector<uint8_t> in;
        int width, height;
        std::vector<uint8_t> want;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 5, 1, {5, 4, 3, 2, 1}},
        {{1, 2, 3, 4, 5, 6}, 3, 2, {6, 5, 4, 3, 2, 1}},
        {{1, 2, 3, 4, 5, 6}, 2, 2, {4, 3, 2, 1, 5, 6}},
        {{9}, 1, 1, {9}},
        {{1, 2}, 0, 2, {1, 2}},
        {{1, 2}, -2, -1, {1, 2}},
    };
    for (Case& c : cases) {
        reverse_bytes(c.in.data(), c.width, c.height);
        EXPECT_EQ(c.in, c.want) << c.width << "x" << c.height;
    }
    // A null buffer with a positive size must return without faulting.
    reverse_bytes(nullptr, 4, 4);
}

}  // namespace
