#pragma once
// The library's own windows, owned by the caller's window: a progress window with a cancel
// button once a run lasts more than half a second, and a message box for failures. The run
// itself stays on the caller's thread; the windows live on the owner's (GUI) thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "archiver/core/archive_progress.h"

class QDialog;
class QLabel;
class QProgressBar;

class WindowedProgress : public lha::ArchiveProgress {
public:
    explicit WindowedProgress(QWidget* owner);
    ~WindowedProgress() override;  // closes the progress window

    void OnStart(uint64_t totalBytes, std::size_t totalMembers) override;
    void OnMember(const std::string& display) override;
    void OnBytes(uint64_t doneBytes) override;
    bool IsCancelled() override;

    void Close();
    // Shows the failure in a message box owned by the window and waits until it is closed.
    void ShowFailure(const std::string& report);

private:
    template <class F>
    void OnGuiThread(F f, bool wait);
    void Update(bool force);

    QPointer<QWidget> m_owner;
    bool m_onGuiThread = false;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
    std::chrono::steady_clock::time_point m_start, m_lastUpdate;
    // Touched only on the GUI thread once created.
    QPointer<QDialog> m_dialog;
    QPointer<QLabel> m_label;
    QPointer<QProgressBar> m_bar;
    bool m_shown = false;
    std::string m_current;
    uint64_t m_total = 0, m_done = 0;
};
