// Message boxes, with the buttons in the order and words of the system's own boxes
// (中止(A) 再試行(R) 無視(I), はい(Y) いいえ(N), OK キャンセル), the mnemonics answering a
// plain key, the first button the default. Callable from any thread: on the UI thread the
// box is modal as usual; a worker's box is opened by the UI thread over the active window
// (without a nested event loop) while the worker waits for the answer. Every box goes
// through the UI seam.
#pragma once

#include <string>

#include "framework/win_types.h"

class CWnd;

constexpr unsigned MB_OK = 0x00000000;
constexpr unsigned MB_OKCANCEL = 0x00000001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x00000002;
constexpr unsigned MB_YESNOCANCEL = 0x00000003;
constexpr unsigned MB_YESNO = 0x00000004;
constexpr unsigned MB_RETRYCANCEL = 0x00000005;
constexpr unsigned MB_TYPEMASK = 0x0000000F;
constexpr unsigned MB_ICONHAND = 0x00000010;
constexpr unsigned MB_ICONQUESTION = 0x00000020;
constexpr unsigned MB_ICONEXCLAMATION = 0x00000030;
constexpr unsigned MB_ICONASTERISK = 0x00000040;
constexpr unsigned MB_ICONMASK = 0x000000F0;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_DEFBUTTON2 = 0x00000100;

// The framework's message box: caption = the application name, owner = the dialog open
// over the main window, else the main window. Returns IDOK, IDCANCEL, IDYES, ...
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);

// MessageBoxA: owner may be nullptr (no owner); an empty caption gives the system's
// default, "エラー".
int MessageBoxA(CWnd* owner, const std::string& text, const std::string& caption, unsigned type);

// What a box of this type answers when no one is there to press a button: its first button.
int FirstButton(unsigned type);
