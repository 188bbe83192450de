// Where a new window goes over the window that owns it (framework-internal, UI thread).
#pragma once

class QWidget;

namespace framework {

// Places window so that its frame is centred over owner's frame (over the screen when the
// owner is hidden or minimised, or there is none), kept on that screen. Until the window
// manager has framed window its frame is estimated from owner's; once it has, the window is
// centred again with its own frame, unless it was moved in between.
void CentreOverOwner(QWidget* window, QWidget* owner);

} // namespace framework
