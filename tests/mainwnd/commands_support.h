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
#include "framework/menu.h"
#include "framework/seam.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/drives.h"
#include "platform/profile.h"
#include "platform/shell.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/labels.h"
#include "sizes/view_settings.h"
#include "tests/support/sandbox.h"

namespace mainwnd_test {

inline std::string SettingsFile() { return platform::SettingsFilePath(); }

inline void WriteSettings(const std::string& text)
{
    std::ofstream(SettingsFile(), std::ios::binary) << text;
}

inline std::string ReadSettings()
{
    std::ifstream in(SettingsFile(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Keys of one section in file order (exact, case kept), from the file's text.
inline std::vector<std::string> KeysOf(const std::string& section)
{
    std::vector<std::string> keys;
    std::istringstream in(ReadSettings());
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inside = line == "[" + section + "]";
            continue;
        }
        if (inside && line.find('=') != std::string::npos)
            keys.push_back(line.substr(0, line.find('=')));
    }
    return keys;
}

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

inline std::vector<HTREEITEM> TopLevel(CMainDialog& w)
{
    std::vector<HTREEITEM> items;
    for (HTREEITEM i = w.m_tree.GetRootItem(); i; i = w.m_tree.GetNextSiblingItem(i))
        items.push_back(i);
    return items;
}

inline CDirNode* NodeOf(CMainDialog& w, HTREEITEM item)
{
    return reinterpret_cast<CDirNode*>(w.m_tree.GetItemData(item));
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
        SetDisplayMode(kDisplayMegabytes);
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
        bool ran = false;
        m_seam.dialogScripts[102].push_back([&](CDialog& d) {
            auto& w = static_cast<CMainDialog&>(d);
            for (int i = 0; i < 1000 && !w.IsInitialized(); ++i)
                framework::ProcessUiEvents(10);
            ASSERT_TRUE(w.IsInitialized());
            body(w);
            ran = true;
            d.EndDialog(IDCANCEL);
        });
        {
            CMainDialog window;
            TheApp().m_pMainWnd = &window;
            window.DoModal();
            TheApp().m_pMainWnd = nullptr;
        }
        EXPECT_TRUE(ran);
    }

    // A command as a chosen popup entry delivers it.
    static void Choose(CMainDialog& w, UINT id) { SendCommand(&w, id); }

    ScriptedSeam m_seam;
    std::filesystem::path m_cwd;
};

}  // namespace mainwnd_test
