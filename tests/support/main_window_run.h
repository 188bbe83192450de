#pragma once
// What tests of the main window share: the settings file as text, the tree's top level, and a
// modal run of the window with a test body in place of the user.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_app.h"
#include "framework/ui_thread.h"
#include "mainwnd/main_dialog.h"
#include "platform/profile.h"
#include "sizes/dir_node.h"
#include "tests/support/scripted_seam.h"

namespace tarnwell::test {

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

// Runs a new main window modally; body runs once its initialisation has finished, then the
// window ends as the Esc key ends it. Returns whether body ran.
inline bool RunMainWindow(ScriptedSeam& seam, const std::function<void(CMainDialog&)>& body)
{
    bool ran = false;
    seam.dialogScripts[102].push_back([&](CDialog& d) {
        auto& w = static_cast<CMainDialog&>(d);
        for (int i = 0; i < 1000 && !w.IsInitialized(); ++i)
            framework::ProcessUiEvents(10);
        EXPECT_TRUE(w.IsInitialized());
        if (!w.IsInitialized()) {
            d.EndDialog(IDCANCEL);
            return;
        }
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
    return ran;
}

}  // namespace tarnwell::test
