/*
 * Keeps the label and sort settings in three independent atomics, so a reader on another thread
 * gets an old or a new value whole, never a mix. Relaxed order promises nothing between two
 * settings: one change may be seen before another.
 */
#include "sizes/view_settings.h"

#include <atomic>

#include "sizes/sort_order.h"

namespace {
std::atomic<DisplayMode> g_displayMode{DisplayMode::Megabytes};
std::atomic<int> g_rootFormat{0};
std::atomic<SortOrder> g_sortOrder{&CompareByName};
}  // namespace

DisplayMode GetDisplayMode() { return g_displayMode.load(std::memory_order_relaxed); }
void SetDisplayMode(DisplayMode mode) { g_displayMode.store(mode, std::memory_order_relaxed); }
int GetRootFormat() { return g_rootFormat.load(std::memory_order_relaxed); }
void SetRootFormat(int format) { g_rootFormat.store(format, std::memory_order_relaxed); }
SortOrder GetSortOrder() { return g_sortOrder.load(std::memory_order_relaxed); }
void SetSortOrder(SortOrder order) { g_sortOrder.store(order, std::memory_order_relaxed); }
