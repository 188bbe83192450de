// The first look at a drive, its rescans, and closing while drives are scanned.
#include <atomic>
#include <chrono>
#include <thread>

#include "sizes/search_thread_internal.h"
#include "tests/mainwnd/commands_support.h"

#include "platform/change_watch_internal.h"
#include "sizes/search_thread.h"

using namespace mainwnd_test;
namespace fs = std::filesystem;
using tarnwell::test::Sandbox;
using tarnwell::test::WriteFile;

namespace {

// Scanners started while this is set wait at their first directory until it is cleared or
// they are asked to stop.
std::atomic<bool> g_holdScanners{false};
// Raised on the scanner threads, once per scanner that leaves the hold because it was asked to
// stop, and read by the closing test after the window has ended, hence atomic.
std::atomic<int> g_stopsSeen{0};
// Set by a test that looks at the slots while the wait dialog runs: stopped scanners stay in
// their slots until it has looked.
std::atomic<bool> g_holdAfterStop{false};

// The scan calls this hook with the directory it is at. Directories below the start path return at
// once, so a scanner can be held in one place, before it has read anything below its root.
void HoldingHook(CSearchThread& scanner, const std::string& path)
{
    if (path != scanner.m_startPath)
        return;
    while (g_holdScanners.load()) {
        // The stop request is checked inside the loop, so a closing window can end a scanner while
        // g_holdScanners is still set. Without this check the wait for the scanners would last
        // until some other code cleared the flag.
        if (scanner.m_stopRequested.load()) {
            ++g_stopsSeen;
            // Bounded at 5000 rounds of at least 1 ms, so a test that fails before clearing the
            // flag costs some seconds instead of hanging.
            for (int i = 0; i < 5000 && g_holdAfterStop.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits by running the UI's own events, because a scan's results reach the window through queued
// work; a plain sleep on this thread would keep that work from being done. The limit of 1000
// rounds turns a scan that does not end into a failed assertion.
bool WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        framework::ProcessUiEvents(10);
    }
    // One more look, since the last round of events may have made the condition true.
    return condition();
}

// Drives C (the sandbox's) and D, a small tree whose total the test knows.
class RescanTest : public MainWindowTest {
protected:
    // The files are written before the drive list names the directory, and the hook is in place
    // before a window exists. The flags are globals shared by the tests of this file, so they
    // start from known values here.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        driveD = Sandbox::MakeDir("driveD");
        WriteFile(driveD / "top.bin", 5000);
        WriteFile(driveD / "work" / "a.bin", 12000);
        WriteFile(driveD / "work" / "deep" / "b.bin", 1);
        WriteFile(driveD / "old" / "c.bin", 4096);
        // The list replaces the configured drives as a whole, so C has to be named again with the
        // root it already has.
        platform::ConfigureDrivesFromList("C=" + platform::NativeRoot('C') + ";D=" + driveD.string());
        SetScanDirectoryHookForTest(HoldingHook);
        g_holdScanners = false;
        g_holdAfterStop = false;
        g_stopsSeen = 0;
    }
    // The hold is cleared first, so a scanner still waiting after a failed assertion can go on.
    // The watch options go back to their defaults because one test makes the set-up of watches
    // fail, and that would reach the tests after it.
    void TearDown() override
    {
        g_holdScanners = false;
        SetScanDirectoryHookForTest(nullptr);
        platform::SetChangeWatchOptionsForTest({});
        MainWindowTest::TearDown();
    }

    // The index of a drive in both m_scanners and m_watchHandles: 'A' gives 0, 'D' gives 3.
    static int Slot(char letter) { return letter - 'A'; }
    // A slot holds its scanner from the double-click until the window has dealt with the end of
    // the scan; null means that no scan is running for the letter.
    static bool Idle(CMainDialog& w, char letter) { return w.m_scanners[Slot(letter)].load() == nullptr; }
    // Finds the top-level item by the first character of its node's path, or gives nullptr. A
    // rescan puts a new item in the old one's place, so tests call this again after one instead of
    // keeping the handle.
    static HTREEITEM Drive(CMainDialog& w, char letter)
    {
        for (HTREEITEM item : TopLevel(w))
            if (NodeOf(w, item) && NodeOf(w, item)->GetPath()[0] == letter)
                return item;
        return nullptr;
    }
    // Needs a drive item that is present and has a node.
    static uint64_t Total(CMainDialog& w, char letter)
    {
        return NodeOf(w, Drive(w, letter))->GetSize().GetAllocatedBytes();
    }
    // The allocated size expected for files of these lengths, each rounded up to whole clusters of
    // D. With clusters of 4096 bytes, 5000, 12000, 1 and 4096 become 8192, 12288, 4096 and 4096,
    // together 28672. A cluster size of 0 leaves the lengths as they are.
    uint64_t Rounded(std::initializer_list<uint64_t> sizes)
    {
        uint64_t cluster = GetDriveRecord('D')->GetClusterBytes();
        uint64_t sum = 0;
        for (uint64_t s : sizes)
            sum += cluster ? (s + cluster - 1) / cluster * cluster : s;
        return sum;
    }
    // The user's first look: select the drive item and double-click it; waits for the scan.
    void FirstLook(CMainDialog& w, char letter)
    {
        HTREEITEM item = Drive(w, letter);
        w.m_tree.SimulateClick(item);
        w.m_tree.SimulateDoubleClick(item);
        // The double-click fills the slot before it returns, so an empty slot here means a
        // finished scan and not one that has yet to start. A failed assertion leaves this helper,
        // not the test that called it.
        ASSERT_TRUE(WaitUntil([&] { return Idle(w, letter); }));
        framework::ProcessUiEvents(50);  // the queued expand and placeholder removal
    }

    fs::path driveD;
};

}  // namespace

TEST_F(RescanTest, ADoubleClickArmsTheWatchOnceAndScansTheDrive)
{
    Run([&](CMainDialog& w) {
        for (int i = 0; i < platform::kDriveLetters; ++i) {
            EXPECT_EQ(w.m_watchHandles[i], nullptr) << "no watch before the first double-click";
            EXPECT_TRUE(Idle(w, char('A' + i)));
        }
        FirstLook(w, 'D');
        // Kept to compare the pointer later: the same handle after the second double-click shows
        // that the watch was not set up again.
        platform::ChangeHandle watch = w.m_watchHandles[Slot('D')];
        ASSERT_NE(watch, nullptr);
        EXPECT_TRUE(watch->IsValid());
        EXPECT_EQ(w.m_watchHandles[Slot('C')], nullptr);

        HTREEITEM d = Drive(w, 'D');
        EXPECT_EQ(Total(w, 'D'), Rounded({5000, 12000, 1, 4096}));
        std::vector<std::string> children;
        // Directories get items and files do not: top.bin counts in the total above but is missing
        // from this list. The names come in the default order, by name.
        for (HTREEITEM c = w.m_tree.GetChildItem(d); c; c = w.m_tree.GetNextSiblingItem(c))
            children.push_back(NodeOf(w, c)->GetName());
        EXPECT_EQ(children, (std::vector<std::string>{"old", "work"})) << "the placeholder is gone";
        EXPECT_TRUE(w.m_tree.GetItemState(d, TVIS_EXPANDED) & TVIS_EXPANDED);

        // The second double-click starts nothing; the toggle after it finds no change.
        w.m_tree.SimulateDoubleClick(d);
        // Checked before events run, so a scanner started by the double-click would still be in
        // its slot.
        EXPECT_TRUE(Idle(w, 'D'));
        EXPECT_EQ(w.m_watchHandles[Slot('D')], watch);
        framework::ProcessUiEvents(50);
        EXPECT_EQ(Drive(w, 'D'), d) << "no rescan replaced the item";
    });
}

TEST_F(RescanTest, AChangeRescansOnTheNextExpandOnlyWhileTheDriveItemIsSelected)
{
    Run([&](CMainDialog& w) {
        FirstLook(w, 'D');
        HTREEITEM d = Drive(w, 'D');
        HTREEITEM work = w.m_tree.GetChildItem(d);
        while (work && NodeOf(w, work)->GetName() != "work")
            work = w.m_tree.GetNextSiblingItem(work);
        ASSERT_TRUE(work);

        // Two levels below the root, so the watch has to report changes in the whole tree and not
        // just in the drive's top directory.
        WriteFile(driveD / "work" / "deep" / "new.bin", 30000);

        // A directory selected: nothing happens, the change stays pending.
        w.m_tree.SimulateClick(work);
        // The same gesture as further down, with the change already there. The selected item is
        // what differs, and it is a directory here.
        w.m_tree.SimulateToggleByUser(work);
        framework::ProcessUiEvents(50);
        EXPECT_EQ(Drive(w, 'D'), d);
        EXPECT_TRUE(Idle(w, 'D'));

        // The drive item selected: the expand rescans it in its place.
        std::vector<HTREEITEM> before = TopLevel(w);
        w.m_tree.SimulateClick(d);
        // The toggled item is C while D is selected. That D gets rescanned shows that the
        // selection picks the drive, not the item being expanded.
        w.m_tree.SimulateToggleByUser(Drive(w, 'C'));
        // Both halves are needed: the slot is also empty before the rescan begins, and the new
        // item is already in the tree while its scan still runs.
        ASSERT_TRUE(WaitUntil([&] { return Idle(w, 'D') && Drive(w, 'D') != d; }));
        framework::ProcessUiEvents(50);
        std::vector<HTREEITEM> after = TopLevel(w);
        // An equal count shows that the new item took the old one's place instead of being added
        // beside it.
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after[0], before[0]) << "drive C untouched";
        EXPECT_NE(after[1], d);
        EXPECT_EQ(NodeOf(w, after[1])->GetPath(), "D:\\");
        EXPECT_EQ(w.m_tree.GetItemData(d), 0u) << "the old item is gone";
        // With clusters of 4096 bytes the new file adds 32768, which makes 61440.
        EXPECT_EQ(Total(w, 'D'), Rounded({5000, 12000, 1, 4096, 30000}));

        // Re-armed: the next expand on the new drive item finds nothing.
        HTREEITEM fresh = after[1];
        w.m_tree.SimulateClick(fresh);
        w.m_tree.SimulateToggleByUser(fresh);
        framework::ProcessUiEvents(50);
        EXPECT_EQ(Drive(w, 'D'), fresh);
    });
}

