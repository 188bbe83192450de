// The tree control under the scanner's load, on a shown (offscreen) dialog:
//  - 10,000 children inserted as the scanner inserts subdirectories (sort the children, insert
//    after the previous child, then relabel it) against 10,000 plain appends;
//  - the same from a worker thread while the UI thread syncs the view, with the longest stall;
//  - deleting an item with 100,000 descendants on the UI thread, each reported as deleted;
//  - * of the numeric keypad on that item: all 100,001 items expanded, each notified.
//   bench_tree_bench [rounds]
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "framework/data_exchange.h"
#include "framework/dialog.h"
#include "framework/tree_ctrl.h"
#include "framework/ui_thread.h"
#include "res/dialog_templates.h"
#include "sizes/sort_order.h"

namespace {

constexpr int kTemplate = 9101;
constexpr int kTree = 1001;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void RegisterTemplate()
{
    res::DialogTemplate tpl;
    tpl.id = kTemplate;
    tpl.caption = "tree";
    tpl.style = res::WS_POPUP | res::WS_CAPTION | res::DS_SETFONT;
    tpl.exStyle = 0;
    tpl.x = 0;
    tpl.y = 0;
    tpl.cx = 220;
    tpl.cy = 200;
    tpl.fontFace = "ＭＳ Ｐゴシック";
    tpl.pointSize = 9;
    tpl.controls = {{kTree, res::ControlClass::TreeView, "", 0, 0, 220, 200,
                     res::WS_TABSTOP | res::TVS_HASBUTTONS | res::TVS_HASLINES | res::TVS_SHOWSELALWAYS}};
    RegisterDialogTemplate(tpl);
}

struct Record {
    std::string name;
};

// A node per item, freed where the main window frees its own: in TVN_DELETEITEM.
class TreeDialog : public CDialog {
public:
    TreeDialog() : CDialog(kTemplate, nullptr) {}
    CTreeCtrl m_tree;
    long deleted = 0;
    long expanding = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kTree, m_tree); }
    BOOL OnNotify(int controlId, NMTREEVIEWA& nm, LRESULT* result) override
    {
        if (nm.hdr.code == TVN_ITEMEXPANDING)
            ++expanding;
        if (nm.hdr.code == TVN_DELETEITEM) {
            delete reinterpret_cast<Record*>(nm.itemOld.lParam);
            ++deleted;
        }
        return CDialog::OnNotify(controlId, nm, result);
    }
};

int CompareByName(LPARAM a, LPARAM b, LPARAM)
{
    const std::string& x = reinterpret_cast<const Record*>(a)->name;
    const std::string& y = reinterpret_cast<const Record*>(b)->name;
    return x.compare(y);
}

// Listing order is hash order: names arrive in no particular order.
std::string NameOf(int i)
{
    unsigned h = static_cast<unsigned>(i) * 2654435761u;
    return "dir" + std::to_string(h % 1000003u) + "_" + std::to_string(i);
}

HTREEITEM Insert(CTreeCtrl& tree, HTREEITEM parent, HTREEITEM after, Record* record)
{
    TVINSERTSTRUCTA insert;
    insert.hParent = parent;
    insert.hInsertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN | TVIF_PARAM;
    insert.item.pszText = record->name;
    insert.item.cChildren = 1;
    insert.item.lParam = reinterpret_cast<LPARAM>(record);
    return tree.InsertItem(&insert);
}

// The scanner's way: sort before each insertion, insert after the previous child, label the
// child when its own scan ends, sort once more at the end.
void ScannerInsert(CTreeCtrl& tree, HTREEITEM parent, int n)
{
    HTREEITEM previous = TVI_LAST;
    for (int i = 0; i < n; ++i) {
        TVSORTCB sort{parent, CompareByName, 0};
        tree.SortChildrenCB(&sort);
        HTREEITEM child = Insert(tree, parent, previous, new Record{NameOf(i)});
        TVITEMA update;
        update.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN;
        update.hItem = child;
        update.pszText = NameOf(i) + "  4K";
        update.iImage = update.iSelectedImage = 1;
        tree.SetItem(&update);
        previous = child;
    }
    TVSORTCB sort{parent, CompareByName, 0};
    tree.SortChildrenCB(&sort);
}

void PlainAppend(CTreeCtrl& tree, HTREEITEM parent, int n)
{
    for (int i = 0; i < n; ++i)
        Insert(tree, parent, TVI_LAST, new Record{NameOf(i)});
}

