// The Qt window behind a CDialog (framework-internal).
#pragma once

#include <QDialog>
#include <QPainter>

#include "framework/win_types.h"

class CDialog;

class DialogWidget : public QDialog {
public:
    DialogWidget(CDialog* owner, QWidget* parent, Qt::WindowFlags flags);

    // Sends OnSize / OnMove for the current geometry if it differs from the last sent.
    void ReportGeometry();
    QPainter* ActivePainter() const { return m_painter; }
    CDialog* Owner() const { return m_owner; }
    void ForgetOwner() { m_owner = nullptr; }

protected:
    void reject() override;
    void accept() override {}
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CDialog* m_owner;
    QPainter* m_painter = nullptr;
    bool m_reported = false;
    UINT m_lastType = 0;
    QSize m_lastSize;
    QPoint m_lastPos;
    bool m_movedOnce = false;
};
