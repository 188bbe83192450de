// The Qt window behind a CDialog (framework-internal); it reports to its DialogWindowOwner.
#pragma once

#include <QDialog>
#include <QMargins>
#include <QPainter>

#include <optional>

#include "framework/modal_focus.h"
#include "framework/win_types.h"

class DialogWindowOwner;

// Hidden while it holds the keys, it gives them to its owner.
class DialogWidget : public framework::PassesKeysOnClose<QDialog> {
public:
    DialogWidget(DialogWindowOwner* owner, QWidget* parent, Qt::WindowFlags flags);

    // Sends OnSize / OnMove for the current geometry if it differs from the last sent.
    void ReportGeometry();
    QPainter* ActivePainter() const { return m_painter; }
    void ForgetOwner() { m_owner = nullptr; }

    // SetWindowPos of this window: position and size are the outer (frame) rectangle's.
    // Until the window manager has framed the window its frame is not known; the outer
    // size asked for is kept and the inner size corrected once the frame is known.
    void SetOuterGeometry(std::optional<QPoint> framePos, std::optional<QSize> outerSize);
    // The outer rectangle; while the frame is not known, with the outer size asked for.
    QRect OuterGeometry();
    // True while the inner size is being corrected for a frame that became known.
    bool IsCorrectingFrame() const { return m_correcting; }
    // Applies the correction now if the frame has become known since the request.
    void CorrectForFrame();
    // A frame without a sizing border: the user cannot resize the window, only the program.
    void SetFixedFrame(const QSize& inner);

protected:
    void reject() override;
    void accept() override {}
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMargins FrameMargins() const;
    bool FrameKnown() const;
    void ApplyOuterSize(const QSize& outer, const QMargins& margins);

    DialogWindowOwner* m_owner;
    QPainter* m_painter = nullptr;
    bool m_reported = false;
    UINT m_lastType = 0;
    QSize m_lastSize;
    QPoint m_lastPos;
    bool m_movedOnce = false;
    // The outer size asked for while the frame was not known, and the margins it was
    // applied with.
    std::optional<QSize> m_requestedOuterSize;
    std::optional<QPoint> m_requestedFramePos;
    QMargins m_requestMargins;
    bool m_correcting = false;
    bool m_watchingExpose = false;
    bool m_fixedFrame = false;
    bool m_exposed = false;   // shown on the screen once: the frame is final
};
