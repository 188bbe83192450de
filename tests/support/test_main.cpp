// Every test program runs in a sandbox: its own settings folder, runtime folder and drive
// namespace on temporary directories, so no test sees the user's settings or real drives.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/app.h"
#include "tests/support/sandbox.h"

int main(int argc, char** argv)
{
    tarnwell::test::Sandbox::InitProcess();
    setenv("TARNWELL_BIN_DIR", TARNWELL_DEFAULT_BIN_DIR, 0);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // Every program has its application object: the program's own where a test program links
    // it, else the framework's, whose settings file operations the windows use.
    std::unique_ptr<CWinApp> application;
    if (!AfxGetApp())
        application = std::make_unique<CWinApp>();
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    tarnwell::test::Sandbox::CleanupProcess();
    return rc;
}
