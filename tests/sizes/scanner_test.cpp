// The directory scanner on small fixtures of the sandbox's drive C.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "framework/ui_thread.h"
#include "platform/drives.h"
#include "platform/sync.h"
#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/gauge.h"
#include "sizes/read_ahead.h"
#include "sizes/read_ahead_internal.h"
#include "sizes/search_thread.h"
#include "sizes/search_thread_internal.h"
#include "sizes/sort_order.h"
#include "sizes/tree_passes.h"
#include "sizes/view_settings.h"
#include "tests/sizes/fake_drives.h"
#include "tests/sizes/scan_fixture.h"
#include "tests/support/bind_mount.h"
#include "tests/support/sandbox.h"
#include "tests/support/dac_override.h"

namespace fs = std::filesystem;
using namespace sizes_test;
using tarnwell::test::ScopedMount;
using tarnwell::test::ScopedOwnMountNamespace;
using tarnwell::test::WriteFile;

namespace {

// Needs the drive table, so it may be called only inside RunInMainWindow. The result is 0 when the
// drive's size query failed, which is why several expectations below have a case for zero.
uint64_t Cluster()
{
    return GetDriveRecord('C')->GetClusterBytes();
}

// Extending an empty file sets its size without writing data, so files of several gigabytes cost
// almost no disk space. The scanner counts a file's size, not the blocks it occupies, and
// therefore still sees the full amount.
void SparseFile(const fs::path& path, uint64_t size)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

// Scans fixture f from a directory item of its own below the drive item.
HTREEITEM ScanFixture(TestMainDialog& dlg, const Fixture& f, const std::string& name)
{
    // The item has to hang below the drive item and carry a node with the program path, since the
    // scanner is given both the item and the path and fills in that very node.
    HTREEITEM item = InsertDirectoryItem(dlg, DriveItem(dlg, 'C'), name, f.program);
    StartScan(dlg, f.program, item);
    WaitForScan(dlg, 'C');
    return item;
}

// Every directory's total against the independent walk, and one item per directory.
void ExpectTotalsMatchWalk(CTreeCtrl& tree, HTREEITEM start, const fs::path& native)
{
    const uint64_t cluster = Cluster();
    EXPECT_EQ(Info(tree, start).node->GetSize().GetAllocatedBytes(), ExpectedTotal(native, cluster));
    const auto items = AllBelow(tree, start);
    // The start item is not among the items below it, and DirectoryCount leaves out its own
    // directory too, so the two counts can be compared directly.
    EXPECT_EQ(items.size(), DirectoryCount(native));
    for (HTREEITEM item : items) {
        const ItemInfo info = Info(tree, item);
        ASSERT_NE(info.node, nullptr);
        const std::string path = info.node->GetPath();
        const auto dir = platform::ToNativePath(path);
        ASSERT_TRUE(dir.has_value()) << path;
        // Each call walks with a fresh set of links. A fixture with one file linked into two
        // directories would therefore be expected in both, while the scanner counts it once, so
        // this check suits only fixtures without such links.
        EXPECT_EQ(info.node->GetSize().GetAllocatedBytes(), ExpectedTotal(*dir, cluster)) << path;
    }
}

class Scanner : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetScanDirectoryHookForTest(nullptr);
        SetReadAheadHelpersForTest(-1);
        SetSortOrder(&CompareByName);
        SetDisplayMode(DisplayMode::Megabytes);
    }
};

TEST_F(Scanner, TotalsLabelsImagesAndFlags)
{
    const Fixture f = MakeFixture("totals");
    WriteFile(f.native / "top.txt", 1);
    WriteFile(f.native / "a" / "one", 4097);
    WriteFile(f.native / "a" / "b" / "two", 10);
    // An empty file adds nothing, so the total of "c" is 0 although it holds an entry.
    WriteFile(f.native / "a" / "b" / "c" / "three", 0);
    fs::create_directories(f.native / "empty");
    WriteFile(f.native / ".dotdir" / "inside", 100);
    WriteFile(f.native / "files only" / "x", 5);
    WriteFile(f.native / "files only" / ".hidden", 5);
    WriteFile(f.native / "日本語 名前" / "ファイル", 3000);
    // Three dots are an ordinary directory name; only "." and ".." are entries the scanner has to
    // pass over.
    WriteFile(f.native / "..." / "dots", 7);
    SparseFile(f.native / "big" / "five-gb", 5000000000ull);
    SparseFile(f.native / "big" / "four-gib", 4294967296ull);
    // Following this link would lead the scan out of the fixture, and following the next one would
    // count "a" twice. Both have to be counted as files with the links' own small size.
    fs::create_symlink("/", f.native / "link-to-root");
    fs::create_directory_symlink(f.native / "a", f.native / "link-to-a");

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = ScanFixture(dlg, f, "totals");
        ExpectTotalsMatchWalk(tree, start, f.native);

        // names, in name order; the symbolic links are files, "." and ".." are not items
        std::vector<std::string> names;
        for (HTREEITEM c : Children(tree, start))
            names.push_back(Info(tree, c).node->GetName());
        EXPECT_EQ(names, (std::vector<std::string>{"...", ".dotdir", "a", "big", "empty",
                                                   "files only", "日本語 名前"}));

        const ItemInfo filesOnly = Info(tree, ChildNamed(tree, start, "files only"));
        // The children flag tells of subdirectories, not of files, so a directory holding files
        // only ends with 0.
        EXPECT_EQ(filesOnly.children, 0);
        EXPECT_EQ(filesOnly.image, kFirstGauge);
        EXPECT_EQ(filesOnly.selectedImage, kFirstGauge);

        const ItemInfo empty = Info(tree, ChildNamed(tree, start, "empty"));
        EXPECT_EQ(empty.text, "  0.0M empty");
        EXPECT_EQ(empty.children, 0);
        EXPECT_EQ(empty.image, kFirstGauge);

        const ItemInfo startInfo = Info(tree, start);
        EXPECT_EQ(startInfo.children, 1);
        EXPECT_EQ(startInfo.text, startInfo.node->FormatLabel());
        // The gauge image depends on the sizes found, so only the change away from the pending
        // image is checked here.
        EXPECT_NE(startInfo.image, kPendingImage);

        HTREEITEM big = ChildNamed(tree, start, "big");
        const uint64_t c = Cluster();
        // Only the first file needs rounding, because 4 GiB is already a whole number of clusters.
        // With clusters of 4096 the sum is 5000003584 + 4294967296 = 9294970880, well above what
        // 32 bits can hold.
        EXPECT_EQ(Info(tree, big).node->GetSize().GetAllocatedBytes(),
                  (5000000000ull + c - 1) / c * c + 4294967296ull);

        // a deep chain: labels on every level, flags 1 above and 0 at the bottom
        HTREEITEM a = ChildNamed(tree, start, "a");
        HTREEITEM b = ChildNamed(tree, a, "b");
        HTREEITEM cc = ChildNamed(tree, b, "c");
        EXPECT_EQ(Info(tree, a).children, 1);
        EXPECT_EQ(Info(tree, b).children, 1);
        EXPECT_EQ(Info(tree, cc).children, 0);
        EXPECT_EQ(Info(tree, cc).text, "  0.0M c");
        EXPECT_TRUE(Children(tree, ChildNamed(tree, start, "...")).empty());
    });
}

