/*
 * Describes the program's dialogs as constant data and looks them up by id. Each template gives
 * the window's id, title, styles, placement and font, followed by a list of controls with their
 * own id, class, text, rectangle and style. Control ids count only within one template: 1001 is a
 * push button in the main window but an edit box in the directory chooser. Labels share
 * IDC_STATIC, so they cannot be told apart by id.
 */
#include "res/dialog_templates.h"

namespace res {
namespace {

using C = ControlClass;

// BS_PUSHBUTTON is 0 in the Windows API, so an ordinary button needs no style bit beyond the tab
// stop.
constexpr uint32_t kButton = WS_TABSTOP;
// Goes with the DefPushButton class on the IDOK buttons; each dialog that has buttons marks just
// one of them this way.
constexpr uint32_t kDefButton = WS_TABSTOP | BS_DEFPUSHBUTTON;
// ES_AUTOHSCROLL lets the text scroll sideways; without it typing would stop at the width of the
// box, which is too short for a long path.
constexpr uint32_t kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// An auto checkbox flips its own state on a click, so a click handler must not toggle it a second
// time.
constexpr uint32_t kCheck = WS_TABSTOP | BS_AUTOCHECKBOX;
// Shared by the three captioned dialogs. DS_SETFONT announces that the template names a font and
// size, so a dialog using this style has to supply both.
constexpr uint32_t kModal = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;

// The main window: its controls are placed by the window's own layout; only their sizes
// (the delete button's above all) matter here.
const DialogTemplate kMain{
    IDD_MAIN, "Tarnwell",
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX |
        WS_MAXIMIZEBOX | DS_SETFONT,
    WS_EX_APPWINDOW, 0, 0, 193, 0, "ＭＳ ゴシック", 12,
    {
        {IDOK, C::DefPushButton, "終了", 0, 0, 45, 6, kDefButton},
        {1000, C::TreeView, "", 0, 0, 193, 6,
         WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_SHOWSELALWAYS |
             TVS_DISABLEDRAGDROP},
        {1001, C::PushButton, "削除", 0, 0, 48, 10, kButton},
        {1003, C::PushButton, "表示 ＞", 0, 0, 54, 11, kButton},
        {1006, C::PushButton, "ｿｰﾄ ＞", 0, 0, 50, 11, kButton},
        {1008, C::PushButton, "ｵﾌﾟｼｮﾝ ＞", 0, 0, 54, 12, kButton},
        {1009, C::PushButton, "圧縮 ＞", 0, 0, 53, 12, kButton},
        {1010, C::PushButton, "ﾍﾙﾌﾟ", 0, 0, 58, 13, kButton},
    }};

// The rows keep a margin of 7 in a width of 179: the edit box spans 7 to 172, and the button
// column at 131 with width 41 ends at 172 too. ES_NOHIDESEL keeps the selected text in the edit
// box highlighted while the focus is elsewhere, for example in the tree.
const DialogTemplate kDirSelect{
    IDD_DIRSELECT, "ﾃﾞｨﾚｸﾄﾘの選択", kModal, 0, 0, 0, 179, 185, "ＭＳ Ｐゴシック", 9,
    {
        {IDC_STATIC, C::Static, "ﾃﾞｨﾚｸﾄﾘ:", 7, 6, 79, 11, 0},
        {1001, C::Edit, "", 7, 17, 165, 13, kEdit | ES_NOHIDESEL},
        {1002, C::TreeView, "", 7, 32, 121, 146,
         WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES},
        {IDOK, C::DefPushButton, "OK", 131, 43, 41, 14, kDefButton},
        {IDCANCEL, C::PushButton, "ｷｬﾝｾﾙ", 131, 61, 41, 14, kButton},
        {1000, C::PushButton, "ﾈｯﾄﾜｰｸ...", 131, 85, 41, 14, kButton},
        {1004, C::PushButton, "ﾃﾞｨﾚｸﾄﾘ作成", 131, 104, 41, 14, kButton},
    }};

// The list box asks its owner about key presses (LBS_WANTKEYBOARDINPUT) and keeps its exact height
// instead of shrinking to whole rows (LBS_NOINTEGRALHEIGHT). The edit box 1020 with its label and
// the checkbox 1014 start disabled, so they take no input unless code enables them. The bottom
// buttons line up from the right: OK spans 156 to 200 and Cancel 108 to 152, a gap of 4.
const DialogTemplate kCompressMenu{
    IDD_COMPRESSMENU, "圧縮ﾒﾆｭｰの編集", kModal, 0, 0, 0, 205, 219, "ＭＳ Ｐゴシック", 9,
    {
        {IDC_STATIC, C::Static, "圧縮ﾒﾆｭｰの表示内容とその動作の設定：", 4, 2, 198, 11, 0},
        {1011, C::ListBox, "", 10, 16, 140, 64,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | LBS_NOINTEGRALHEIGHT |
             LBS_WANTKEYBOARDINPUT},
        {1002, C::PushButton, "項目追加", 153, 15, 47, 14, kButton},
        {1001, C::PushButton, "削除", 153, 32, 47, 14, kButton},
        {1019, C::PushButton, "上に移動", 153, 49, 47, 13, kButton},
        {1018, C::PushButton, "下に移動", 153, 64, 47, 14, kButton},
        {IDC_STATIC, C::Static, "表示内容：", 18, 84, 35, 12, 0},
        {1017, C::Edit, "", 53, 84, 96, 14, kEdit},
        {1023, C::PushButton, "ﾃﾞﾌｫﾙﾄ設定", 153, 83, 47, 15, kButton},
        {IDC_STATIC, C::Static, "保存元：", 18, 104, 35, 12, 0},
        {1021, C::Edit, "", 53, 101, 96, 14, kEdit},
        {1022, C::PushButton, "ﾃﾞｨﾚｸﾄﾘ参照", 153, 100, 47, 15, kButton},
        {IDC_STATIC, C::Static, "条件：", 42, 117, 24, 12, WS_DISABLED},
        {1020, C::Edit, "", 69, 116, 80, 14, kEdit | WS_DISABLED},
        {IDC_STATIC, C::Static, "保存先：", 18, 134, 35, 12, 0},
        {1016, C::Edit, "", 53, 133, 96, 14, kEdit},
        {1015, C::PushButton, "ﾃﾞｨﾚｸﾄﾘ参照", 153, 132, 47, 15, kButton},
        {IDC_STATIC, C::Static, "動作定義：", 18, 152, 35, 12, 0},
        {1012, C::CheckBox, "移動する\u3000（圧縮元は圧縮後削除）", 53, 150, 149, 12, kCheck},
        {1013, C::CheckBox, "ディレクトリ名も圧縮する", 53, 162, 149, 12, kCheck},
        {1014, C::CheckBox, "圧縮しない", 53, 174, 66, 10, kCheck | WS_DISABLED},
        {IDC_STATIC, C::Static, "その他：", 18, 188, 29, 12, 0},
        {1024, C::CheckBox, "このﾒﾆｭｰは表示しない", 53, 188, 85, 10, kCheck},
        {IDCANCEL, C::PushButton, "ｷｬﾝｾﾙ", 108, 200, 44, 14, kButton},
        {IDOK, C::DefPushButton, "OK", 156, 200, 44, 14, kDefButton},
    }};

// Invisible: it only polls for the scanners to end.
const DialogTemplate kThreadWait{
    IDD_THREADWAIT, "", WS_POPUP, WS_EX_TRANSPARENT, 0, 0, 5, 5, "", 0, {}};

// OK comes first in the list although it stands to the right of Cancel: Cancel spans 42 to 78 and
// OK 81 to 117. The placement comes from the numbers and not from the order of the entries.
const DialogTemplate kNewDir{
    IDD_NEWDIR, "ﾃﾞｨﾚｸﾄﾘの作成", kModal, 0, 0, 0, 123, 63, "ＭＳ Ｐゴシック", 9,
    {
        {IDC_STATIC, C::Static, "ﾃﾞｨﾚｸﾄﾘ名：", 7, 7, 72, 12, 0},
        {1005, C::Edit, "", 14, 20, 102, 13, kEdit},
        {IDOK, C::DefPushButton, "OK", 81, 42, 36, 14, kDefButton},
        {IDCANCEL, C::PushButton, "ｷｬﾝｾﾙ", 42, 42, 36, 14, kButton},
    }};

}  // namespace

// Returns a pointer to one of the constants above, so the caller neither frees nor changes it. An
// unknown id gives nullptr, which the caller must test before use.
const DialogTemplate* FindDialogTemplate(int id)
{
    // A new template has to be added to this list as well as defined above, or it cannot be found.
    // The list holds addresses, so no template is copied during the search, and with a duplicate
    // id the earlier one wins.
    for (const DialogTemplate* t : {&kMain, &kDirSelect, &kCompressMenu, &kThreadWait, &kNewDir})
        if (t->id == id)
            return t;
    return nullptr;
}

}  // namespace res
