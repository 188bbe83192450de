#pragma once
// Test seams of the popup menus.
#include <functional>

#include "framework/menu.h"

// Called on the UI thread instead of showing a popup; answers the id to choose
// (0 = dismissed). Pass nullptr to show real menus again.
void SetPopupMenuHookForTest(std::function<UINT(const CMenu& menu, int x, int y)> hook);