// The subdirectories in name order whenever one's scan starts: those listed before it and
// itself, no other. A directory of many takes their places from its listing, one of a few
// from the tree's search; names equal but for case keep their listing order either way.
namespace {
// The hooks capture nothing, so what a hook and its test share is kept in globals. The hook runs
// on the scanner's thread while the test serves the UI thread, and the two counters are atomic for
// that reason. Index 0 stands for "many" and index 1 for "few".
std::string g_orderTop;
CTreeCtrl* g_orderTree = nullptr;
HTREEITEM g_orderItems[2];
std::vector<std::string> g_orderListed[2];
std::atomic<int> g_orderChecked{0}, g_orderWrong{0};

// Checking neighbours is enough for the whole list. Names that compare equal, such as "A" and "a",
// must stand in the order of the listing: if it gave "a" first, then "a", "A", "b", "Z" is right
// and "A", "a", "b", "Z" is wrong.
bool InNameOrder(const std::vector<std::string>& names, const std::vector<std::string>& listed)
{
    for (std::size_t i = 1; i < names.size(); ++i) {
        const int c = CompareDirectoryNames(names[i - 1], names[i]);
        if (c > 0 || (c == 0 && std::find(listed.begin(), listed.end(), names[i - 1]) >
                                    std::find(listed.begin(), listed.end(), names[i])))
            return false;
    }
    return true;
}

std::vector<std::string> ChildNames(CTreeCtrl& tree, HTREEITEM item)
{
    std::vector<std::string> out;
    for (HTREEITEM c : Children(tree, item))
        out.push_back(Info(tree, c).node->GetName());
    return out;
}
}  // namespace

TEST_F(Scanner, SubdirectoriesAreInsertedInListingAndNameOrder)
{
    const Fixture f = MakeFixture("order");
    // Names that agree on their first 16 characters or more, differ only in case, are not
    // ASCII, start with dots or digits.
    const char* const stems[] = {"entry ", "Entry ", "a-name-sharing-its-first-sixteen-",
                                 "A-NAME-SHARING-its-first-sixteen-", "日本語", "Ünïcödé", ".dot", "9"};
    std::vector<std::string> made[2];
    for (const char* stem : stems)
        for (int i = 0; i < 12; ++i)
            made[0].push_back(stem + std::to_string(i % 7 == 3 ? 3 : i * 37));
    made[1] = {"b", "A", "a", "Z"};  // a few: the tree's own search places them
    const std::string dirs[2] = {"many", "few"};
    for (int d = 0; d < 2; ++d) {
        std::sort(made[d].begin(), made[d].end());
        made[d].erase(std::unique(made[d].begin(), made[d].end()), made[d].end());
        for (const std::string& name : made[d])
            fs::create_directories(f.native / dirs[d] / name);
        // The listing order, as the scanner will meet it.
        g_orderListed[d].clear();
        for (const auto& e : fs::directory_iterator(f.native / dirs[d]))
            g_orderListed[d].push_back(e.path().filename().string());
    }
    ASSERT_GE(g_orderListed[0].size(), 64u);
    g_orderTop = f.program;
    g_orderChecked = 0;
    g_orderWrong = 0;
    SetScanDirectoryHookForTest([](CSearchThread&, const std::string& path) {
        for (int d = 0; d < 2; ++d) {
            const std::string parent = g_orderTop + (d == 0 ? "many\\" : "few\\");
            if (path.rfind(parent, 0) != 0 || path == parent)
                continue;
            const std::string name = path.substr(parent.size(), path.size() - parent.size() - 1);
            const auto& listed = g_orderListed[d];
            const std::size_t at = std::find(listed.begin(), listed.end(), name) - listed.begin();
            std::vector<std::string> shown = ChildNames(*g_orderTree, g_orderItems[d]);
            std::vector<std::string> expected(listed.begin(), listed.begin() + std::min(at + 1, listed.size()));
            std::vector<std::string> got = shown;
            std::sort(expected.begin(), expected.end());
            std::sort(got.begin(), got.end());
            ++g_orderChecked;
            if (got != expected || !InNameOrder(shown, listed))
                ++g_orderWrong;
        }
    });

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        g_orderTree = &tree;
        HTREEITEM start = InsertDirectoryItem(dlg, DriveItem(dlg, 'C'), "order", f.program);
        HTREEITEM many = InsertDirectoryItem(dlg, start, "many", f.program + "many\\");
        HTREEITEM few = InsertDirectoryItem(dlg, start, "few", f.program + "few\\");
        g_orderItems[0] = many;
        g_orderItems[1] = few;
        StartScan(dlg, f.program + "many\\", many);
        WaitForScan(dlg, 'C');
        StartScan(dlg, f.program + "few\\", few);
        WaitForScan(dlg, 'C');
        EXPECT_EQ(g_orderChecked.load(), static_cast<int>(g_orderListed[0].size() + g_orderListed[1].size()));
        EXPECT_EQ(g_orderWrong.load(), 0);
        for (int d = 0; d < 2; ++d) {
            std::vector<std::string> expected = g_orderListed[d];
            std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
                return CompareDirectoryNames(a, b) < 0;
            });
            EXPECT_EQ(ChildNames(tree, g_orderItems[d]), expected) << dirs[d];
        }
    });
    g_orderTree = nullptr;
}

