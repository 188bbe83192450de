// The shared library's C entry as the program reaches it: dlopen, the report buffer's bounds,
// and the library's own windows when a window is given.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "platform/drives.h"
#include "tests/archiver/archive_test_support.h"
#include "tests/support/sandbox.h"

using namespace archiver_test;

namespace {

using UnlhaFn = int (*)(void*, const char*, char*, uint32_t);

// SetUp maps drive C to a sandbox folder, so a path such as C:\WORK in a command line lands under
// m_c. The function pointer comes from the library handle and must not be called once TearDown has
// closed it.
class UnlhaEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_lib = LoadBuiltArchiverLibrary();
        ASSERT_NE(m_lib, nullptr) << dlerror();
        m_unlha = reinterpret_cast<UnlhaFn>(dlsym(m_lib, "Unlha"));
        ASSERT_NE(m_unlha, nullptr);
        m_c = tarnwell::test::Sandbox::MakeDir("driveC");
        platform::ConfigureDrivesFromList("C=" + m_c.string());
    }
    void TearDown() override
    {
        // A fatal assertion in SetUp skips the test body but still runs TearDown, so the handle
        // can be null here.
        if (m_lib)
            dlclose(m_lib);
    }

    // Runs Unlha on a worker thread (as the program's runner does) while this, the GUI thread,
    // keeps processing events and lets `onEvents` look at the windows.
    template <class F>
    int RunOnWorker(QWidget* window, const std::string& line, F onEvents)
    {
        // The GUI thread polls done while the worker runs, so it is atomic. The status and
        // m_report are plain variables, which is fine because they are read only after join.
        std::atomic<bool> done{false};
        int status = -1;
        std::thread worker([&] {
            char out[2000];
            status = m_unlha(window, line.c_str(), out, sizeof out);
            m_report = out;
            done = true;
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done && std::chrono::steady_clock::now() < giveUp) {
            // Qt widgets belong to the GUI thread, so a window raised during the worker's call can
            // be drawn and clicked only while events are processed here.
            QCoreApplication::processEvents();
            onEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        worker.join();
        // Events posted just before the worker ended may still be queued. One more pass delivers
        // them before the caller checks which windows remain.
        QCoreApplication::processEvents();
        return status;
    }

    void* m_lib = nullptr;
    UnlhaFn m_unlha = nullptr;
    fs::path m_c;
    std::string m_report;
};

}  // namespace

TEST_F(UnlhaEntry, ReportStaysInsideTheBufferAndEndsWithZero)
{
    // A failure report with Japanese in it, so a cut can fall inside a character.
    const std::string line = "a -r2x1a2 \"C:\\OUT\" \"C:\\日本語のディレクトリ\\\"";
    // The report in a roomy buffer is the reference that the shorter ones are compared with.
    std::string full;
    {
        char out[2000];
        ASSERT_NE(m_unlha(nullptr, line.c_str(), out, sizeof out), 0);
        full = out;
    }
    ASSERT_NE(full.find("日本語のディレクトリ"), std::string::npos) << full;
    // Size 0 has no room even for the terminator and size 1 has room for nothing else. The run
    // from 17 to 20 moves the cut one byte at a time, as the Japanese characters take three bytes
    // each in UTF-8.
    for (uint32_t size : {0u, 1u, 2u, 17u, 18u, 19u, 20u, 64u, 2000u}) {
        SCOPED_TRACE(size);
        // Eight guard bytes follow the size that is passed on. For size 17 the string has 25
        // bytes, and bytes 17 to 24 must still be '#' afterwards.
        std::string buffer(size + 8, '#');
        EXPECT_NE(m_unlha(nullptr, line.c_str(), buffer.data(), size), 0);
        EXPECT_EQ(buffer.substr(size), std::string(8, '#')) << "written past the size";
        if (size == 0)
            continue;
        // Without a terminator inside the size, this read would run on through the guard bytes and
        // the length check below would fail.
        const std::string got(buffer.c_str());
        EXPECT_LT(got.size(), size);
        EXPECT_EQ(full.compare(0, got.size(), got), 0) << "a prefix of the report";
        // Cut at a character boundary: the next byte is no UTF-8 continuation byte.
        if (got.size() < full.size()) {
            // Continuation bytes look like 10xxxxxx. A cut after the first byte of 日 (E6 97 A5)
            // would leave 0x97 next, and 0x97 & 0xC0 is 0x80.
            EXPECT_NE(static_cast<unsigned char>(full[got.size()]) & 0xC0, 0x80);
        }
    }
    // With no command line and no buffer at all, the call must still return a failure status.
    EXPECT_NE(m_unlha(nullptr, nullptr, nullptr, 0), 0);
}

