// The new-directory dialog returns the name exactly as typed and touches nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "dirsel/new_dir_dialog.h"
#include "res/dialog_templates.h"
#include "tests/dirsel/dialog_driver.h"

namespace {

// Each test scripts the user's part on a ScriptedSeam before it calls DoModal, because the
// callback runs inside that modal call, on the live dialog. The callback works the controls as a
// user would, and what DoModal returns and m_name holds is compared afterwards.
TEST(NewDirDialogTest, OpensEmptyWithTheFocusInTheNameBox)
{
    ScriptedSeam seam;
    CNewDirDialog dialog(nullptr);
    dialog_test::Script<CNewDirDialog>(seam, res::IDD_NEWDIR, [](CNewDirDialog& d) {
        CWnd* edit = d.GetDlgItem(CNewDirDialog::kNameEdit);
        EXPECT_EQ(edit->GetWindowText(), "");
        EXPECT_EQ(d.Widget()->focusWidget(), edit->Widget());
        EXPECT_EQ(d.GetWindowText(), "ﾃﾞｨﾚｸﾄﾘの作成");
        return IDCANCEL;
    });
    dialog.DoModal();
}

TEST(NewDirDialogTest, OkReturnsTheNameAsTypedCancelTakesNothing)
{
    // An empty name is accepted by OK, and blanks and a trailing dot are kept. On Cancel m_name
    // stays empty although "typed" stood in the box.
    struct Case { const char* typed; int button; INT_PTR result; const char* name; } cases[] = {
        {"", IDOK, IDOK, ""},
        {"  spaced name. ", IDOK, IDOK, "  spaced name. "},
        {"新しいﾌｫﾙﾀﾞ", IDOK, IDOK, "新しいﾌｫﾙﾀﾞ"},
        {"typed", IDCANCEL, IDCANCEL, ""},
    };
    for (const auto& k : cases) {
        ScriptedSeam seam;
        CNewDirDialog dialog(nullptr);
        dialog_test::Script<CNewDirDialog>(seam, res::IDD_NEWDIR, [&](CNewDirDialog& d) {
            d.GetDlgItem(CNewDirDialog::kNameEdit)->SetWindowText(k.typed);
            // This click alone decides the result, since the script then returns 0.
            d.GetDlgItem(k.button)->Click();
            return 0;
        });
        EXPECT_EQ(dialog.DoModal(), k.result) << k.typed;
        EXPECT_EQ(dialog.m_name, k.name) << k.typed;
    }
}

}  // namespace