// A file with several names counts once, in the directory that lists it first: two names (a
// snapshot's link, the common case) and three, read with and without read-ahead helpers.
TEST_F(Scanner, HardLinksCountOnce)
{
    struct Case { const char* name; std::vector<const char*> moreNames; } cases[] = {
        {"two names", {"b/same"}},
        {"three names", {"b/same", "a/again"}},
    };
    for (const Case& k : cases) {
        const Fixture f = MakeFixture("links");
        WriteFile(f.native / "a" / "file", 50000);
        fs::create_directories(f.native / "b");
        for (const char* name : k.moreNames)
            fs::create_hard_link(f.native / "a" / "file", f.native / name);
        for (int helpers : {0, 4}) {
            SCOPED_TRACE(std::string(k.name) + ", helpers " + std::to_string(helpers));
            SetReadAheadHelpersForTest(helpers);
            RunInMainWindow([&](TestMainDialog& dlg) {
                CTreeCtrl& tree = dlg.m_tree;
                HTREEITEM start = ScanFixture(dlg, f, "links");
                const uint64_t c = Cluster();
                const uint64_t once = (50000 + c - 1) / c * c;
                EXPECT_EQ(Info(tree, start).node->GetSize().GetAllocatedBytes(), once);
                const uint64_t a = Info(tree, ChildNamed(tree, start, "a")).node->GetSize().GetAllocatedBytes();
                const uint64_t b = Info(tree, ChildNamed(tree, start, "b")).node->GetSize().GetAllocatedBytes();
                EXPECT_EQ(a + b, once);
                EXPECT_TRUE(a == 0 || b == 0);
            });
        }
    }
}

// The scanner's order of the fixture's subdirectories, and the stop request while the
// fourth of them has its listing open (at the start of its own subdirectory).
std::vector<std::string> g_scanOrder;
std::string g_stopTop;

// Ten subdirectories; the stop request comes while the fourth one's listing is open.
TEST_F(Scanner, StopRequestFinishesOpenListingsOnly)
{
    const Fixture f = MakeFixture("stop");
    WriteFile(f.native / "own", 1);
    for (int i = 1; i <= 10; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "d%02d", i);
        WriteFile(f.native / name / "file", 1000);
        WriteFile(f.native / name / "inner" / "file", 1000);
    }
    g_scanOrder.clear();
    g_stopTop = f.program;
    SetScanDirectoryHookForTest([](CSearchThread& scanner, const std::string& path) {
        if (path.rfind(g_stopTop, 0) != 0 || path == g_stopTop)
            return;
        const std::string rest = path.substr(g_stopTop.size());
        if (rest.find('\\') == rest.size() - 1)
            g_scanOrder.push_back(rest.substr(0, rest.size() - 1));
        else if (g_scanOrder.size() == 4 && rest == g_scanOrder[3] + "\\inner\\")
            scanner.RequestStop();
    });

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = ScanFixture(dlg, f, "stop");
        const uint64_t c = Cluster();
        const uint64_t file = (1000 + c - 1) / c * c;

        ASSERT_EQ(Children(tree, start).size(), 10u);
        ASSERT_EQ(g_scanOrder.size(), 10u);  // every one is started, the last six return at once
        for (int i = 0; i < 10; ++i) {
            const std::string& name = g_scanOrder[i];
            const ItemInfo info = Info(tree, ChildNamed(tree, start, name));
            ASSERT_NE(info.node, nullptr) << name;
            if (i < 4) {
                EXPECT_EQ(info.text, info.node->FormatLabel()) << name;
                EXPECT_NE(info.image, kPendingImage) << name;
                EXPECT_EQ(info.children, 1) << name;
            } else {
                EXPECT_EQ(info.text, name);
                EXPECT_EQ(info.image, kPendingImage) << name;
                EXPECT_EQ(info.selectedImage, kPendingImage) << name;
                EXPECT_EQ(info.children, 1) << name;
                EXPECT_EQ(info.node->GetSize().GetAllocatedBytes(), 0u) << name;
                EXPECT_TRUE(Children(tree, ChildNamed(tree, start, name)).empty()) << name;
            }
        }
        // the fourth's own listing ended (its file counted), its subdirectory was not scanned
        HTREEITEM fourth = ChildNamed(tree, start, g_scanOrder[3]);
        EXPECT_EQ(Info(tree, fourth).node->GetSize().GetAllocatedBytes(), file);
        const ItemInfo inner = Info(tree, ChildNamed(tree, fourth, "inner"));
        EXPECT_EQ(inner.text, "inner");
        EXPECT_EQ(inner.image, kPendingImage);
        EXPECT_EQ(inner.children, 1);

        const ItemInfo top = Info(tree, start);
        EXPECT_EQ(top.text, top.node->FormatLabel());
        EXPECT_EQ(top.children, 1);
        EXPECT_EQ(top.node->GetSize().GetAllocatedBytes(), (c ? c : 1) + 3 * 2 * file + file);
    });
}

