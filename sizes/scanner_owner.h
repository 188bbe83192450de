#pragma once
// What a scanner needs of the window whose tree it fills; the main window is one.
#include "framework/thread.h"

class CScannerOwner {
public:
    virtual ~CScannerOwner() = default;

    // Serialises emptying a scanner slot with the wait dialog's stop requests.
    CCriticalSection m_slotLock;

    // The image-list index of the picture of a directory item whose scan has not finished.
    virtual int PendingImage() const = 0;
    // The image-list index of the gauge of a directory that takes percent of its drive.
    virtual int GaugeImage(double percent) const = 0;
};
