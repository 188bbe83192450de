// CWnd: a window or control. Every operation may be called from any thread; it is carried
// out on the UI thread (like a sent message) and has finished when it returns.
#pragma once

#include <memory>
#include <string>

#include "framework/win_types.h"

class QWidget;
class CFont;

class CWnd {
public:
    CWnd();
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // IsWindow: true while the window or control exists.
    bool IsWindow() const;
    int GetDlgCtrlID() const { return m_controlId; }
    CWnd* GetParent() const { return m_parent; }

    // EnableWindow: returns TRUE if the window was disabled before (as Win32 does).
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int command);        // SW_HIDE, SW_SHOW, SW_MINIMIZE, SW_RESTORE, ...
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;
    BOOL IsZoomed() const;
    void SetFocus();

    // Text of the window (caption, button text, edit content). Bytes that the code page
    // cannot show are displayed as a replacement mark; as long as the user has not changed
    // the text, GetWindowText gives back exactly the bytes that were set.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;

    // Outer rectangle in screen coordinates (for a top-level window its frame).
    void GetWindowRect(RECT* rect) const;
    // Client rectangle: (0, 0, inner width, inner height).
    void GetClientRect(RECT* rect) const;
    // x, y: screen position for a top-level window, parent-client position for a control.
    // cx, cy: outer size. Flags SWP_NOMOVE, SWP_NOSIZE, SWP_NOZORDER, SWP_NOACTIVATE.
    // A top-level window's OnSize / OnMove run before this returns, as WM_SIZE/WM_MOVE do.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
    // Converts a point from this window's client coordinates to the screen.
    void ClientToScreen(POINT* point) const;

    // WM_SETFONT / WM_GETFONT. The window keeps a copy of the font; GetFont answers the
    // object last given (nullptr before), as Win32's handle would.
    void SetFont(const CFont* font, BOOL redraw = TRUE);
    const CFont* GetFont() const;

    // InvalidateRect: repaint the whole window.
    void Invalidate(BOOL erase = TRUE);

    // Test helper (BM_CLICK): a user's click on a button or check box.
    void Click();

    // Framework internals: the widget behind this window (UI thread only).
    QWidget* Widget() const;
    void AttachWidget(QWidget* widget, int controlId, CWnd* parent);
    void DetachWidget();

protected:
    // Called when a widget was attached (UI thread); controls hook their signals here.
    virtual void OnAttached() {}
    virtual void OnDetaching() {}
    // A window attached with this one as its parent is going away first (a member control
    // dies before its dialog): the parent lets go of it. UI thread.
    virtual void OnChildDestroyed(CWnd* child) { (void)child; }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_controlId = 0;
    CWnd* m_parent = nullptr;
    const CFont* m_font = nullptr;
};

// The top-level window that owns new message boxes: the topmost open dialog, else the
// application's main window (nullptr if none).
CWnd* GetActiveOwner();
