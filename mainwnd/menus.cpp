// The sort, view and options popup menus of the main window, made during its initialisation.
#include <cstdio>

#include "mainwnd/main_dialog.h"
#include "mainwnd/menu_ids.h"
#include "platform/codepage.h"

namespace {

// The word sets of the drive labels (used, free, total) for root formats 0, 1 and 2; the
// entries show a sample of the label each one selects.
constexpr const char* kRootWords[3][3] = {
    {" used:", " free:", " total:"},
    {" u:", " f:", " t:"},
    {" ", " /", " /"},
};

std::string RootFormatSample(int format)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s 12345M%s 12345M %s 12345M", kRootWords[format][0],
                  kRootWords[format][1], kRootWords[format][2]);
    return text;
}

}  // namespace

void CMainDialog::CreateSortMenu()
{
    m_sortMenu.CreatePopupMenu();
    m_sortMenu.AppendMenu(MF_STRING, ID_SORT_BY_SIZE, platform::FromUtf8("サイズ順"));
    m_sortMenu.AppendMenu(MF_STRING, ID_SORT_BY_NAME, platform::FromUtf8("アルファベット順"));
    m_sortMenu.CheckMenuItem(ID_SORT_BY_NAME, MF_CHECKED);
}

void CMainDialog::CreateViewMenu(int storedRootFormat)
{
    m_viewMenu.CreatePopupMenu();
    m_viewMenu.AppendMenu(MF_STRING, ID_VIEW_PERCENT, platform::FromUtf8("使用比率表示(%)"));
    m_viewMenu.AppendMenu(MF_STRING, ID_VIEW_MEGABYTES, platform::FromUtf8("サイズ表示(MByte)"));
    m_viewMenu.AppendMenu(MF_STRING, ID_VIEW_KILOBYTES, platform::FromUtf8("サイズ表示(KByte)"));
    m_viewMenu.CheckMenuItem(ID_VIEW_MEGABYTES, MF_CHECKED);
    m_viewMenu.AppendMenu(MF_SEPARATOR);
    for (int format = 0; format < 3; ++format)
        m_viewMenu.AppendMenu(MF_STRING, kRootFormatIds[format], RootFormatSample(format));
    // A stored value outside 0 to 2 marks no entry until one is chosen.
    if (storedRootFormat >= 0 && storedRootFormat <= 2)
        m_viewMenu.CheckMenuItem(kRootFormatIds[storedRootFormat], MF_CHECKED);
}

void CMainDialog::CreateOptionsMenu()
{
    m_optionsMenu.CreatePopupMenu();
    m_optionsMenu.AppendMenu(MF_STRING, ID_OPTIONS_FONT, platform::FromUtf8("フォントの変更"));
    m_optionsMenu.AppendMenu(MF_STRING, ID_OPTIONS_COMPRESS_MENU, platform::FromUtf8("圧縮ﾒﾆｭｰの編集"));
    m_optionsMenu.AppendMenu(MF_STRING, ID_OPTIONS_NETWORK_DRIVE, platform::FromUtf8("ﾈｯﾄﾜｰｸﾄﾞﾗｲﾌﾞの追加"));
}