TEST_F(Scanner, DriveItemEndsWithGaugeAndRootLabel)
{
    const Fixture f = MakeFixture("drive");
    WriteFile(f.native / "x" / "file", 12345);

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM drive = DriveItem(dlg, 'C');
        ASSERT_TRUE(drive);
        // Before its scan a drive item shows the image for its drive type; the scan replaces it by
        // a gauge.
        EXPECT_EQ(Info(tree, drive).image, dlg.m_driveImage[platform::GetDriveTypeA("C:\\")]);
        StartScan(dlg, "C:\\", drive);
        WaitForScan(dlg, 'C');

        const ItemInfo info = Info(tree, drive);
        const CDriveInfo* record = GetDriveRecord('C');
        // The gauge measures the scanned total against the drive's whole capacity, not against its
        // used space.
        const double percent = static_cast<double>(info.node->GetSize().GetAllocatedBytes()) /
                               static_cast<double>(record->GetTotalBytes()) * 100.0;
        EXPECT_EQ(info.image, GaugeImageFor(dlg.m_gaugeImage, percent));
        EXPECT_GE(info.image, kFirstGauge);
        EXPECT_EQ(info.children, 1);
        // the root form: the record's figures, not the scanned total
        EXPECT_EQ(info.text.rfind("C:  used:", 0), 0u) << info.text;
        EXPECT_EQ(info.text, info.node->FormatLabel());
        // (other tests' fixtures share a hard link across directories: only the whole total)
        EXPECT_EQ(info.node->GetSize().GetAllocatedBytes(), ExpectedTotal(DriveC(), Cluster()));
    });
}

using tarnwell::test::WithoutDacOverride;

TEST_F(Scanner, UnreadableDirectoryCountsZeroWithFlagZero)
{
    const Fixture f = MakeFixture("unreadable");
    WriteFile(f.native / "locked" / "secret", 100000);
    WriteFile(f.native / "locked" / "sub" / "more", 100000);
    WriteFile(f.native / "open" / "file", 10);
    fs::permissions(f.native / "locked", fs::perms::none);

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM item = InsertDirectoryItem(dlg, DriveItem(dlg, 'C'), "unreadable", f.program);
        {
            // The scope covers only the start of the scan. The new thread takes over the reduced
            // capabilities when it is created, and the UI thread has its own back before it waits.
            WithoutDacOverride drop;
            if (!drop.Works())
                GTEST_SKIP() << "cannot drop the DAC capabilities";
            StartScan(dlg, f.program, item);
        }
        WaitForScan(dlg, 'C');
        const ItemInfo locked = Info(tree, ChildNamed(tree, item, "locked"));
        EXPECT_EQ(locked.node->GetSize().GetAllocatedBytes(), 0u);
        // An unreadable directory looks just like an empty one: amount 0, no children, the lowest
        // gauge. Its subdirectory "sub" does not show up, because the listing that would name it
        // fails.
        EXPECT_EQ(locked.children, 0);
        EXPECT_EQ(locked.text, "  0.0M locked");
        EXPECT_EQ(locked.image, kFirstGauge);
        EXPECT_TRUE(Children(tree, ChildNamed(tree, item, "locked")).empty());
        const uint64_t c = Cluster();
        // Only the 10 bytes below "open" count, which is one cluster, or exactly 10 when no
        // cluster size is known.
        EXPECT_EQ(Info(tree, item).node->GetSize().GetAllocatedBytes(), c ? c : 10);
    });
    // Runs after a skip inside the body as well, because that returns from the lambda only.
    // Without it, a later run without root's rights could not clear this fixture.
    fs::permissions(f.native / "locked", fs::perms::owner_all);
}

TEST_F(Scanner, MountedFilesystemBelowIsNotEntered)
{
    const Fixture f = MakeFixture("mounted");
    fs::create_directories(f.native / "mnt");
    WriteFile(f.native / "plain" / "file", 10);
    // The scanner's threads start from this one and see its mounts; the machine never does.
    ScopedOwnMountNamespace own;
    if (!own.Entered())
        GTEST_SKIP() << own.WhyNot();
    ScopedMount tmpfs = ScopedMount::Tmpfs(f.native / "mnt");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.WhyNot();
    WriteFile(f.native / "mnt" / "inside" / "file", 200000);

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = ScanFixture(dlg, f, "mounted");
        const ItemInfo mnt = Info(tree, ChildNamed(tree, start, "mnt"));
        EXPECT_EQ(mnt.node->GetSize().GetAllocatedBytes(), 0u);
        EXPECT_EQ(mnt.children, 0);
        EXPECT_TRUE(Children(tree, ChildNamed(tree, start, "mnt")).empty());
        ExpectTotalsMatchWalk(tree, start, f.native);
    });
}

