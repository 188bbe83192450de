// The main window's layout and font: the tree fills the window, the seven buttons stand in one
// column at the bottom of the right edge, sized by the chosen font; moves and sizes are
// recorded in the settings file.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <type_traits>

#include "framework/app.h"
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

// The integer fields of the stored font, each under its field's name, in the order they are
// saved and read; the face name follows them.
struct FontField {
    const char* key;
    int (*get)(const LOGFONTA&);
    void (*set)(LOGFONTA&, int);
};

template <auto Member>
constexpr FontField Field(const char* key)
{
    using Value = std::remove_reference_t<decltype(LOGFONTA{}.*Member)>;
    // The byte fields are stored as their unsigned values.
    return {key, [](const LOGFONTA& lf) { return int(lf.*Member); },
            [](LOGFONTA& lf, int v) { lf.*Member = static_cast<Value>(v); }};
}

constexpr FontField kFontFields[] = {
    Field<&LOGFONTA::lfHeight>("lfHeight"),  // first: it tells whether a font is stored at all
    Field<&LOGFONTA::lfWidth>("lfWidth"),
    Field<&LOGFONTA::lfItalic>("lfItalic"),
    Field<&LOGFONTA::lfEscapement>("lfEscapement"),
    Field<&LOGFONTA::lfOrientation>("lfOrientation"),
    Field<&LOGFONTA::lfWeight>("lfWeight"),
    Field<&LOGFONTA::lfUnderline>("lfUnderline"),
    Field<&LOGFONTA::lfStrikeOut>("lfStrikeOut"),
    Field<&LOGFONTA::lfCharSet>("lfCharSet"),
    Field<&LOGFONTA::lfOutPrecision>("lfOutPrecision"),
    Field<&LOGFONTA::lfClipPrecision>("lfClipPrecision"),
    Field<&LOGFONTA::lfQuality>("lfQuality"),
    Field<&LOGFONTA::lfPitchAndFamily>("lfPitchAndFamily"),
};
constexpr const char* kFontSection = "Font";
constexpr const char* kFaceNameKey = "lfFaceName";
// A stored height of this value means no font is stored.
constexpr int kNoStoredFont = 10000;
// What a field missing from a stored font reads as.
constexpr int kMissingField = 10;
constexpr const char* kMissingFaceName = "abcde";

}  // namespace

void CMainDialog::SaveTreeFont(const LOGFONTA& font)
{
    CWinApp& app = *AfxGetApp();
    for (const FontField& field : kFontFields)
        app.WriteProfileInt(kFontSection, field.key, field.get(font));
    app.WriteProfileString(kFontSection, kFaceNameKey, GetFaceName(font));
}

bool CMainDialog::LoadTreeFont(LOGFONTA& font)
{
    CWinApp& app = *AfxGetApp();
    const FontField& height = kFontFields[0];
    const int storedHeight = app.GetProfileInt(kFontSection, height.key, kNoStoredFont);
    if (storedHeight == kNoStoredFont)
        return false;
    font = LOGFONTA{};
    height.set(font, storedHeight);
    for (const FontField& field : std::span(kFontFields).subspan(1))
        field.set(font, app.GetProfileInt(kFontSection, field.key, kMissingField));
    SetFaceName(font, app.GetProfileString(kFontSection, kFaceNameKey, kMissingFaceName));
    return true;
}

void CMainDialog::ApplyFont(const LOGFONTA& font)
{
    m_controlFont = std::make_unique<CFont>();
    m_controlFont->CreateFontIndirect(&font);

    for (int id : kFontOrder) {
        if (CWnd* control = GetDlgItem(id))
            control->SetFont(m_controlFont.get(), TRUE);
    }

    // The button size follows the font height; 64-bit, since abs(INT_MIN) does not fit an int.
    int64_t h = std::min<int64_t>(std::llabs(static_cast<int64_t>(font.lfHeight)), kMaxFontHeight);
    m_buttonWidth = static_cast<int>(5 * h + 25);
    m_buttonHeight = static_cast<int>(h * 3 / 2);

    // One pixel smaller and back, each change bringing a WM_SIZE, so the controls are laid
    // out for the unchanged outer size.
    RECT outer;
    GetWindowRect(&outer);
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER;
    SetWindowPos(nullptr, 0, 0, outer.Width() - 1, outer.Height() - 1, flags);
    SetWindowPos(nullptr, 0, 0, outer.Width(), outer.Height(), flags);
}

void CMainDialog::LayoutControls(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);

    // Nothing to lay out when minimised; the first WM_SIZE comes before the controls exist.
    if (type == SIZE_MINIMIZED)
        return;
    if (!m_tree.IsWindow())
        return;

    // Until a font is applied, the buttons keep the 削除 button's template size.
    if (m_buttonWidth == 0) {
        if (CWnd* deleteButton = GetDlgItem(IDC_DELETE)) {
            RECT client;
            deleteButton->GetClientRect(&client);
            m_buttonWidth = client.Width();
            m_buttonHeight = client.Height();
        }
    }

    // The tree fills the window left of the button column.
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

    m_tree.Invalidate(TRUE);
    for (int id : kColumn) {
        if (CWnd* button = GetDlgItem(id))
            button->Invalidate(TRUE);
    }

    // The new outer size is recorded once the window is set up; the framework's own correction
    // for a frame made later is not the user's sizing.
    if (m_initializing.load() == 0 && !IsCorrectingFrame()) {
        RECT outer;
        GetWindowRect(&outer);
        CWinApp& app = *AfxGetApp();
        app.WriteProfileInt("WindowPos", "cx", outer.Width());
        app.WriteProfileInt("WindowPos", "cy", outer.Height());
    }
}

void CMainDialog::OnMove(int x, int y)
{
    CDialog::OnMove(x, y);

    // Only a user's move of the set-up, visible window is recorded.
    if (!m_tree.IsWindow() || m_initializing.load() != 0 || IsIconic() || IsCorrectingFrame())
        return;
    RECT outer;
    GetWindowRect(&outer);
    CWinApp& app = *AfxGetApp();
    // The window manager's placement of the window at start, and its moves of a window it
    // frames, report a move of the inner rectangle while the outer one stays where the
    // settings put it: only a real change of the outer position is recorded.
    if (outer.left == app.GetProfileInt("WindowPos", "x", 100) &&
        outer.top == app.GetProfileInt("WindowPos", "y", 100))
        return;
    app.WriteProfileInt("WindowPos", "x", outer.left);
    app.WriteProfileInt("WindowPos", "y", outer.top);
}