TEST_F(RescanTest, ARightClickRescansAnIdleWatchedDriveAndIsForgottenDuringItsScan)
{
    Run([&](CMainDialog& w) {
        FirstLook(w, 'D');
        HTREEITEM d = Drive(w, 'D');

        w.m_tree.SimulateClick(d);
        // Set after the first look, which could not end with its scanner held at the root.
        g_holdScanners = true;
        w.m_tree.SimulateRightClick(d);
        framework::ProcessUiEvents(50);
        HTREEITEM fresh = Drive(w, 'D');
        // The scanner is still held, so the item is replaced when the rescan starts and not when
        // it ends.
        ASSERT_NE(fresh, d) << "the right-click rescanned";
        EXPECT_FALSE(Idle(w, 'D'));
        EXPECT_EQ(w.m_tree.GetItemText(fresh), "D:\\") << "the bare root path until its scan ends";

        // During the scan: nothing, and not remembered.
        w.m_tree.SimulateClick(fresh);
        w.m_tree.SimulateRightClick(fresh);
        g_holdScanners = false;
        ASSERT_TRUE(WaitUntil([&] { return Idle(w, 'D'); }));
        framework::ProcessUiEvents(50);
        // A right-click that had been remembered would make this toggle rescan the drive, as it
        // does in ARightClickAwayFromADriveItemIsKeptForTheNextCheck.
        w.m_tree.SimulateToggleByUser(fresh);
        framework::ProcessUiEvents(50);
        EXPECT_EQ(Drive(w, 'D'), fresh);
        EXPECT_TRUE(Idle(w, 'D'));
    });
}

