// The UI seam of the tests and benchmarks: scripted answers, and a record of everything asked.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/seam.h"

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
