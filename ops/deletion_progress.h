#pragma once
// What a long deletion on the UI thread shows: the window stays painted, takes no command
// while the run goes on, and its caption counts the entries removed.
#include <cstdint>
#include <string>

class CWnd;

class CDeletionProgress {
public:
    explicit CDeletionProgress(CWnd* window);
    ~CDeletionProgress();
    CDeletionProgress(const CDeletionProgress&) = delete;
    CDeletionProgress& operator=(const CDeletionProgress&) = delete;

    // UI thread, now and then during the run: shows the count and lets the UI thread paint
    // and serve the scanners' calls.
    void Update(uint64_t removed);

    static std::string CaptionFor(const std::string& caption, uint64_t removed);

private:
    CWnd* m_window;
    bool m_shown = false;
    bool m_wasDisabled = false;
    std::string m_caption;
};
