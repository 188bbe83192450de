// Every test program runs in a sandbox: its own settings folder, runtime folder and drive
// namespace on temporary directories, so no test sees the user's settings or real drives.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/sandbox.h"

int main(int argc, char** argv)
{
    tarnwell::test::Sandbox::InitProcess();
    setenv("TARNWELL_BIN_DIR", TARNWELL_DEFAULT_BIN_DIR, 0);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    tarnwell::test::Sandbox::CleanupProcess();
    return rc;
}
