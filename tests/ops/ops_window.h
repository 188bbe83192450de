#pragma once
// A main window run modally with a test body in place of the user, on a fresh settings file
// and the sandboxed drive C, with scripted message-box answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_app.h"
#include "framework/message_box.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "ops/compress_item.h"
#include "platform/drives_internal.h"
#include "platform/file_ops_internal.h"
#include "platform/library_internal.h"
#include "platform/profile.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "tests/support/main_window_run.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_seam.h"

namespace ops_test {

namespace fs = std::filesystem;

inline fs::path DriveC()
{
    return tarnwell::test::Sandbox::Root() / "drives" / "C";
}

using tarnwell::test::KeysOf;
using tarnwell::test::ReadSettings;
using tarnwell::test::SettingsFile;
using tarnwell::test::WriteSettings;

// A fresh directory below drive C and its program path ("C:\name\").
struct DirFixture {
    fs::path native;
    std::string program;
};

inline DirFixture MakeDriveDir(const std::string& name)
{
    static int counter = 0;
    std::string leaf = name + std::to_string(++counter);
    DirFixture f{DriveC() / leaf, "C:\\" + leaf + "\\"};
    fs::create_directories(f.native);
    return f;
}

inline HTREEITEM DriveItem(CMainDialog& w, char letter)
{
    for (HTREEITEM i = w.m_tree.GetRootItem(); i; i = w.m_tree.GetNextSiblingItem(i)) {
        auto* node = reinterpret_cast<CDirNode*>(w.m_tree.GetItemData(i));
        if (node && node->GetPath()[0] == letter)
            return i;
    }
    return nullptr;
}

// An item for a directory, as a scan would insert it, below parent.
inline HTREEITEM AddDirItem(CMainDialog& w, HTREEITEM parent, const std::string& name,
                            const std::string& path)
{
    auto* node = new CDirNode(name, path, 0);
    HTREEITEM item = w.m_tree.InsertItem(TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN, name, 0, 0, 0, 0,
                                         reinterpret_cast<LPARAM>(node), parent, TVI_LAST);
    if (!item)
        delete node;
    return item;
}

// An item for a fixture's directory, as a scan would insert it, below drive C's item.
inline HTREEITEM AddFixtureItem(CMainDialog& w, const DirFixture& dir)
{
    return AddDirItem(w, DriveItem(w, 'C'), dir.program.substr(3, dir.program.size() - 4), dir.program);
}

inline std::string PathOfItem(CMainDialog& w, HTREEITEM item)
{
    auto* node = reinterpret_cast<CDirNode*>(w.m_tree.GetItemData(item));
    return node ? node->GetPath() : std::string();
}

inline CDirNode* SelectedNode(CMainDialog& w)
{
    return reinterpret_cast<CDirNode*>(w.m_selection.itemNew.lParam);
}

// Closes the archiver's own message boxes, which do not go through the seam.
inline int CloseArchiverBoxes()
{
    int closed = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            box->done(QMessageBox::Ok);
            ++closed;
        }
    }
    return closed;
}

// Serves the UI thread until every compression has ended (at most about a minute).
inline int WaitForCompressions(CMainDialog& w)
{
    int closed = 0;
    for (int i = 0; i < 6000 && w.m_runningCompressions.load() > 0; ++i) {
        framework::ProcessUiEvents(10);
        closed += CloseArchiverBoxes();
    }
    return closed;
}

inline std::string BinDir()
{
    const char* dir = std::getenv("TARNWELL_BIN_DIR");
    return dir ? dir : "";
}

class OpsWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove(SettingsFile());
        platform::ResetDrivesForTest();
        FreeDriveTable();
        // The archiver library is found in the build's bin folder, unless a test says otherwise.
        platform::SetLibrarySearchDirsForTest({BinDir()});
    }
    void TearDown() override
    {
        platform::SetFileOpFaultHookForTest({});
        platform::SetLibrarySearchDirsForTest({BinDir()});
        FreeDriveTable();
    }

    // Runs a new main window until body has run on its finished initialisation, then
    // closes it.
    void Run(const std::function<void(CMainDialog&)>& body)
    {
        // No scanner runs in these tests: the closing wait has nothing to wait for.
        m_seam.dialogScripts[131].push_back([](CDialog& d) { d.EndDialog(IDOK); });
        EXPECT_TRUE(tarnwell::test::RunMainWindow(m_seam, [&](CMainDialog& w) {
            body(w);
            WaitForCompressions(w);
        }));
    }

    std::vector<MessageBoxCall> Boxes() const { return m_seam.MessageBoxesSnapshot(); }

    ScriptedSeam m_seam;
};

}  // namespace ops_test
