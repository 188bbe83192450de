#pragma once
// Dialog templates of the program as plain data: ids, classes, texts, positions in dialog
// units and Win32-style bits. The framework builds the widgets from them.
#include <cstdint>
#include <string>
#include <vector>

namespace res {

enum class ControlClass { PushButton, DefPushButton, CheckBox, Edit, Static, ListBox, TreeView };

// Window-level bits (read on a DialogTemplate's style). WS_MINIMIZEBOX/WS_MAXIMIZEBOX share
// their values with WS_GROUP/WS_TABSTOP as in Win32; the former are only meaningful on a
// dialog, the latter only on a control.
inline constexpr uint32_t WS_POPUP = 0x80000000u;
inline constexpr uint32_t WS_CHILD = 0x40000000u;
inline constexpr uint32_t WS_VISIBLE = 0x10000000u;
inline constexpr uint32_t WS_DISABLED = 0x08000000u;
inline constexpr uint32_t WS_CAPTION = 0x00C00000u;
inline constexpr uint32_t WS_BORDER = 0x00800000u;
inline constexpr uint32_t WS_VSCROLL = 0x00200000u;
inline constexpr uint32_t WS_HSCROLL = 0x00100000u;
inline constexpr uint32_t WS_SYSMENU = 0x00080000u;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000u;
inline constexpr uint32_t WS_GROUP = 0x00020000u;
inline constexpr uint32_t WS_TABSTOP = 0x00010000u;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000u;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000u;

// Dialog bits.
inline constexpr uint32_t DS_SETFONT = 0x40u;
inline constexpr uint32_t DS_MODALFRAME = 0x80u;

// Extended bits.
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020u;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000u;

// Control bits (low word, meaning depends on the class).
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001u;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x0003u;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080u;
inline constexpr uint32_t ES_NOHIDESEL = 0x0100u;
inline constexpr uint32_t LBS_NOTIFY = 0x0001u;
inline constexpr uint32_t LBS_NOINTEGRALHEIGHT = 0x0100u;
inline constexpr uint32_t LBS_WANTKEYBOARDINPUT = 0x0400u;
inline constexpr uint32_t TVS_HASBUTTONS = 0x0001u;
inline constexpr uint32_t TVS_HASLINES = 0x0002u;
inline constexpr uint32_t TVS_LINESATROOT = 0x0004u;
inline constexpr uint32_t TVS_DISABLEDRAGDROP = 0x0010u;
inline constexpr uint32_t TVS_SHOWSELALWAYS = 0x0020u;

// Ids of the standard buttons and of controls without an id.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_STATIC = -1;

// Template ids.
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDD_DIRSELECT = 129;
inline constexpr int IDD_COMPRESSMENU = 130;
inline constexpr int IDD_THREADWAIT = 131;
inline constexpr int IDD_NEWDIR = 132;

struct ControlTemplate {
    int id;
    ControlClass cls;
    std::string text;  // UTF-8 whatever the system code page; the dialog converts it
    int x, y, cx, cy;  // dialog units
    uint32_t style;    // WS_CHILD | WS_VISIBLE are implied
};

struct DialogTemplate {
    int id;
    std::string caption;
    uint32_t style, exStyle;
    int x, y, cx, cy;      // dialog units
    std::string fontFace;  // empty with pointSize 0: the system's dialog font
    int pointSize;
    std::vector<ControlTemplate> controls;  // in tab order
};

// The template with this id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);

}  // namespace res
