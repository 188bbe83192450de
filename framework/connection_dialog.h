// WNetConnectionDialog: connect a network share (or any directory) to a drive letter.
#pragma once

#include "framework/win_types.h"

class CWnd;

constexpr DWORD RESOURCETYPE_DISK = 1;
constexpr DWORD NO_ERROR = 0;

// Shows a small dialog listing the mounted network filesystems that have no letter yet, a
// line for any directory and a browse button; OK connects the choice to the lowest free
// letter (platform::ConnectDrive). Returns 0 when a drive was connected, non-zero on
// cancel or failure. Goes through the UI seam. UI thread, or any thread (it waits).
DWORD WNetConnectionDialog(CWnd* owner, DWORD resourceType);