TEST_F(Scanner, RemovingSelectedItemKeepsParentLabelAndTotal)
{
    const Fixture f = MakeFixture("remove");
    WriteFile(f.native / "keep" / "file", 3000);
    WriteFile(f.native / "gone" / "file", 300000);
    WriteFile(f.native / "gone" / "deeper" / "file", 300000);

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = ScanFixture(dlg, f, "remove");
        const ItemInfo before = Info(tree, start);
        HTREEITEM gone = ChildNamed(tree, start, "gone");
        // Selecting the item makes the dialog store the selection in m_selection, from which the
        // removal is then checked; the next line makes sure that this has happened.
        ASSERT_TRUE(tree.SelectItem(gone));
        ASSERT_EQ(dlg.m_selection.itemNew.hItem, gone);

        dlg.RemoveSelectedItem();
        EXPECT_FALSE(ChildNamed(tree, start, "gone"));
        EXPECT_TRUE(ChildNamed(tree, start, "keep"));
        const ItemInfo after = Info(tree, start);
        // Removing an item does not subtract its size further up: the parent goes on showing the
        // amount its scan found, with the 600000 bytes of "gone" still in it.
        EXPECT_EQ(after.text, before.text);
        EXPECT_EQ(after.node->GetSize().GetAllocatedBytes(),
                  before.node->GetSize().GetAllocatedBytes());
        // the stored selection is the tree's new one, read afresh
        EXPECT_EQ(dlg.m_selection.itemNew.hItem, tree.GetSelectedItem());
        EXPECT_EQ(reinterpret_cast<CDirNode*>(dlg.m_selection.itemNew.lParam),
                  reinterpret_cast<CDirNode*>(tree.GetItemData(tree.GetSelectedItem())));
    });
}

// The removed subtree holds the directory being scanned: its nodes must outlive the scanner.
TEST_F(Scanner, RemovalDuringScanDefersNodeRelease)
{
    const Fixture f = MakeFixture("remove-running");
    for (int i = 0; i < 5; ++i)
        WriteFile(f.native / "victim" / ("sub" + std::to_string(i)) / "deep" / "file", 5000);
    WriteFile(f.native / "zafter" / "file", 5000);

    static platform::Event reached(true, false), proceed(true, false);
    reached.Reset();
    proceed.Reset();
    SetScanDirectoryHookForTest([](CSearchThread&, const std::string& path) {
        if (path.find("victim\\sub2\\deep\\") != std::string::npos) {
            reached.Set();
            proceed.Wait(platform::INFINITE);
        }
    });

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = InsertDirectoryItem(dlg, DriveItem(dlg, 'C'), "remove-running", f.program);
        StartScan(dlg, f.program, start);
        while (!reached.IsSet())
            ProcessUiEvents(2);
        HTREEITEM victim = ChildNamed(tree, start, "victim");
        ASSERT_TRUE(tree.SelectItem(victim));
        dlg.RemoveSelectedItem();
        EXPECT_FALSE(ChildNamed(tree, start, "victim"));
        proceed.Set();
        WaitForScan(dlg, 'C');
        // the scan went on past the removed directory
        const ItemInfo after = Info(tree, ChildNamed(tree, start, "zafter"));
        EXPECT_EQ(after.text, after.node->FormatLabel());
        tree.SyncView();
        EXPECT_TRUE(tree.ViewMatchesStore());
    });
}

TEST_F(Scanner, RelabelAndResortPasses)
{
    const Fixture f = MakeFixture("passes");
    WriteFile(f.native / "a-small" / "file", 1000);
    WriteFile(f.native / "b-large" / "file", 900000);
    WriteFile(f.native / "c-middle" / "file", 90000);
    WriteFile(f.native / "c-middle" / "y-small" / "file", 10);
    WriteFile(f.native / "c-middle" / "z-large" / "file", 80000);

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = ScanFixture(dlg, f, "passes");
        auto names = [&](HTREEITEM item) {
            std::vector<std::string> out;
            for (HTREEITEM c : Children(tree, item))
                out.push_back(Info(tree, c).node->GetName());
            return out;
        };
        using V = std::vector<std::string>;
        EXPECT_EQ(names(start), (V{"a-small", "b-large", "c-middle"}));

        SetSortOrder(&CompareBySize);
        ResortTree(tree, nullptr);
        EXPECT_EQ(names(start), (V{"b-large", "c-middle", "a-small"}));
        EXPECT_EQ(names(ChildNamed(tree, start, "c-middle")), (V{"z-large", "y-small"}));

        SetDisplayMode(DisplayMode::Kilobytes);
        RelabelTree(tree, nullptr);
        for (HTREEITEM item : AllBelow(tree, nullptr)) {
            const ItemInfo info = Info(tree, item);
            if (info.node && info.node->GetPath().size() > 3) {
                EXPECT_EQ(info.text, info.node->FormatLabel());
            }
        }
        EXPECT_EQ(Info(tree, DriveItem(dlg, 'C')).text, Info(tree, DriveItem(dlg, 'C')).node->FormatLabel());
        const ItemInfo small = Info(tree, ChildNamed(tree, start, "a-small"));
        EXPECT_EQ(small.text.substr(small.text.size() - 9), "K a-small");
    });
}

// The UI thread relabels, resorts and switches the order while a scan inserts; run under
// the sanitizers this shows no race on nodes or items.
TEST_F(Scanner, RelabelAndResortDuringRunningScan)
{
    const Fixture f = MakeFixture("busy");
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 25; ++j)
            WriteFile(f.native / ("d" + std::to_string(i)) / ("e" + std::to_string(j)) / "f",
                      static_cast<std::size_t>(i * 100 + j));

    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = InsertDirectoryItem(dlg, DriveItem(dlg, 'C'), "busy", f.program);
        StartScan(dlg, f.program, start);
        int round = 0;
        while (dlg.m_scanners['C' - 'A'].load()) {
            SetSortOrder(round % 2 ? &CompareBySize : &CompareByName);
            SetDisplayMode(static_cast<DisplayMode>(1 + round % 3));
            ResortTree(tree, nullptr);
            RelabelTree(tree, nullptr);
            ProcessUiEvents(1);
            ++round;
        }
        SetSortOrder(&CompareByName);
        ResortTree(tree, nullptr);
        ExpectTotalsMatchWalk(tree, start, f.native);
        tree.SyncView();
        EXPECT_TRUE(tree.ViewMatchesStore());
    });
}

}  // namespace

