// CDialog's window and controls, built from its template.
#include "framework/dialog_internal.h"
#include "framework/dialog_widget.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <map>

#include "framework/app.h"
#include "framework/help_key.h"
#include "framework/font_qt.h"
#include "framework/text_qt.h"
#include "framework/tree_view_widget.h"
#include "framework/window_placement.h"
#include "platform/codepage.h"

namespace {

// Works in double, so the product cannot overflow an int, and rounds halves away from zero:
// MulDiv(5, 6, 4) is 7.5 and gives 8, MulDiv(-5, 6, 4) gives -8. The denominator must not be zero;
// the callers here pass 4, 8 or 72.
int MulDiv(int value, int numerator, int denominator)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * numerator / denominator));
}

// Vertical logical dots per inch of the primary screen, at least 1. Falls back to 96 while there
// is no GUI application object or no screen.
int ScreenDpi()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        if (QScreen* screen = app->primaryScreen())
            return std::max(1, static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
    return 96;
}

// A static inside the function is built on first use, so a template can be registered even while
// other files' globals are still being initialised.
std::map<int, res::DialogTemplate>& RegisteredTemplates()
{
    static std::map<int, res::DialogTemplate> templates;
    return templates;
}

// A registered template hides the built-in one of the same id. The pointer stays valid when other
// ids are registered later, since map nodes do not move.
const res::DialogTemplate* FindTemplate(int id)
{
    auto found = RegisteredTemplates().find(id);
    if (found != RegisteredTemplates().end())
        return &found->second;
    return res::FindDialogTemplate(id);
}

} // namespace

void RegisterDialogTemplate(const res::DialogTemplate& dialogTemplate)
{
    // Stores a copy; registering an id again replaces the earlier template.
    RegisteredTemplates()[dialogTemplate.id] = dialogTemplate;
}

// Four horizontal units make one base width and eight vertical units one base height. Each edge is
// rounded on its own, so controls that share an edge in the template still meet in pixels, while
// equal widths can differ by a pixel: with a base width of 7, units 1 to 3 become 2 to 5 (width
// 3), but 0 to 2 become 0 to 4.
RECT CDialog::MapDialogRect(const RECT& du) const
{
    int bx = m_controls->baseX, by = m_controls->baseY;
    // Zero means the template font has not been measured yet; 8 by 16 stands in until then.
    if (bx == 0 || by == 0) {
        bx = 8;
        by = 16;
    }
    return RECT{MulDiv(du.left, bx, 4), MulDiv(du.top, by, 8), MulDiv(du.right, bx, 4),
                MulDiv(du.bottom, by, 8)};
}

