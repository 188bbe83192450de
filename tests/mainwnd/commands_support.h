#pragma once
// Runs the main window modally with a test body in place of the user, on a fresh settings
// file, drive namespace and view state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_app.h"
#include "framework/menu_internal.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/drives_internal.h"
#include "platform/profile.h"
#include "platform/shell_internal.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/sort_order.h"
#include "sizes/view_settings.h"
#include "tests/support/main_window_run.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_seam.h"

namespace mainwnd_test {

using tarnwell::test::KeysOf;
using tarnwell::test::NodeOf;
using tarnwell::test::ReadSettings;
using tarnwell::test::SettingsFile;
using tarnwell::test::TopLevel;
using tarnwell::test::WriteSettings;

inline int StoredInt(const std::string& section, const std::string& key, int missing = -12345)
{
    return platform::GetPrivateProfileIntA(section, key, missing, SettingsFile());
}

// The control's rectangle in the main window's client coordinates.
inline RECT ControlRect(CMainDialog& w, int id)
{
    RECT r;
    w.GetDlgItem(id)->GetWindowRect(&r);
    POINT origin;
    w.ClientToScreen(&origin);
    return RECT{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y};
}

// Checked state of each entry, by id.
inline std::map<UINT, bool> Checks(const CMenu& menu)
{
    std::map<UINT, bool> checks;
    for (const MenuEntry& e : menu.Entries())
        if (!e.IsSeparator())
            checks[e.id] = e.IsChecked();
    return checks;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::remove(SettingsFile());
        platform::ResetDrivesForTest();
        FreeDriveTable();
        SetDisplayMode(DisplayMode::Megabytes);
        SetRootFormat(0);
        SetSortOrder(CompareByName);
        m_cwd = std::filesystem::current_path();
    }
    void TearDown() override
    {
        SetPopupMenuHookForTest(nullptr);
        platform::SetShellOpenHookForTest(nullptr);
        std::filesystem::current_path(m_cwd);
        FreeDriveTable();
    }

    // Runs a new main window until body has run on its finished initialisation, then
    // closes it as the Esc key would.
    void Run(const std::function<void(CMainDialog&)>& body)
    {
        EXPECT_TRUE(tarnwell::test::RunMainWindow(m_seam, body));
    }

    // A command as a chosen popup entry delivers it.
    static void Choose(CMainDialog& w, UINT id) { SendCommand(&w, id); }

    ScriptedSeam m_seam;
    std::filesystem::path m_cwd;
};

}  // namespace mainwnd_test