namespace {

// Texts, images and flags of every item below item, in tree order.
std::vector<std::string> Snapshot(CTreeCtrl& tree, HTREEITEM item, int depth = 0)
{
    std::vector<std::string> out;
    for (HTREEITEM c : Children(tree, item)) {
        const ItemInfo info = Info(tree, c);
        // The leading spaces give the depth, so two trees with the same labels but different
        // parents produce different lines.
        out.push_back(std::string(depth, ' ') + info.text + " |" + std::to_string(info.image) +
                      "|" + std::to_string(info.children));
        // The children's lines follow their parent's directly, which makes the position of a line
        // part of what is compared.
        for (std::string& line : Snapshot(tree, c, depth + 1))
            out.push_back(std::move(line));
    }
    return out;
}

// What the tree shows, and in which order, is the same with and without read-ahead helpers.
TEST_F(Scanner, HelpersDoNotChangeTheTree)
{
    const Fixture f = MakeFixture("helpers");
    std::mt19937 rng(7);
    std::vector<fs::path> dirs{f.native};
    for (int i = 0; i < 300; ++i) {
        fs::path d = dirs[rng() % dirs.size()] / ("dir " + std::to_string(i));
        fs::create_directory(d);
        dirs.push_back(d);
    }
    std::vector<fs::path> files;
    for (int i = 0; i < 1500; ++i) {
        files.push_back(dirs[rng() % dirs.size()] / ("f" + std::to_string(i)));
        WriteFile(files.back(), rng() % 30000);
    }
    // Links between directories: the labels show where the walk met each file first.
    for (int i = 0; i < 200; ++i)
        fs::create_hard_link(files[rng() % files.size()],
                             dirs[rng() % dirs.size()] / ("link" + std::to_string(i)));

    std::vector<std::string> shown[2];
    for (int helpers : {0, 6}) {
        SetReadAheadHelpersForTest(helpers);
        for (SortOrder order : {&CompareByName, &CompareBySize}) {
            SetSortOrder(order);
            RunInMainWindow([&](TestMainDialog& dlg) {
                HTREEITEM start = ScanFixture(dlg, f, "helpers");
                std::vector<std::string> s = Snapshot(dlg.m_tree, start);
                s.insert(s.begin(), Info(dlg.m_tree, start).text);
                auto& into = shown[helpers ? 1 : 0];
                into.insert(into.end(), s.begin(), s.end());
            });
        }
    }
    SetReadAheadHelpersForTest(-1);
    EXPECT_EQ(shown[0].size(), 2 * (DirectoryCount(f.native) + 1));
    EXPECT_EQ(shown[0], shown[1]);
}

// A directory of more subdirectories than two pieces of its list (and one of its places by
// name) that the walk gives back as it passes them, most of them without subdirectories of
// their own, some with: every one is shown, with its total, and in name order whenever one's
// scan starts (its row was planned).
std::string g_manyTop;
CTreeCtrl* g_manyTree = nullptr;
HTREEITEM g_manyItem = nullptr;
std::atomic<int> g_manyStarted{0}, g_manyChecked{0}, g_manyWrong{0};
constexpr int kManySubdirectories = 2 * 8192 + 300;

TEST_F(Scanner, DirectoryOfManySubdirectoriesIsShownWhole)
{
    const Fixture f = MakeFixture("many");
    for (int i = 0; i < kManySubdirectories; ++i) {
        const fs::path d = f.native / ("d" + std::to_string(i));
        fs::create_directory(d);
        if (i % 997 == 0)
            WriteFile(d / "inner" / "file", 5000);
        else if (i % 61 == 0)
            WriteFile(d / "file", i);
    }
    g_manyTop = f.program;
    SetScanDirectoryHookForTest([](CSearchThread&, const std::string& path) {
        // Its own subdirectories only, every 4096th of them and the last.
        if (path.rfind(g_manyTop, 0) != 0 || path.find('\\', g_manyTop.size()) != path.size() - 1)
            return;
        if (const int started = ++g_manyStarted; started % 4096 != 0 && started != kManySubdirectories)
            return;
        const std::vector<std::string> shown = ChildNames(*g_manyTree, g_manyItem);
        ++g_manyChecked;
        if (!InNameOrder(shown, {}))
            ++g_manyWrong;
    });
    for (int helpers : {0, 6}) {
        SCOPED_TRACE("helpers " + std::to_string(helpers));
        SetReadAheadHelpersForTest(helpers);
        g_manyStarted = g_manyChecked = g_manyWrong = 0;
        RunInMainWindow([&](TestMainDialog& dlg) {
            g_manyTree = &dlg.m_tree;
            g_manyItem = InsertDirectoryItem(dlg, DriveItem(dlg, 'C'), "many", f.program);
            StartScan(dlg, f.program, g_manyItem);
            WaitForScan(dlg, 'C');
            ExpectTotalsMatchWalk(dlg.m_tree, g_manyItem, f.native);
            const std::vector<std::string> names = ChildNames(dlg.m_tree, g_manyItem);
            EXPECT_EQ(names.size(), static_cast<std::size_t>(kManySubdirectories));
            EXPECT_TRUE(InNameOrder(names, {}));
        });
        EXPECT_EQ(g_manyChecked.load(), kManySubdirectories / 4096 + 1);
        EXPECT_EQ(g_manyWrong.load(), 0);
    }
    g_manyTree = nullptr;
}

// The scan's read-ahead helpers alive now.
int ReadAheadThreads()
{
    int n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        n += name == "tw-read-ahead";
    }
    return n;
}