TEST_F(UnlhaEntry, WritesTheArchiveAndSaysSo)
{
    WriteFileBytes(m_c / "WORK" / "PROJ" / "a.txt", TextData(10000, 1));
    char out[2000];
    // The archive is named without an extension. The file is expected as PROJ.lzh beside the
    // folder, and the report must give its drive path, not the sandbox path.
    const int status = m_unlha(nullptr, R"(a -r2x1a2 "C:\WORK\PROJ" "C:\WORK\PROJ\")", out, sizeof out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(fs::is_regular_file(m_c / "WORK" / "PROJ.lzh"));
    EXPECT_NE(std::string(out).find(R"(C:\WORK\PROJ.lzh)"), std::string::npos) << out;
}

TEST_F(UnlhaEntry, AFailureIsShownInAMessageBoxOwnedByTheWindow)
{
    QWidget window;
    window.show();
    bool seen = false;
    const int status = RunOnWorker(&window, R"(a -r2x1a2 "C:\OUT" "C:\MISSING\")", [&] {
        // A message box is a window even when it has a parent, so it is listed among the top-level
        // widgets and its owner has to be checked separately.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (box && box->isVisible()) {
                EXPECT_EQ(box->parentWidget(), &window);
                EXPECT_TRUE(box->text().contains(R"(C:\MISSING\)")) << box->text().toStdString();
                seen = true;
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    EXPECT_NE(status, 0);
    EXPECT_TRUE(seen);
    EXPECT_NE(m_report.find(R"(C:\MISSING\)"), std::string::npos);
}

TEST_F(UnlhaEntry, LongWorkShowsAProgressWindowWhoseCancelLeavesNoArchive)
{
    // 3.5 GiB of holes: cheap on disk, far more than half a second of work.
    const fs::path big = m_c / "PROJ" / "disk.img";
    fs::create_directories(big.parent_path());
    {
        int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // The shift gives 3,758,096,384 bytes, too much for a 32-bit int, so the operand is
        // widened first. Growing the file with ftruncate writes no data.
        ASSERT_EQ(ftruncate(fd, off_t{7} << 29), 0);
        close(fd);
    }
    QWidget window;
    window.show();
    bool cancelled = false;
    const int status = RunOnWorker(&window, R"(a -r2x1a2 "C:\PROJ" "C:\PROJ\")", [&] {
        for (QDialog* d : window.findChildren<QDialog*>()) {
            // The flag limits the test to one click. Later passes only watch for an unwanted
            // message box until the worker returns.
            if (!d->isVisible() || cancelled)
                continue;
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("キャンセル")) {
                    b->click();
                    cancelled = true;
                }
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                ADD_FAILURE() << "a cancel is no failure to report: " << box->text().toStdString();
    });
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(status, 4) << m_report;
    // The unfinished archive may remain neither under its final name nor as a temporary file.
    EXPECT_FALSE(fs::exists(m_c / "PROJ.lzh"));
    EXPECT_TRUE(LeftoverTemporaries(m_c).empty());
    EXPECT_TRUE(window.findChildren<QDialog*>().isEmpty()) << "the progress window is gone";
}
