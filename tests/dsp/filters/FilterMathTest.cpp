/*
 * Pins the numeric helpers in FilterMath to known values: the Butterworth Q table and its
 * crossfade, the rational tangent, the soft saturator and the slow-update counter. The cases share
 * no state. The two Q tests call fill() on their own table before reading it.
 */
#include "dsp/filters/FilterMath.h"

#include <gtest/gtest.h>

TEST(FilterMath, ButterworthRowsHoldTheSectionQsInAscendingOrder)
{
    FilterMath::ButterworthQTable table;
    table.fill();

    // Row n serves n second-order sections, so row 0 has none and stays zero. Row 2 is
    // 1/(2cos(pi/8)) = 0.5412 and 1/(2cos(3pi/8)) = 1.3066.
    for (const float q : table.q[0])
        EXPECT_EQ(q, 0.0f);
    EXPECT_NEAR(table.q[1][0], 0.7071068f, 1.0e-6f);
    EXPECT_NEAR(table.q[2][0], 0.5411961f, 1.0e-6f);
    EXPECT_NEAR(table.q[2][1], 1.3065630f, 1.0e-6f);
    EXPECT_NEAR(table.q[8][0], 0.5024193f, 1.0e-6f);
    EXPECT_NEAR(table.q[8][7], 5.1011491f, 1.0e-5f);

    for (int n = 1; n <= 8; ++n)
    {
        for (int i = 1; i < n; ++i)
            EXPECT_LT(table.q[n][i - 1], table.q[n][i]) << n;
        for (int i = n; i < 8; ++i)
            EXPECT_EQ(table.q[n][i], 0.0f) << n;
    }
}

TEST(FilterMath, FractionalOrderCrossfadesNeighbouringRows)
{
    FilterMath::ButterworthQTable table;
    table.fill();
    struct Case
    {
        float order;
        int stage;
        float expected;
    };
    // Order 1.5 at stage 0 averages rows 1 and 2 to 0.6242. Stage 1 has no entry in row 1, so row
    // 2's value must come through whole, not halved against a zero. Orders 0.3 and 12 clamp to
    // rows 1 and 8.
    const Case cases[]{{1.0f, 0, 0.7071068f}, {1.5f, 0, 0.5f * (0.7071068f + 0.5411961f)}, {1.5f, 1, 1.3065630f}, {8.0f, 7, 5.1011491f}, {0.3f, 0, 0.7071068f}, {12.0f, 3, table.q[8][3]}};
    for (const auto& c : cases)
        EXPECT_NEAR(table.crossfadedQ(c.order, c.stage), c.expected, 1.0e-5f) << c.order << " " << c.stage;
}

TEST(FilterMath, RationalTangentIsExactAtAQuarterAndCloseBelow)
{
    EXPECT_NEAR(FilterMath::rationalTan(0.25), 1.0, 1.0e-7);
    for (const double w : {0.001, 0.01, 0.05, 0.1, 0.2, 0.3})
    {
        const double exact = std::tan(FilterMath::pi * w);
        EXPECT_NEAR(FilterMath::rationalTan(w) / exact, 1.0, 5.0e-4) << w;
        EXPECT_NEAR(FilterMath::rationalTan((float) w) / exact, 1.0, 5.0e-4) << w;
    }
}

TEST(FilterMath, SoftSaturatorFollowsSmallSignalsAndPeaksNearOnePointFive)
{
    EXPECT_NEAR(FilterMath::softSaturate(0.01f), 0.01f, 1.0e-6f);
    EXPECT_EQ(FilterMath::softSaturate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(FilterMath::softSaturate(-0.7f), -FilterMath::softSaturate(0.7f));

    float largest = 0.0f, where = 0.0f;
    for (float z = 0.0f; z < 10.0f; z += 0.001f)
        if (FilterMath::softSaturate(z) > largest)
        {
            largest = FilterMath::softSaturate(z);
            where = z;
        }
    // The curve turns over: it peaks near 1.49 and falls back towards zero, so a larger input can
    // give a smaller output.
    EXPECT_NEAR(largest, 0.839f, 0.002f);
    EXPECT_NEAR(where, 1.49f, 0.02f);
    EXPECT_LT(FilterMath::softSaturate(100.0f), 0.05f);
}

TEST(FilterMath, SlowUpdateIsDueOnEverySixtyFourthCallFromTheFirst)
{
    FilterMath::SlowUpdateCounter counter;
    int due = 0;
    for (int call = 0; call < 128; ++call)
    {
        if (counter.isDue())
        {
            EXPECT_EQ(call % 64, 0) << call;
            ++due;
        }
        counter.advance();
    }
    EXPECT_EQ(due, 2);

    // After 128 advances the counter would be due anyway. One more moves it off that point, so
    // only force() can make it due.
    counter.advance();
    counter.force();
    EXPECT_TRUE(counter.isDue());
}