std::string g_endTop;
std::atomic<int> g_endStarted{0}, g_endLast{0}, g_helpersAtLast{-1};

// Once every listing has been read the helpers end, while the walker still takes what they
// read: at the start of the last directory none is left, and the tree is whole.
TEST_F(Scanner, HelpersEndOnceEveryListingIsRead)
{
    const Fixture f = MakeFixture("end");
    for (int i = 0; i < 200; ++i) {
        const fs::path d = f.native / ("d" + std::to_string(i));
        fs::create_directory(d);
        if (i % 40 == 0)
            WriteFile(d / "inner" / "deeper" / "file", 3000);
        else if (i % 2 == 0)
            WriteFile(d / "file", i);
    }
    g_endTop = f.program;
    g_endLast = static_cast<int>(DirectoryCount(f.native)) + 1;
    SetScanDirectoryHookForTest([](CSearchThread&, const std::string& path) {
        if (path.rfind(g_endTop, 0) != 0 || ++g_endStarted != g_endLast)
            return;
        // A helper started late is named only once it runs: none is left when none shows
        // on two looks a moment apart.
        int quiet = 0;
        for (int i = 0; i < 1000 && quiet < 2; ++i) {
            quiet = ReadAheadThreads() == 0 ? quiet + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        g_helpersAtLast = ReadAheadThreads();
    });
    SetReadAheadHelpersForTest(6);
    RunInMainWindow([&](TestMainDialog& dlg) {
        HTREEITEM start = ScanFixture(dlg, f, "end");
        ExpectTotalsMatchWalk(dlg.m_tree, start, f.native);
    });
    EXPECT_EQ(g_endStarted.load(), g_endLast.load());
    EXPECT_EQ(g_helpersAtLast.load(), 0);
}

// The drive's size query failed when the start directory's node was made and works by the
// scan: each directory's files are rounded with its own node's cluster size, once.
TEST_F(Scanner, EachNodeRoundsWithItsOwnClusterSize)
{
    const Fixture f = MakeFixture("clusters");
    WriteFile(f.native / "own", 1);
    WriteFile(f.native / "sub" / "one", 1);
    WriteFile(f.native / "sub" / "two", 1);
    WriteFile(f.native / "sub" / "deeper" / "three", 4097);
    for (int helpers : {0, 4}) {
        SetReadAheadHelpersForTest(helpers);
        ClearFakeDrives();  // the query fails
        UseFakeDrives(0);
        RunInMainWindow([&](TestMainDialog& dlg) {
            CTreeCtrl& tree = dlg.m_tree;
            ASSERT_EQ(Cluster(), 0u);
            HTREEITEM start = InsertDirectoryItem(dlg, DriveItem(dlg, 'C'), "clusters", f.program);
            SetFakeDrive('C', 4096, 100, 1000000);
            GetDriveRecord('C')->Refresh();
            StartScan(dlg, f.program, start);
            WaitForScan(dlg, 'C');
            HTREEITEM sub = ChildNamed(tree, start, "sub");
            ASSERT_TRUE(sub);
            EXPECT_EQ(Info(tree, ChildNamed(tree, sub, "deeper")).node->GetSize().GetAllocatedBytes(), 8192u)
                << helpers;
            EXPECT_EQ(Info(tree, sub).node->GetSize().GetAllocatedBytes(), 2 * 4096u + 8192u) << helpers;
            EXPECT_EQ(Info(tree, start).node->GetSize().GetAllocatedBytes(), 1 + 2 * 4096u + 8192u)
                << helpers;
        });
        UseRealDrives();
    }
    SetReadAheadHelpersForTest(-1);
}

namespace {

// Builds a chain of depth directories "d", each also holding a file "f" and a leaf
// directory "z" with a file "f", by descriptors (the chain is longer than a path may be).
void MakeDeepChain(const fs::path& top, int depth)
{
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; ++level) {
        // Names are resolved relative to the open directory. At 2100 levels a full path would have
        // more than 4200 characters, above the 4096 Linux accepts in one call.
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        ASSERT_EQ(mkdirat(fd, "z", 0755), 0);
        for (const char* file : {"f", "z/f"}) {
            const int f = openat(fd, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(f, 0);
            ASSERT_EQ(write(f, "x", 1), 1);
            close(f);
        }
        // The next level has to be opened before the current one is closed, as the descriptor is
        // the only way to reach it. No more than two directories are open at a time.
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
}

// Removes what lies below dirFd, however deep.
void RemoveBelow(int dirFd)
{
    // The stream takes over its descriptor and closedir closes it, so it gets a duplicate; dirFd
    // itself is still needed below and belongs to the caller.
    DIR* dir = fdopendir(dup(dirFd));
    if (!dir)
        return;
    // The names are collected before anything is deleted, so the directory does not change while
    // it is being read, and the stream is closed before the recursion goes deeper.
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* d = readdir(dir)) {
        const std::string name = d->d_name;
        if (name != "." && name != "..")
            entries.emplace_back(name, d->d_type == DT_DIR);
    }
    closedir(dir);
    for (const auto& [name, isDir] : entries) {
        if (isDir) {
            // A symbolic link is not followed, so nothing outside the tree can be removed by way
            // of it.
            const int child = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                RemoveBelow(child);
                close(child);
            }
        }
        // A directory can be removed only when empty, hence after the recursion; files need the
        // call without the flag.
        unlinkat(dirFd, name.c_str(), isDir ? AT_REMOVEDIR : 0);
    }
}

// The soft descriptor limit, lowered for a test and restored after it.
class LowDescriptorLimit {
public:
    explicit LowDescriptorLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit low = m_saved;
        // The soft limit may not exceed the hard one. The hard limit stays as it was, and so the
        // destructor can raise the soft one again without special rights.
        low.rlim_cur = std::min(soft, m_saved.rlim_max);
        setrlimit(RLIMIT_NOFILE, &low);
    }
    ~LowDescriptorLimit() { setrlimit(RLIMIT_NOFILE, &m_saved); }

private:
    rlimit m_saved{};
};

}  // namespace