// The old drive's nodes are freed away from the UI thread; none may be lost, freed twice or
// outlive the window's end, and the new tree's nodes stay.
TEST_F(RescanTest, ARescanFreesEveryNodeOfTheOldDriveItemAndNoOther)
{
    // The count covers the whole process, so the checks below work with the difference from this
    // value.
    const long before = CDirNode::LiveCount();
    for (int i = 0; i < 300; ++i)
        WriteFile(driveD / "many" / ("d" + std::to_string(i)) / "f.bin", 10);
    Run([&](CMainDialog& w) {
        // Counts the items below parent that carry a node, at all depths; an item without one,
        // such as a placeholder, adds 0 but is still searched. It is a std::function because the
        // lambda calls itself.
        std::function<long(HTREEITEM)> items = [&](HTREEITEM parent) {
            long n = 0;
            for (HTREEITEM c = w.m_tree.GetChildItem(parent); c; c = w.m_tree.GetNextSiblingItem(c))
                n += (NodeOf(w, c) ? 1 : 0) + items(c);
            return n;
        };
        FirstLook(w, 'D');
        // Several rounds, so nodes left over from one rescan would show in the count of the next.
        for (int round = 0; round < 3; ++round) {
            HTREEITEM d = Drive(w, 'D');
            w.m_tree.SimulateClick(d);
            w.m_tree.SimulateRightClick(d);
            ASSERT_TRUE(WaitUntil([&] { return Drive(w, 'D') != d && Idle(w, 'D'); }));
            framework::ProcessUiEvents(50);
            // Nodes released by the rescan may still be waiting to be freed. Freeing them here
            // makes the live count comparable with the items in the tree.
            CDirNode::FreeReleased();
            EXPECT_EQ(CDirNode::LiveCount() - before, items(TVI_ROOT)) << "round " << round;
            // The 300 directories below "many" plus the others; without this an empty tree could
            // match the count above.
            EXPECT_GT(items(Drive(w, 'D')), 300);
        }
    });
    EXPECT_EQ(CDirNode::LiveCount(), before) << "the window's end frees every node";
}

