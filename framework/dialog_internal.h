// What the dialog's files share of it: what it keeps of its window (the controls its template
// built, its timers, icons and dialog base units) and the state of its modal run.
#pragma once

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

#include "framework/dialog.h"
#include "res/dialog_templates.h"

class QEventLoop;
class QTimer;

struct CDialog::Controls {
    struct Control {
        QPointer<QWidget> widget;
        res::ControlClass cls{};
        std::unique_ptr<CWnd> own;   // the dialog's own window object for the control
        CWnd* bound = nullptr;       // a member bound by DDX_Control
    };
    std::map<int, Control> byId;
    std::map<UINT_PTR, QTimer*> timers;
    int baseX = 0;   // dialog base units of the template font
    int baseY = 0;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    QEventLoop* loop = nullptr;
    bool ended = false;
};
