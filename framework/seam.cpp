/*
 * Holds the process-wide seam pointer, swapped atomically; while it is null, callers get a default
 * UiSeam.
 */
#include "framework/seam.h"

#include <atomic>

namespace {

UiSeam& RealUi()
{
    static UiSeam real;
    return real;
}

std::atomic<UiSeam*> g_seam{nullptr};

} // namespace

void SetUiSeam(UiSeam* seam)
{
    g_seam = seam;
}

UiSeam& GetUiSeam()
{
    UiSeam* seam = g_seam.load();
    return seam ? *seam : RealUi();
}
