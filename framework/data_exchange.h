// The DDX_ functions: each exchanges one member with one control of the dialog, in the
// direction its CDataExchange says.
#pragma once

#include <string>

#include "framework/dialog.h"

void DDX_Text(CDataExchange* pDX, int controlId, std::string& value);
void DDX_Check(CDataExchange* pDX, int controlId, int& value);   // 0 / 1
// Binds a CTreeCtrl or CListBox (or any CWnd) to the control; does nothing once bound.
void DDX_Control(CDataExchange* pDX, int controlId, CWnd& control);