// Runs fill on a worker while the UI thread keeps its event loop (and the view's syncs)
// going; returns the total time and the longest single pass of the loop.
std::pair<double, double> OnWorker(TreeDialog& dlg, HTREEITEM parent, void (*fill)(CTreeCtrl&, HTREEITEM, int),
                                   int n)
{
    std::atomic<bool> done{false};
    double start = Now();
    std::thread worker([&] {
        fill(dlg.m_tree, parent, n);
        done = true;
    });
    double stall = 0;
    while (!done) {
        double t = Now();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        stall = std::max(stall, Now() - t);
    }
    worker.join();
    double t = Now();
    dlg.m_tree.SyncView();
    stall = std::max(stall, Now() - t);
    return {Now() - start, stall};
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    RegisterTemplate();
    TreeDialog dlg;
    if (!dlg.Create()) {
        std::fprintf(stderr, "no dialog\n");
        return 1;
    }
    CTreeCtrl& tree = dlg.m_tree;
    constexpr int kChildren = 10000;

    std::vector<double> sorted, plain, sortedWorker, plainWorker, sortedStall, plainStall;
    for (int r = 0; r < rounds; ++r) {
        for (int variant = 0; variant < 2; ++variant) {
            HTREEITEM parent = Insert(tree, TVI_ROOT, TVI_LAST, new Record{"C:"});
            tree.Expand(parent, TVE_EXPAND);
            double t = Now();
            if (variant == 0)
                ScannerInsert(tree, parent, kChildren);
            else
                PlainAppend(tree, parent, kChildren);
            tree.SyncView();
            (variant == 0 ? sorted : plain).push_back(Now() - t);
            tree.DeleteItem(parent);

            parent = Insert(tree, TVI_ROOT, TVI_LAST, new Record{"C:"});
            tree.Expand(parent, TVE_EXPAND);
            auto [total, stall] = OnWorker(dlg, parent, variant == 0 ? ScannerInsert : PlainAppend, kChildren);
            (variant == 0 ? sortedWorker : plainWorker).push_back(total);
            (variant == 0 ? sortedStall : plainStall).push_back(stall);
            tree.DeleteItem(parent);
        }
    }
    // The store alone (a control without a view): what the scanner's thread pays.
    std::vector<double> storeSorted, storePlain;
    for (int r = 0; r < rounds; ++r) {
        for (int variant = 0; variant < 2; ++variant) {
            CTreeCtrl bare;
            bare.SetNotifySinkForTest([](NMTREEVIEWA& nm) -> LRESULT {
                if (nm.hdr.code == TVN_DELETEITEM)
                    delete reinterpret_cast<Record*>(nm.itemOld.lParam);
                return 0;
            });
            HTREEITEM parent = Insert(bare, TVI_ROOT, TVI_LAST, new Record{"C:"});
            double t = Now();
            if (variant == 0)
                ScannerInsert(bare, parent, kChildren);
            else
                PlainAppend(bare, parent, kChildren);
            (variant == 0 ? storeSorted : storePlain).push_back(Now() - t);
            bare.DeleteAllItems();
        }
    }
    std::printf("10,000 children, store only: sorted as the scanner does %8.2f ms, plain appends %8.2f ms, ratio %.2f\n",
                Median(storeSorted) * 1e3, Median(storePlain) * 1e3, Median(storeSorted) / Median(storePlain));
    std::printf("10,000 children, UI thread:  sorted as the scanner does %8.2f ms, plain appends %8.2f ms, ratio %.2f\n",
                Median(sorted) * 1e3, Median(plain) * 1e3, Median(sorted) / Median(plain));
    std::printf("10,000 children, worker:     sorted as the scanner does %8.2f ms, plain appends %8.2f ms, ratio %.2f\n",
                Median(sortedWorker) * 1e3, Median(plainWorker) * 1e3, Median(sortedWorker) / Median(plainWorker));
    std::printf("  longest UI stall meanwhile: sorted %.2f ms, plain %.2f ms\n", Median(sortedStall) * 1e3,
                Median(plainStall) * 1e3);

    // 100 directories of 1,000 children below one drive item, the drive and the directories
    // expanded and shown.
    std::vector<double> deletes;
    for (int r = 0; r < rounds; ++r) {
        HTREEITEM drive = Insert(tree, TVI_ROOT, TVI_LAST, new Record{"C:"});
        std::vector<HTREEITEM> dirs;
        for (int d = 0; d < 100; ++d) {
            HTREEITEM dir = Insert(tree, drive, TVI_LAST, new Record{NameOf(d)});
            dirs.push_back(dir);
            for (int f = 0; f < 999; ++f)
                Insert(tree, dir, TVI_LAST, new Record{NameOf(f)});
        }
        tree.Expand(drive, TVE_EXPAND);
        for (int d = 0; d < 100; d += 10)
            tree.Expand(dirs[static_cast<std::size_t>(d)], TVE_EXPAND);
        tree.SelectItem(dirs[50]);
        tree.SyncView();
        QApplication::processEvents();
        long before = dlg.deleted;
        double t = Now();
        tree.DeleteItem(drive);
        deletes.push_back(Now() - t);
        if (dlg.deleted - before != 100001)
            std::fprintf(stderr, "deleted %ld items, expected 100001\n", dlg.deleted - before);
        QApplication::processEvents();
    }
    std::printf("delete of an item with 100,000 descendants (UI thread): %.2f ms\n", Median(deletes) * 1e3);

    // The same tree, every item with the children flag, closed; * on the drive item.
    std::vector<double> expandAlls;
    for (int r = 0; r < rounds; ++r) {
        HTREEITEM drive = Insert(tree, TVI_ROOT, TVI_LAST, new Record{"C:"});
        for (int d = 0; d < 100; ++d) {
            HTREEITEM dir = Insert(tree, drive, TVI_LAST, new Record{NameOf(d)});
            for (int f = 0; f < 999; ++f)
                Insert(tree, dir, TVI_LAST, new Record{NameOf(f)});
        }
        tree.SelectItem(drive);
        tree.SyncView();
        QApplication::processEvents();
        long before = dlg.expanding;
        QKeyEvent star(QEvent::KeyPress, Qt::Key_Asterisk, Qt::KeypadModifier, QStringLiteral("*"));
        double t = Now();
        QApplication::sendEvent(tree.Widget(), &star);
        QApplication::processEvents();
        expandAlls.push_back(Now() - t);
        if (dlg.expanding - before != 100001)
            std::fprintf(stderr, "%ld expansions notified, expected 100001\n", dlg.expanding - before);
        tree.DeleteItem(drive);
        QApplication::processEvents();
    }
    std::printf("* on the numeric keypad over 100,000 descendants (UI thread): %.2f ms\n", Median(expandAlls) * 1e3);
    dlg.DestroyWindow();
    return 0;
}
