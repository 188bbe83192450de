// The UI seam: every message box, font dialog, connection dialog and modal dialog passes
// through one object that tests can replace, to answer automatically and to record.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// A seam for tests: scripted answers, and a record of everything asked.
class ScriptedSeam : public UiSeam {
public:
    ScriptedSeam();   // installs itself
    ~ScriptedSeam() override;   // restores the real UI

    // Message boxes: answers in order; when none is left, the box's first button (IDOK,
    // IDABORT, IDYES, IDRETRY) and unscriptedBoxes counts it.
    std::deque<int> messageBoxAnswers;
    std::vector<MessageBoxCall> messageBoxes;
    int unscriptedBoxes = 0;
    int answerDelayMs = 0;
    // A gate for workers' boxes: while set, their answers are held until ReleaseWorkerAnswers,
    // so a test can count on every worker still waiting at its box.
    bool holdWorkerAnswers = false;
    std::size_t HeldWorkerAnswers() const;
    // Gives every held answer and lets later ones through at once.
    void ReleaseWorkerAnswers();

    // Font dialog: a font = OK with it, nullopt = Cancel; when none is left, Cancel.
    std::deque<std::optional<LOGFONTA>> fontAnswers;
    std::vector<LOGFONTA> fontDialogs;   // the initial font of each call

    // Connection dialog: a native directory = connect it, "" = Cancel; none left: Cancel.
    std::deque<std::string> connectionAnswers;
    int connectionDialogs = 0;

    // Modal dialogs: scripts per template id, run in order once the dialog is shown.
    // A dialog without a script runs normally (it must end itself).
    std::map<int, std::deque<std::function<void(CDialog&)>>> dialogScripts;
    std::vector<int> dialogsShown;                      // template ids
    std::vector<std::pair<int, INT_PTR>> dialogResults; // template id, result

    // Thread-safe snapshots for tests that read from other threads.
    std::vector<MessageBoxCall> MessageBoxesSnapshot() const;

    std::optional<int> AnswerMessageBox(const MessageBoxCall& call) override;
    int AnswerDelayMs() const override { return answerDelayMs; }
    bool HoldWorkerAnswer(std::function<void()>& deliver) override;
    std::optional<bool> AnswerFontDialog(LOGFONTA& inOut) override;
    std::optional<std::string> AnswerConnectionDialog() override;
    void DialogShown(CDialog& dialog) override;
    void DialogEnded(CDialog& dialog, INT_PTR result) override;

    mutable std::mutex mutex;

private:
    std::vector<std::function<void()>> m_heldAnswers;
};
