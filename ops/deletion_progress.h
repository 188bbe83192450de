#pragma once
// What a long deletion on the UI thread shows: a small modal window over the main window with
// the count of entries removed and the directory being emptied, while the main window stays
// painted and takes no command until the run ends.
#include <cstdint>
#include <string>

#include "framework/progress_window.h"

class CWnd;

class CDeletionProgress {
public:
    explicit CDeletionProgress(CWnd* window);

    // UI thread, now and then during the run. path: the directory being emptied.
    void Update(uint64_t removed, const std::string& path);

    // The run's failure messages, above the progress window while it is shown.
    int MessageBox(const std::string& text, unsigned type);

    static std::string StatusFor(uint64_t removed);

private:
    CProgressWindow m_window;
};
