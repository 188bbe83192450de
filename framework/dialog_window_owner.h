#pragma once
// What the Qt window behind a dialog tells the dialog it stands for; CDialog is one. UI thread.
#include "framework/win_types.h"

class DialogWindowOwner {
public:
    // WM_SIZE, WM_MOVE, WM_CLOSE and WM_PAINT of the window.
    virtual void DispatchSize(UINT type, int cx, int cy) = 0;
    virtual void DispatchMove(int x, int y) = 0;
    virtual void DispatchClose() = 0;
    virtual void DispatchPaint() = 0;
    // Esc: the dialog's IDCANCEL command.
    virtual void DispatchCancel() = 0;

protected:
    ~DialogWindowOwner() = default;
};
