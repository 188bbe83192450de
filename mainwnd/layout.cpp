// The main window's layout and font: the tree fills the window, the seven buttons stand in one
// column at the bottom of the right edge, sized by the chosen font; moves and sizes are
// recorded in the settings file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "app/main_app.h"
#include "mainwnd/main_dialog.h"

namespace {

// The order in which the controls get a new font.
constexpr int kFontOrder[] = {IDC_TREE, IDC_DELETE, IDOK, IDC_OPTIONS, IDC_SORT, IDC_VIEW,
                              IDC_COMPRESS, IDC_HELPBUTTON};

// The button column from the top: row r stands r + 1 button steps above the bottom edge.
constexpr int kColumn[] = {IDC_SORT, IDC_VIEW, IDC_COMPRESS, IDC_OPTIONS, IDC_DELETE,
                           IDC_HELPBUTTON, IDOK};

// A stored height is read unchecked from the settings file; a million pixels is already far
// beyond any screen, and keeps the button arithmetic inside int.
constexpr int64_t kMaxFontHeight = 1000000;

int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

int NonNegative(int64_t v)
{
    return ClampToInt(std::max<int64_t>(v, 0));
}

}  // namespace

void CMainDialog::ApplyFont(const LOGFONTA& font)
{
    // 1
    m_controlFont = std::make_unique<CFont>();
    m_controlFont->CreateFontIndirect(&font);

    // 2
    for (int id : kFontOrder) {
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(m_controlFont.get(), TRUE);
    }

    // 3: 64-bit, since abs(INT_MIN) does not fit an int.
    int64_t h = std::min<int64_t>(std::llabs(static_cast<int64_t>(font.lfHeight)), kMaxFontHeight);
    m_buttonWidth = static_cast<int>(5 * h + 25);
    m_buttonHeight = static_cast<int>(h * 3 / 2);

    // 4: one pixel smaller and back, each change bringing a WM_SIZE, so the controls are laid
    // out for the unchanged outer size.
    RECT outer;
    GetWindowRect(&outer);
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER;
    SetWindowPos(nullptr, 0, 0, outer.Width() - 1, outer.Height() - 1, flags);
    SetWindowPos(nullptr, 0, 0, outer.Width(), outer.Height(), flags);
}

void CMainDialog::LayoutControls(UINT type, int cx, int cy)
{
    // 1
    CDialog::OnSize(type, cx, cy);

    // 2, 3: the first WM_SIZE comes before the controls exist.
    if (type == SIZE_MINIMIZED)
        return;
    if (!m_tree.IsWindow())
        return;

    // 4: until a font is applied, the buttons keep the 削除 button's template size.
    if (m_buttonWidth == 0) {
        if (CWnd* deleteButton = GetDlgItem(IDC_DELETE)) {
            RECT client;
            deleteButton->GetClientRect(&client);
            m_buttonWidth = client.Width();
            m_buttonHeight = client.Height();
        }
    }

    // 5
    const int64_t w = m_buttonWidth;
    const int64_t h = m_buttonHeight;
    const int64_t left = int64_t(cx) - w - 4;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    m_tree.SetWindowPos(nullptr, 4, 4, NonNegative(int64_t(cx) - w - 12), NonNegative(int64_t(cy) - 8),
                        flags);
    const int rows = static_cast<int>(std::size(kColumn));
    for (int r = 0; r < rows; ++r) {
        if (CWnd* button = GetDlgItem(kColumn[r])) {
            int64_t top = int64_t(cy) - int64_t(rows - r) * (h + 4);
            button->SetWindowPos(nullptr, ClampToInt(left), ClampToInt(top), NonNegative(w),
                                 NonNegative(h), flags);
        }
    }

    // 6
    m_tree.Invalidate(TRUE);
    for (int id : kColumn) {
        if (CWnd* button = GetDlgItem(id))
            button->Invalidate(TRUE);
    }

    // 7: the framework's own correction for a frame made later is not the user's sizing.
    if (m_initializing.load() == 0 && !IsCorrectingFrame()) {
        RECT outer;
        GetWindowRect(&outer);
        CMainApp& app = TheApp();
        app.WriteProfileInt("WindowPos", "cx", outer.Width());
        app.WriteProfileInt("WindowPos", "cy", outer.Height());
    }
}

void CMainDialog::OnMove(int x, int y)
{
    // 1
    CDialog::OnMove(x, y);

    // 2
    if (!m_tree.IsWindow() || m_initializing.load() != 0 || IsIconic() || IsCorrectingFrame())
        return;
    RECT outer;
    GetWindowRect(&outer);
    CMainApp& app = TheApp();
    // The window manager's placement of the window at start, and its moves of a window it
    // frames, report a move of the inner rectangle while the outer one stays where the
    // settings put it: only a real change of the outer position is recorded.
    if (outer.left == app.GetProfileInt("WindowPos", "x", 100) &&
        outer.top == app.GetProfileInt("WindowPos", "y", 100))
        return;
    app.WriteProfileInt("WindowPos", "x", outer.left);
    app.WriteProfileInt("WindowPos", "y", outer.top);
}
