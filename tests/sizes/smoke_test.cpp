/*
 * Checks two environment variables that must be set before the run.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

TEST(Sandbox, PointsSettingsAndDrivesAway)
{
    ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr);
    // Matches anywhere in the value, whatever precedes it.
    EXPECT_NE(std::string(std::getenv("TARNWELL_DRIVES")).find("tarnwell-test-"), std::string::npos);
}
