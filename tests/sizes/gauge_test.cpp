// Gauge buckets.
#include <gtest/gtest.h>

#include <limits>

#include "sizes/gauge.h"

namespace {

TEST(GaugeImage, BucketsByTenthsAndImageZeroOutside)
{
    // The slots hold 6 to 16, so an image of 0 can only mean out of range. Slots change at the
    // halves: 14.99 stays in slot 1 (image 7), 15.0 opens slot 2 (image 8).
    const int gauge[11] = {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const struct {
        double percent;
        int image;
    } cases[] = {
        {0.0, 6},     {4.99, 6},     {5.0, 7},     {14.99, 7},    {15.0, 8},
        {94.99, 15},  {95.0, 16},    {104.99, 16}, {105.0, 0},    {1e300, 0},
        {-4.0, 6},    {-20.0, 0},    {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GaugeImageFor(gauge, c.percent), c.image) << c.percent;
    EXPECT_EQ(GaugeImageFor(gauge, 50.0), 11);
    // A capacity of 0: the share is not a number.
    const double zero = 0.0;
    // 5.0 / 0.0 is infinity, and infinity times 0.0 is NaN.
    EXPECT_EQ(GaugeImageFor(gauge, 5.0 / zero * 0.0), 0);
}

}  // namespace
