// A small modal window that shows how far a long run on the UI thread has got. The run calls
// Step now and then; a short run never shows anything.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/wnd.h"

class CProgressWindow : public CWnd {
public:
    // What the window says: a status line and a detail line (a path, shortened in the middle
    // when it is too long for the window).
    struct Text {
        std::string status;
        std::string detail;
    };
    using DescribeFn = std::function<Text()>;

    static constexpr int kDefaultShowAfterMs = 500;

    // UI thread. owner: the window the run belongs to; its top-level window takes no input
    // from the first Step until this object goes. Caption: the application name.
    explicit CProgressWindow(CWnd* owner, int showAfterMs = kDefaultShowAfterMs);
    ~CProgressWindow() override;

    // UI thread, every few dozen milliseconds of the run: blocks the owner, lets the UI
    // thread paint and serve other threads' calls, shows the window once the run has lasted
    // showAfterMs, and refreshes its text at most ten times a second. describe is called
    // only when the text is to be refreshed.
    void Step(const DescribeFn& describe);

    bool IsShown() const { return m_shown; }
    // The text shown, status and detail on two lines (as set, before any shortening).
    std::string ShownText() const;

    // A message box of the run (AfxMessageBox's caption and rules): owned by this window
    // while it is shown, so it comes above it; before that by the usual owner.
    int MessageBox(const std::string& text, unsigned type);

    // The innermost progress window whose run is going on (nullptr if none). UI thread.
    static CProgressWindow* Active();

private:
    void BlockOwner();
    void Show();
    void Refresh(const DescribeFn& describe);

    struct Impl;
    std::unique_ptr<Impl> m_run;
    CWnd* m_owner;
    std::chrono::milliseconds m_showAfter;
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::time_point m_lastRefresh;
    bool m_blocking = false;
    bool m_shown = false;
    bool m_ownerWasDisabled = false;
    CProgressWindow* m_outer = nullptr;
    Text m_text;
};
