// The UI seam: every message box, font dialog, connection dialog and modal dialog passes
// through one object that tests can replace, to answer automatically and to record.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/font.h"
#include "framework/win_types.h"

class CWnd;
class CDialog;

struct MessageBoxCall {
    std::string text;
    std::string caption;
    unsigned type = 0;          // MB_* buttons | icon
    CWnd* owner = nullptr;
    bool fromWorker = false;    // raised on a thread other than the UI thread
    unsigned Buttons() const { return type & 0x0F; }
    unsigned Icon() const { return type & 0xF0; }
};

class UiSeam {
public:
    virtual ~UiSeam() = default;
    // UI thread. An answer (IDOK, IDYES, ...) replaces the box; nullopt shows the real box.
    virtual std::optional<int> AnswerMessageBox(const MessageBoxCall&) { return std::nullopt; }
    // For a worker's box answered by the seam: the answer is given this many ms later,
    // while the UI thread goes on (0 = at once).
    virtual int AnswerDelayMs() const { return 0; }
    // UI thread, for a worker's box answered by the seam: true = the seam keeps deliver and
    // calls it later (on any thread) instead of the answer going now or after the delay.
    virtual bool HoldWorkerAnswer(std::function<void()>& deliver) { (void)deliver; return false; }
    // UI thread. Answer: true = OK with inOut set to the chosen font, false = Cancel;
    // nullopt shows the real dialog.
    virtual std::optional<bool> AnswerFontDialog(LOGFONTA& inOut) { (void)inOut; return std::nullopt; }
    // UI thread. Answer: a native directory to connect, "" = Cancel; nullopt shows the real
    // dialog. The framework then connects the answer as the user's choice would.
    virtual std::optional<std::string> AnswerConnectionDialog() { return std::nullopt; }
    // UI thread, once a modal dialog is shown, inside its modal run: the test may type,
    // click and end it here. Default: nothing (the dialog runs normally).
    virtual void DialogShown(CDialog& dialog) { (void)dialog; }
    // UI thread, when a modal dialog's run has ended.
    virtual void DialogEnded(CDialog& dialog, INT_PTR result) { (void)dialog; (void)result; }
};

// Installs seam (nullptr = the real user interface). The caller keeps it alive.
void SetUiSeam(UiSeam* seam);
UiSeam& GetUiSeam();
