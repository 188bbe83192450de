// The three dialogs as the user sees them: controls where the templates put them, and
// (with TARNWELL_SCREENSHOT_DIR set) pictures of them to look at.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <cstdlib>
#include <string>

#include "dirsel/dir_select_dialog.h"
#include "dirsel/new_dir_dialog.h"
#include "ops/compress_menu_dialog.h"
#include "res/dialog_templates.h"
#include "tests/dirsel/dialog_driver.h"

namespace {

// Every control of the template sits at its converted dialog-unit rectangle.
void ExpectTemplateLayout(CDialog& d, const std::string& shotName)
{
    const res::DialogTemplate* t = res::FindDialogTemplate(d.GetTemplateId());
    ASSERT_TRUE(t);
    RECT client;
    d.GetClientRect(&client);
    RECT size = d.MapDialogRect(RECT{0, 0, t->cx, t->cy});
    EXPECT_EQ(client.Width(), size.Width());
    EXPECT_EQ(client.Height(), size.Height());
    for (const res::ControlTemplate& c : t->controls) {
        if (c.id == res::IDC_STATIC)
            continue;
        CWnd* control = d.GetDlgItem(c.id);
        ASSERT_TRUE(control) << c.id;
        QWidget* w = control->Widget();
        RECT expected = d.MapDialogRect(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy});
        EXPECT_EQ(w->x(), expected.left) << c.id;
        EXPECT_EQ(w->y(), expected.top) << c.id;
        EXPECT_EQ(w->width(), expected.Width()) << c.id;
        EXPECT_EQ(w->height(), expected.Height()) << c.id;
    }
    // A modal frame has no sizing border: a fixed size, no minimise or maximise box.
    QWidget* window = d.Widget();
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    // A screen reader announces the window by its caption as it is now.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), window->windowTitle());
    if (const char* dir = std::getenv("TARNWELL_SCREENSHOT_DIR")) {
        QPixmap shot = d.Widget()->grab();
        EXPECT_TRUE(shot.save(QString::fromUtf8(dir) + "/" + QString::fromStdString(shotName) + ".png"));
    }
}

TEST(DialogLookTest, ChooserEditorAndNewDirectoryFollowTheirTemplates)
{
    ScriptedSeam seam;
    CDirSelectDialog chooser("保存先のディレクトリ", "C:\\", nullptr);
    dialog_test::Script<CDirSelectDialog>(seam, res::IDD_DIRSELECT, [](CDirSelectDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "保存先のディレクトリ");
        ExpectTemplateLayout(d, "dir_select");
        // The program can still size what the user cannot.
        RECT before, after;
        d.GetClientRect(&before);
        d.SetWindowPos(nullptr, 0, 0, before.Width() + 40, before.Height() + 30, SWP_NOMOVE | SWP_NOZORDER);
        d.GetClientRect(&after);
        EXPECT_GT(after.Width(), before.Width());
        EXPECT_GT(after.Height(), before.Height());
        return IDCANCEL;
    });
    chooser.DoModal();

    CNewDirDialog newDir(nullptr);
    dialog_test::Script<CNewDirDialog>(seam, res::IDD_NEWDIR, [](CNewDirDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "ﾃﾞｨﾚｸﾄﾘの作成");
        ExpectTemplateLayout(d, "new_dir");
        return IDCANCEL;
    });
    newDir.DoModal();

    CCompressItem* items[30] = {};
    items[0] = new CCompressItem("圧縮>>カレント", ".", CCompressItem::kNoCompress);
    items[1] = new CCompressItem("圧縮>>A:\\[FD]", "A:\\", CCompressItem::kNoCompress);
    CCompressMenuDialog editor(items, 30, nullptr);
    dialog_test::Script<CCompressMenuDialog>(seam, res::IDD_COMPRESSMENU, [](CCompressMenuDialog& d) {
        EXPECT_EQ(d.GetWindowText(), "圧縮ﾒﾆｭｰの編集");
        ExpectTemplateLayout(d, "compress_menu");
        return IDCANCEL;
    });
    editor.DoModal();
    for (CCompressItem* item : items)
        delete item;
}

}  // namespace