// Deeper than the descriptor limit: every level is listed, none is taken as unreadable.
TEST_F(Scanner, ChainDeeperThanTheDescriptorLimit)
{
    constexpr int kDepth = 2100;
    const Fixture f = MakeFixture("deep");
    MakeDeepChain(f.native, kDepth);
    for (int helpers : {0, 6}) {
        SetReadAheadHelpersForTest(helpers);
        LowDescriptorLimit limit(256);
        RunInMainWindow([&](TestMainDialog& dlg) {
            CTreeCtrl& tree = dlg.m_tree;
            HTREEITEM start = ScanFixture(dlg, f, "deep");
            const uint64_t c = std::max<uint64_t>(Cluster(), 1);
            EXPECT_EQ(Info(tree, start).node->GetSize().GetAllocatedBytes(), 2u * kDepth * c) << helpers;
            // down the chain: every level labelled, its leaf and its file counted
            HTREEITEM level = start;
            int depth = 0;
            for (HTREEITEM d; (d = ChildNamed(tree, level, "d")); level = d) {
                ++depth;
                const ItemInfo info = Info(tree, d);
                ASSERT_EQ(info.node->GetSize().GetAllocatedBytes(), 2u * (kDepth - depth) * c)
                    << helpers << " at depth " << depth;
                ASSERT_EQ(info.text, info.node->FormatLabel()) << depth;
                ASSERT_EQ(info.children, depth < kDepth ? 1 : 0) << depth;
            }
            EXPECT_EQ(depth, kDepth) << helpers;
        });
    }
    SetReadAheadHelpersForTest(-1);
    const int fd = open(f.native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    RemoveBelow(fd);
    close(fd);
}

// A directory whose descriptor was given up and that is replaced before its subdirectories
// are listed: they are not looked up in the newcomer of the same name.
std::string g_replaceAt;
fs::path g_replaceNative;
TEST_F(Scanner, ReplacedDirectoryIsNotListedInPlaceOfTheOld)
{
    const Fixture f = MakeFixture("replaced");
    WriteFile(f.native / "a" / "sub" / "old", 10);
    WriteFile(f.native / "a" / "second" / "old", 10);
    MakeFixture("replaced-old");
    const Fixture newcomer = MakeFixture("replaced-newcomer");
    WriteFile(newcomer.native / "a" / "sub" / "new", 5000000);
    WriteFile(newcomer.native / "a" / "second" / "new", 5000000);
    g_replaceAt = f.program + "a\\sub\\";
    g_replaceNative = f.native;
    SetScanDirectoryHookForTest([](CSearchThread&, const std::string& path) {
        if (path != g_replaceAt)
            return;
        std::error_code ec;
        fs::rename(g_replaceNative / "a", g_replaceNative.parent_path() / "replaced-old" / "a", ec);
        ASSERT_FALSE(ec) << ec.message();
        fs::rename(g_replaceNative.parent_path() / "replaced-newcomer" / "a", g_replaceNative / "a", ec);
        ASSERT_FALSE(ec) << ec.message();
    });
    SetReadAheadHelpersForTest(0);  // the subdirectories are opened only after the swap
    SetScanDescriptorBudgetForTest(0);
    RunInMainWindow([&](TestMainDialog& dlg) {
        CTreeCtrl& tree = dlg.m_tree;
        HTREEITEM start = ScanFixture(dlg, f, "replaced");
        HTREEITEM a = ChildNamed(tree, start, "a");
        ASSERT_TRUE(a);
        for (const char* name : {"sub", "second"}) {
            const ItemInfo info = Info(tree, ChildNamed(tree, a, name));
            ASSERT_NE(info.node, nullptr) << name;
            EXPECT_EQ(info.node->GetSize().GetAllocatedBytes(), 0u) << name;  // cannot be listed
            EXPECT_EQ(info.children, 0) << name;
        }
        EXPECT_EQ(Info(tree, start).node->GetSize().GetAllocatedBytes(), 0u);
    });
    SetScanDescriptorBudgetForTest(-1);
    SetReadAheadHelpersForTest(-1);
}

}  // namespace

// The fixed number of reading threads a user sets is kept within what a scan can use.
TEST(ReadAheadHelpers, TheNumberSetInTheEnvironmentIsKeptInRange)
{
    const char* before = std::getenv("TARNWELL_SCAN_HELPERS");
    const std::string saved = before ? before : "";
    struct Case {
        const char* value;
        int helpers;
    };
    for (const Case& c : {Case{"4", 4}, Case{"0", 0}, Case{"-3", 0}, Case{"100000", 64}, Case{"x", 0}}) {
        setenv("TARNWELL_SCAN_HELPERS", c.value, 1);
        const CReadAhead::Helpers helpers = CReadAhead::DefaultHelpers();
        EXPECT_EQ(helpers.initial, c.helpers) << c.value;
        EXPECT_EQ(helpers.most, c.helpers) << c.value;
    }
    if (before)
        setenv("TARNWELL_SCAN_HELPERS", saved.c_str(), 1);
    else
        unsetenv("TARNWELL_SCAN_HELPERS");
}
