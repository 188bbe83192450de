#pragma once
// What a scanner needs of the window whose tree it fills; the main window is one.
#include "framework/thread.h"

class CScannerOwner {
public:
    // Serialises emptying a scanner slot with the wait dialog's stop requests.
    CCriticalSection m_slotLock;
    // The image-list indices of the pictures the scanner gives its items: a directory not yet
    // scanned, and the gauge of each tenth of the drive.
    int m_pendingImage = 0;
    int m_gaugeImage[11] = {};
};