namespace {

Qt::WindowFlags FlagsFor(const res::DialogTemplate& tpl)
{
    Qt::WindowFlags flags = (tpl.exStyle & res::WS_EX_APPWINDOW) ? Qt::Window : Qt::Dialog;
    // WS_CAPTION is two bits, border and dialog frame, so both must be set to count as a title
    // bar. Without one the remaining style bits are not looked at.
    if ((tpl.style & res::WS_CAPTION) != res::WS_CAPTION) {
        flags |= Qt::FramelessWindowHint;
        return flags;
    }
    // CustomizeWindowHint drops the toolkit's default decorations, so the window gets just the
    // buttons its style bits ask for below.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // This hint concerns the look of the frame; PlaceDialog is what fixes the size.
    if (!(tpl.style & res::WS_THICKFRAME))
        flags |= Qt::MSWindowsFixedSizeDialogHint;
    if (tpl.style & res::WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tpl.style & res::WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (tpl.style & res::WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// Pixels for 4 horizontal and 8 vertical dialog units. Both are at least 1, so a measured base is
// never taken for the unmeasured zero in MapDialogRect.
struct BaseUnits {
    int x;
    int y;
};

// Dialog units follow the template font, as the dialog manager measures them.
BaseUnits ApplyTemplateFont(QWidget* widget, const res::DialogTemplate& tpl)
{
    QFont font = widget->font();
    // A template without a face or a size keeps the widget's own font, and the units are measured
    // from that.
    if (!tpl.fontFace.empty() && tpl.pointSize > 0) {
        LOGFONTA lf{};
        // Negative, so it is the character height and not the cell height: 9 points at 96 dpi give
        // -12.
        lf.lfHeight = -MulDiv(tpl.pointSize, ScreenDpi(), 72);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        // The template's face name is UTF-8, while LOGFONTA holds it in the system code page.
        SetFaceName(lf, platform::FromUtf8(tpl.fontFace));
        font = framework::ToQFont(lf);
        widget->setFont(font);
    }
    QFontMetrics metrics(font);
    int alphabet = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Average width of the 52 letters, rounded: an alphabet 390 pixels wide gives 390 / 26 = 15,
    // then (15 + 1) / 2 = 8.
    return BaseUnits{std::max(1, (alphabet / 26 + 1) / 2), std::max(1, metrics.height())};
}

// Sizes the window to the template and places it: a main window at the template's
// position, any other dialog centred over its owner.
void PlaceDialog(CDialog& dialog, DialogWidget* widget, QWidget* parentWidget,
                 const res::DialogTemplate& tpl)
{
    RECT client = dialog.MapDialogRect(RECT{tpl.x, tpl.y, tpl.x + tpl.cx, tpl.y + tpl.cy});
    // Without a sizing border the user cannot size the window (a modal frame is fixed).
    if (tpl.style & res::WS_THICKFRAME)
        widget->resize(client.Width(), client.Height());
    else
        widget->SetFixedFrame(QSize(client.Width(), client.Height()));
    CWinApp* app = AfxGetApp();
    // A dialog also counts as the main window when the application's m_pMainWnd already points at
    // it, so that has to be set before the window is created.
    bool mainWindow = (tpl.exStyle & res::WS_EX_APPWINDOW) || (app && app->m_pMainWnd == &dialog);
    if (mainWindow) {
        QPoint origin = parentWidget ? parentWidget->geometry().topLeft() : QPoint(0, 0);
        widget->move(origin + QPoint(client.left, client.top));
    } else {
        // Without a parent the dialog is centred over the main window, provided that one has a
        // widget.
        QWidget* over = parentWidget;
        if (!over && app && app->m_pMainWnd && app->m_pMainWnd != &dialog && app->m_pMainWnd->Widget())
            over = app->m_pMainWnd->Widget()->window();
        framework::CentreOverOwner(widget, over);
    }
}

QWidget* CreatePushButton(CDialog& dialog, QWidget* widget, const res::ControlTemplate& ct,
                          const QString& text)
{
    auto* button = new QPushButton(text, widget);
    button->setAutoDefault(true);
    // The low four bits of the style hold the button type; the mask keeps other style flags out of
    // the comparison.
    if (ct.cls == res::ControlClass::DefPushButton || (ct.style & 0x0F) == res::BS_DEFPUSHBUTTON)
        button->setDefault(true);
    int id = ct.id;
    // The id is captured by value, and the window is the connection's context, so the connection
    // goes when the window does. The dialog is captured by reference and must live as long as its
    // window.
    QObject::connect(button, &QPushButton::clicked, widget,
                     [&dialog, id] { dialog.DispatchControlEvent(id, ControlEvent::Clicked); });
    return button;
}

QWidget* CreateCheckBox(CDialog& dialog, QWidget* widget, const res::ControlTemplate& ct,
                        const QString& text)
{
    auto* box = new QCheckBox(text, widget);
    int id = ct.id;
    // QCheckBox::clicked is not emitted by setChecked, so setting the box from code sends no
    // Clicked event.
    QObject::connect(box, &QCheckBox::clicked, widget,
                     [&dialog, id] { dialog.DispatchControlEvent(id, ControlEvent::Clicked); });
    return box;
}

// label: the text of the static control before it, which names it.
QWidget* CreateEdit(CDialog& dialog, QWidget* widget, const res::ControlTemplate& ct,
                    const QString& label)
{
    auto* edit = new QLineEdit(widget);
    int id = ct.id;
    // Unlike a check box's clicked, textChanged is also emitted when code sets the text, so the
    // dialog gets EditChange for its own changes too.
    QObject::connect(edit, &QLineEdit::textChanged, widget,
                     [&dialog, id] { dialog.DispatchControlEvent(id, ControlEvent::EditChange); });
    edit->setAccessibleName(label);
    return edit;
}

QWidget* CreateStatic(QWidget* widget, const QString& text)
{
    return new QLabel(text, widget);
}

QWidget* CreateListBox(QWidget* widget, const QString& label)
{
    auto* list = new QListWidget(widget);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setAccessibleName(label);
    return list;
}

QWidget* CreateTreeView(QWidget* widget, const res::ControlTemplate& ct, const QString& label)
{
    auto* tree = framework::CreateTreeViewWidget(widget, ct.style);
    tree->setAccessibleName(label);
    return tree;
}

} // namespace

// Does nothing when the template is unknown or the window already exists. Otherwise it makes the
// window, measures the font, places the window, then builds the controls in template order, which
// is also their Tab order, and enters them in m_controls->byId.
void CDialog::CreateFromTemplate()
{
    const res::DialogTemplate* tpl = FindTemplate(m_templateId);
    if (!tpl || m_widget)
        return;
    framework::InstallFontSubstitutions();
    InstallHelpKey();
    QWidget* parentWidget = GetParent() ? GetParent()->Widget() : nullptr;
    // The owner is the top-level window, even if the parent object stands for a widget inside one.
    if (parentWidget)
        parentWidget = parentWidget->window();
    auto* widget = new DialogWidget(this, parentWidget, FlagsFor(*tpl));
    m_widget = widget;
    // Closing must not delete the widget: DialogWidget ignores the close event and leaves the
    // decision to the dialog.
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    // Template texts are source literals, UTF-8 whatever the code page; once on the widgets,
    // GetWindowText and DDX hand them out in the active code page like any other text.
    const QString caption = QString::fromUtf8(tpl->caption.data(), qsizetype(tpl->caption.size()));
    widget->setWindowTitle(caption);
    widget->setAccessibleName(caption);
    if (tpl->exStyle & res::WS_EX_TRANSPARENT)
        widget->setAttribute(Qt::WA_TransparentForMouseEvents);

    // The base units must be stored before PlaceDialog and the loop below, which both convert
    // through MapDialogRect and would otherwise get its 8 by 16 fallback.
    BaseUnits base = ApplyTemplateFont(widget, *tpl);
    m_controls->baseX = base.x;
    m_controls->baseY = base.y;
    PlaceDialog(*this, widget, parentWidget, *tpl);

    QString lastLabel;
    for (const res::ControlTemplate& ct : tpl->controls) {
        QWidget* control = nullptr;
        QString text = QString::fromUtf8(ct.text.data(), qsizetype(ct.text.size()));
        switch (ct.cls) {
        case res::ControlClass::PushButton:
        case res::ControlClass::DefPushButton:
            control = CreatePushButton(*this, widget, ct, text);
            break;
        case res::ControlClass::CheckBox:
            control = CreateCheckBox(*this, widget, ct, text);
            break;
        case res::ControlClass::Edit:
            control = CreateEdit(*this, widget, ct, lastLabel);
            break;
        case res::ControlClass::Static:
            control = CreateStatic(widget, text);
            break;
        case res::ControlClass::ListBox:
            control = CreateListBox(widget, lastLabel);
            break;
        case res::ControlClass::TreeView:
            control = CreateTreeView(widget, ct, lastLabel);
            break;
        }
        // A label names only the control right after it, as a screen reader finds it.
        lastLabel = ct.cls == res::ControlClass::Static ? text : QString();
        // A control class the switch does not handle is skipped, though it has already ended the
        // reach of the label before it.
        if (!control)
            continue;
        // The control's own text takes precedence over the preceding label as its accessible name.
        if (!text.isEmpty())
            control->setAccessibleName(text);
        RECT r = MapDialogRect(RECT{ct.x, ct.y, ct.x + ct.cx, ct.y + ct.cy});
        control->setGeometry(r.left, r.top, r.Width(), r.Height());
        if (ct.style & res::WS_DISABLED)
            control->setEnabled(false);
        // A static never takes the focus; another control without WS_TABSTOP can be clicked into,
        // but Tab passes it by.
        if (ct.cls == res::ControlClass::Static)
            control->setFocusPolicy(Qt::NoFocus);
        else if (!(ct.style & res::WS_TABSTOP))
            control->setFocusPolicy(Qt::ClickFocus);
        control->setProperty("tarnwellControlId", ct.id);
        // IDC_STATIC is shared by controls that nobody looks up, so it cannot serve as a key. If
        // any other id is repeated, the later control takes over the entry.
        if (ct.id != res::IDC_STATIC) {
            Controls::Control& entry = m_controls->byId[ct.id];
            entry.widget = control;
            entry.cls = ct.cls;
            entry.own = std::make_unique<CWnd>();
            entry.own->AttachWidget(control, ct.id, this);
        }
    }
    AttachWidget(widget, 0, GetParent());
    // An icon set before the window existed was kept in m_controls and is applied now.
    if (m_controls->bigIcon)
        widget->setWindowIcon(QIcon(QPixmap(m_controls->bigIcon)));
}