TEST_F(RescanTest, ARightClickAwayFromADriveItemIsKeptForTheNextCheck)
{
    Run([&](CMainDialog& w) {
        FirstLook(w, 'D');
        HTREEITEM d = Drive(w, 'D');
        HTREEITEM child = w.m_tree.GetChildItem(d);
        w.m_tree.SimulateClick(child);
        w.m_tree.SimulateRightClick(child);
        framework::ProcessUiEvents(50);
        EXPECT_EQ(Drive(w, 'D'), d);

        w.m_tree.SimulateClick(d);
        // No file changes in this test, so the kept right-click is the one reason for this toggle
        // to rescan.
        w.m_tree.SimulateToggleByUser(d);
        ASSERT_TRUE(WaitUntil([&] { return Idle(w, 'D') && Drive(w, 'D') != d; }));
    });
}

TEST_F(RescanTest, ADriveWhoseWatchFailedIsScannedOnceAndNeverAgain)
{
    // Has to be in force before the first double-click, which is when the watch is set up.
    platform::SetChangeWatchOptionsForTest({.failSetUp = true});
    Run([&](CMainDialog& w) {
        FirstLook(w, 'D');
        HTREEITEM d = Drive(w, 'D');
        platform::ChangeHandle watch = w.m_watchHandles[Slot('D')];
        // The non-null value marks the drive as already looked at, though it can report no
        // changes. With null in the slot, the double-click below would count as a first one.
        ASSERT_NE(watch, nullptr) << "the failure value is kept";
        EXPECT_FALSE(watch->IsValid());
        EXPECT_EQ(Total(w, 'D'), Rounded({5000, 12000, 1, 4096}));

        // A real change, followed by the gestures that rescan or scan a watched drive in the other
        // tests.
        WriteFile(driveD / "later.bin", 100);
        w.m_tree.SimulateClick(d);
        w.m_tree.SimulateRightClick(d);
        w.m_tree.SimulateToggleByUser(d);
        w.m_tree.SimulateDoubleClick(d);
        framework::ProcessUiEvents(50);
        EXPECT_EQ(Drive(w, 'D'), d);
        EXPECT_TRUE(Idle(w, 'D'));
        EXPECT_EQ(w.m_watchHandles[Slot('D')], watch);
    });
}

TEST_F(RescanTest, ClosingWhileTwoDrivesScanStopsBothWaitsThenEmptiesTheTree)
{
    WriteFile(fs::path(platform::NativeRoot('C')) / "c-data" / "x.bin", 100);
    unsigned treeCountAtWait = 0;
    int busySlotsAtWait = 0;
    CMainDialog* window = nullptr;
    // Runs while the wait dialog is up, which is the moment to see that tree and slots are still
    // filled. It reads the window through a pointer that the body sets before the close begins.
    m_seam.dialogScripts[131].push_back([&](CDialog&) {
        treeCountAtWait = window->m_tree.GetCount();
        for (auto& slot : window->m_scanners)
            busySlotsAtWait += slot.load() != nullptr;
        // Lets the two stopped scanners return, so that their slots can empty and the wait can
        // end.
        g_holdAfterStop = false;
    });
    g_holdScanners = true;
    g_holdAfterStop = true;
    Run([&](CMainDialog& w) {
        window = &w;
        for (char letter : {'C', 'D'}) {
            HTREEITEM item = Drive(w, letter);
            w.m_tree.SimulateClick(item);
            w.m_tree.SimulateDoubleClick(item);
        }
        EXPECT_FALSE(Idle(w, 'C'));
        EXPECT_FALSE(Idle(w, 'D'));
        // The body ends; the window is closed with both scanners held at their first directory.
    });
    // Read after Run, when the window is gone and its wait is over. Both flags were set before the
    // double-clicks, so each scanner could leave the hold just by being asked to stop.
    EXPECT_EQ(g_stopsSeen.load(), 2) << "both scanners were asked to stop";
    EXPECT_EQ(busySlotsAtWait, 2);
    EXPECT_GE(treeCountAtWait, 2u) << "the tree is emptied only after the wait";
    // One wait dialog served both drives: nothing but 131 follows the first dialog shown.
    ASSERT_EQ(m_seam.dialogsShown.size(), 2u);
    EXPECT_EQ(m_seam.dialogsShown[1], 131);
}
