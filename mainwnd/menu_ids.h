#pragma once
// Command ids of the main window's popup menus (multiples of 16: the command handling clears
// the low four bits before comparing).
#include "framework/win_types.h"

constexpr UINT ID_SORT_BY_SIZE = 528;   // 0x210
constexpr UINT ID_SORT_BY_NAME = 544;   // 0x220

constexpr UINT ID_VIEW_PERCENT = 1040;     // 0x410
constexpr UINT ID_VIEW_MEGABYTES = 1056;   // 0x420
constexpr UINT ID_VIEW_KILOBYTES = 1072;   // 0x430
constexpr UINT ID_ROOT_FORMAT_0 = 1104;    // 0x450
constexpr UINT ID_ROOT_FORMAT_1 = 1120;    // 0x460
constexpr UINT ID_ROOT_FORMAT_2 = 1136;    // 0x470
constexpr UINT kRootFormatIds[3] = {ID_ROOT_FORMAT_0, ID_ROOT_FORMAT_1, ID_ROOT_FORMAT_2};

constexpr UINT ID_OPTIONS_FONT = 1824;            // 0x720
constexpr UINT ID_OPTIONS_COMPRESS_MENU = 1840;   // 0x730
constexpr UINT ID_OPTIONS_NETWORK_DRIVE = 1872;   // 0x750

// The compress popup: slot k has id 4096 + 16 k.
constexpr UINT ID_COMPRESS_FIRST = 4096;
constexpr UINT ID_COMPRESS_LAST = 4560;
