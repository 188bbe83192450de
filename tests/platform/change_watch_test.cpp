#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "platform/change_watch_internal.h"
#include "platform/drives_internal.h"
#include "platform/listing.h"
#include "tests/support/sandbox.h"

using namespace platform;
namespace fs = std::filesystem;
using tarnwell::test::Sandbox;
using tarnwell::test::WriteFile;

namespace {

// Attribute and write-time filters are left out, so a change that touches neither a name nor a
// size has to stay silent.
constexpr uint32_t kNamesAndSizes =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE;

// Drive W on a fresh folder with a small tree: a/, a/deep/, b/, and a file in each.
class ChangeWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree comes to four directories: the root, a, a/deep and b. Counts of 4 further down
        // refer to these. No folder is made by hand here, so WriteFile has to create the missing
        // parents.
        root = Sandbox::MakeDir("watch");
        WriteFile(root / "top.txt", 10);
        WriteFile(root / "a" / "one.txt", 100);
        WriteFile(root / "a" / "deep" / "two.txt", 100);
        WriteFile(root / "b" / "three.txt", 100);
        ConfigureDrivesFromList("W=" + root.string());
    }
    void TearDown() override
    {
        // Limits and forced failures are set through a free function, not on a handle, so they
        // would carry over into the next test.
        SetChangeWatchOptionsForTest({});
        // Null means that the test did not store a handle or has closed it already. A test that
        // closes the handle itself must also clear the member, or it would be closed twice here.
        if (watch)
            FindCloseChangeNotification(watch);
        ResetDrivesForTest();
    }

    // What the scanner does: open each directory, tell the watch (with the inode its parent's
    // listing gave and what the watch answered for the parent), then list it.
    void Walk(const std::string& dir, uint64_t inode = 0, uint64_t parent = kNoWatchRef)
    {
        DirectoryListing listing;
        ASSERT_TRUE(listing.Open(dir)) << dir;
        const uint64_t self = NoteDirectoryOpened(listing.Fd(), dir, inode, parent);
        DirEntry e;
        std::vector<std::pair<std::string, uint64_t>> subdirs;
        while (listing.Next(e)) {
            if ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) && e.name != "." && e.name != "..")
                subdirs.emplace_back(dir + std::string(e.name) + "\\", e.inode);
        }
        for (auto& [s, i] : subdirs)
            Walk(s, i, self);
    }

    // onWorker: the walk on a thread of its own, as the scanner's threads walk (they arm
    // through a working directory of their own; the main thread through /proc).
    void Arm(bool onWorker = false)
    {
        // NoteDirectoryOpened is given no handle, so the watch has to exist before the walk
        // starts.
        watch = FindFirstChangeNotificationA("W:\\", true, kNamesAndSizes);
        ASSERT_TRUE(watch->IsValid());
        // The thread is joined at once. What differs is the thread that arms the directories;
        // nothing runs beside the walk.
        if (onWorker)
            std::thread([&] { Walk("W:\\"); }).join();
        else
            Walk("W:\\");
        // Opening and listing directories must not count as a change. This also makes sure that a
        // signal seen later comes from what the test itself did.
        ASSERT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
    }

    // Every directory below the root and the root, as the watch's records should find them.
    std::vector<std::string> DirectoriesInside() const
    {
        std::vector<std::string> dirs{root.string()};
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_directory() && !e.is_symlink())
                dirs.push_back(e.path().string());
        std::sort(dirs.begin(), dirs.end());
        return dirs;
    }

    // For effects that the watch takes in at its own pace, such as the count of watched
    // directories. It returns as soon as the condition holds.
    static bool Eventually(const std::function<bool()>& condition)
    {
        // 500 rounds of 10 ms give up to about 5 seconds before the test counts as failed.
        for (int i = 0; i < 500; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // One more look, because the loop ends with a sleep and not with a check.
        return condition();
    }

    fs::path root;
    // Owned by the fixture; TearDown closes it when it is not null.
    ChangeHandle watch = nullptr;
};

}  // namespace

// The parameter goes to Arm: true walks on a worker thread, false on the main thread.
class ChangeWatchArmedFrom : public ChangeWatchTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Threads, ChangeWatchArmedFrom, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Worker" : "MainThread"; });

TEST_P(ChangeWatchArmedFrom, NameAndSizeChangesAnywhereBelowTheRootSignalUntilReArmed)
{
    Arm(GetParam());
    // Polling would report some of these changes too, so the mode is checked before the changes
    // are made.
    EXPECT_EQ(watch->GetMode(), ChangeWatch::Mode::Inotify);
    EXPECT_EQ(watch->WatchedDirectoryCount(), 4u);
    // A rescan notes every directory again: each keeps its one watch.
    std::thread([&] { Walk("W:\\"); }).join();
    Walk("W:\\");
    EXPECT_EQ(watch->WatchedDirectoryCount(), 4u);
    // The cases run in order on one tree and build on each other: "directory removed" deletes the
    // b/sub that "directory made" created.
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"file created deep", [&] { WriteFile(root / "a" / "deep" / "new.txt", 1); }},
        {"file grows", [&] { std::ofstream(root / "b" / "three.txt", std::ios::app) << "more"; }},
        {"file truncated", [&] { fs::resize_file(root / "a" / "one.txt", 0); }},
        {"file renamed", [&] { fs::rename(root / "top.txt", root / "top2.txt"); }},
        {"file removed", [&] { fs::remove(root / "a" / "deep" / "two.txt"); }},
        {"directory made", [&] { fs::create_directory(root / "b" / "sub"); }},
        {"directory removed", [&] { fs::remove(root / "b" / "sub"); }},
    };
    // The waits have a timeout of 0, so the signal must be there by the time the changing call has
    // returned.
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0) << c.what;
        // A change notification stays set until it is re-armed.
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0) << c.what;
        // Re-arming must use up what the change left behind, even if it caused several events. The
        // timeout that follows proves this and gives the next case a clean start.
        EXPECT_TRUE(FindNextChangeNotification(watch));
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT) << c.what;
    }
}

TEST_F(ChangeWatchTest, RebuildsWhileScannerThreadsArmLoseNoDirectory)
{
    // Each thread arms a part of its own, once: a directory whose watch went astray stays so.
    constexpr int kThreads = 8, kDirsEach = 60;
    // 8 parts with 60 directories each. They are made before the watch exists, so they can reach
    // it through the walkers' notes and not as new arrivals.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kDirsEach; ++i)
            fs::create_directories(root / "many" / std::to_string(t) / std::to_string(i));
    watch = FindFirstChangeNotificationA("W:\\", true, kNamesAndSizes);
    ASSERT_TRUE(watch->IsValid());
    std::atomic<bool> walking{true};
    // Keeps rebuilding while the walkers note directories, so that notes fall before, during and
    // after a rebuild.
    std::thread rebuilds([&] {
        while (walking.load()) {
            RebuildChangeWatchForTest(watch);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::vector<std::thread> walkers;
    for (int t = 0; t < kThreads; ++t)
        walkers.emplace_back([&, t] { Walk("W:\\many\\" + std::to_string(t) + "\\"); });
    for (auto& w : walkers)
        w.join();
    // The flag is cleared after the walkers are joined, so the rebuilds cover the whole time of
    // the walks. Joining this thread next leaves the last rebuild to run alone, with every part
    // noted.
    walking.store(false);
    rebuilds.join();
    RebuildChangeWatchForTest(watch);
    // The root (from the start) and the parts with their directories.
    const std::size_t all = 1 + kThreads * (1 + kDirsEach);
    // The sum is 1 + 8 * (1 + 60) = 489. The folders many, a and b are not in it, since no walk
    // here opens them.
    ASSERT_TRUE(Eventually([&] { return watch->WatchedDirectoryCount() == all; }))
        << watch->WatchedDirectoryCount() << " of " << all << " directories watched";
    for (int t = 0; t < kThreads; ++t) {
        // Clears the signal of the previous part, so each part has to prove with its last
        // directory, 59, that its watch still works.
        FindNextChangeNotification(watch);
        WriteFile(root / "many" / std::to_string(t) / std::to_string(kDirsEach - 1) / "x", 1);
        ASSERT_TRUE(Eventually([&] { return WaitForSingleObject(watch, 0) == WAIT_OBJECT_0; })) << t;
    }
}

TEST_F(ChangeWatchTest, ReadingAndChangingPermissionsDoNotSignal)
{
    Arm();
    std::string content;
    // Opening and reading the file changes neither its name nor its size; the next line changes
    // just its mode.
    std::ifstream(root / "a" / "one.txt") >> content;
    fs::permissions(root / "a" / "one.txt", fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
}

TEST_F(ChangeWatchTest, NewDirectoriesAreWatchedAsTheyAppear)
{
    Arm();
    std::size_t before = watch->WatchedDirectoryCount();
    fs::create_directories(root / "fresh" / "inner");
    ASSERT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
    // Two more directories, fresh and inner. inner may be created before a watch sits on fresh,
    // and then no event tells of it, so a new directory has to be searched as well.
    ASSERT_TRUE(Eventually([&] { return watch->WatchedDirectoryCount() == before + 2; }));
    // Comes after the count is reached, so that the next signal can stem from x.txt and not from
    // the making of the directories.
    FindNextChangeNotification(watch);
    WriteFile(root / "fresh" / "inner" / "x.txt", 5);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
}

TEST_F(ChangeWatchTest, DirectoriesWithOddNamesKeepTheirNativePaths)
{
    // A backslash, bytes that are no UTF-8, Japanese: each has its own program form. The path
    // the watch records is where it looks for directories made inside later.
    const std::string names[] = {"back\\slash", "\xff\xfe bytes", "日本語"};
    for (const auto& n : names)
        fs::create_directories(root / "odd" / n);
    Arm(true);
    // This is 8: the usual four, odd, and the three names in it.
    const std::size_t before = watch->WatchedDirectoryCount();
    for (const auto& n : names)
        fs::create_directory(root / "odd" / n / "later");
    ASSERT_TRUE(Eventually([&] { return watch->WatchedDirectoryCount() == before + 3; }))
        << watch->WatchedDirectoryCount() - before << " of 3 new directories watched";
    // Writing into each "later" directory shows that its watch sits on the real directory,
    // whatever its name looks like in program form.
    for (const auto& n : names) {
        FindNextChangeNotification(watch);
        WriteFile(root / "odd" / n / "later" / "x", 1);
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0) << n;
    }
}

TEST_F(ChangeWatchTest, DirectoriesMovedInFromOutsideAreWatched)
{
    Arm();
    fs::path outside = Sandbox::MakeDir("outside");
    WriteFile(outside / "moved" / "sub" / "f.txt", 1);
    std::size_t before = watch->WatchedDirectoryCount();
    // The rename reports moved alone, since sub was already inside it. Both have to be counted,
    // hence before + 2.
    fs::rename(outside / "moved", root / "moved");
    ASSERT_TRUE(Eventually([&] { return watch->WatchedDirectoryCount() == before + 2; }));
    FindNextChangeNotification(watch);
    WriteFile(root / "moved" / "sub" / "g.txt", 1);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
}

// The scanner's directories are kept by parent and inode: a directory made deep down, below
// one renamed since, is still found by its path, and so after the watches are rebuilt.
TEST_F(ChangeWatchTest, DirectoriesKeptByParentAndInodeAreFoundBelowRenamesAndAfterRebuilds)
{
    fs::create_directories(root / "a" / "b" / "c");
    Arm(true);
    const std::size_t before = watch->WatchedDirectoryCount();
    fs::rename(root / "a" / "b", root / "a" / "renamed");
    ASSERT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(watch->WatchedDirectoryCount(), before);   // the same two, under their new path
    auto madeAndWatched = [&](const fs::path& dir, std::size_t count) {
        FindNextChangeNotification(watch);
        fs::create_directory(dir);
        if (!Eventually([&] { return watch->WatchedDirectoryCount() == count; })) {
            ADD_FAILURE() << watch->WatchedDirectoryCount() << " watched, not " << count;
            return false;
        }
        FindNextChangeNotification(watch);
        WriteFile(dir / "x", 1);
        return WaitForSingleObject(watch, 0) == WAIT_OBJECT_0;
    };
    EXPECT_TRUE(madeAndWatched(root / "a" / "renamed" / "c" / "new", before + 1));
    RebuildChangeWatchForTest(watch);
    EXPECT_TRUE(madeAndWatched(root / "a" / "renamed" / "c" / "new" / "deeper", before + 2));
    EXPECT_TRUE(madeAndWatched(root / "a" / "renamed" / "sibling", before + 3));
}

// A directory renamed in place, moved to another parent or below a renamed parent keeps its
// watch and its record: a directory made inside it is watched, whether it comes at once (in
// the same batch of events as the move) or after the move was taken in. The records find
// every directory where it now is, and so after the watches are rebuilt.
TEST_F(ChangeWatchTest, DirectoriesMadeInsideRenamedOrMovedOnesAreWatched)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> moves;   // within the case's own folder
        const char* made;
    } cases[] = {
        {"renamed in place", {{"p/d", "p/e"}}, "p/e/new"},
        {"renamed twice", {{"p/d", "p/e"}, {"p/e", "p/f"}}, "p/f/new"},
        {"moved to another parent", {{"p/d", "q/d"}}, "q/d/new"},
        {"its parent renamed", {{"p", "r"}}, "r/d/new"},
    };
    const bool settles[] = {false, true};
    auto base = [&](std::size_t c, bool settle) { return root / ("case" + std::to_string(c) + (settle ? "s" : "")); };
    for (std::size_t c = 0; c < std::size(cases); ++c)
        for (bool settle : settles) {
            fs::create_directories(base(c, settle) / "p" / "d");
            fs::create_directories(base(c, settle) / "q");
        }
    Arm(true);
    for (std::size_t c = 0; c < std::size(cases); ++c)
        for (bool settle : settles) {
            const std::string what = std::string(cases[c].what) + (settle ? ", made later" : ", made at once");
            FindNextChangeNotification(watch);
            for (const auto& [from, to] : cases[c].moves)
                fs::rename(base(c, settle) / from, base(c, settle) / to);
            if (settle) {
                ASSERT_TRUE(Eventually([&] { return WaitForSingleObject(watch, 0) == WAIT_OBJECT_0; })) << what;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            const fs::path made = base(c, settle) / cases[c].made;
            fs::create_directory(made);
            EXPECT_TRUE(Eventually([&] {
                const auto watched = WatchedPathsForTest(watch);
                return std::binary_search(watched.begin(), watched.end(), made.string());
            })) << what;
            FindNextChangeNotification(watch);
            WriteFile(made / "x", 1);
            EXPECT_TRUE(Eventually([&] { return WaitForSingleObject(watch, 0) == WAIT_OBJECT_0; })) << what;
        }
    EXPECT_EQ(WatchedPathsForTest(watch), DirectoriesInside());
    EXPECT_EQ(watch->WatchedDirectoryCount(), DirectoriesInside().size());
    RebuildChangeWatchForTest(watch);
    EXPECT_TRUE(Eventually([&] { return WatchedPathsForTest(watch) == DirectoriesInside(); }));
}

// New directories waiting for their parents to be found when the watches are rebuilt name
// those parents by the old descriptors: the rebuild carries them over to the fresh ones.
TEST_F(ChangeWatchTest, DirectoriesMadeWhileTheWatchesAreRebuiltAreWatched)
{
    constexpr int kParents = 40;
    for (int i = 0; i < kParents; ++i)
        fs::create_directories(root / "p" / std::to_string(i));
    Arm(true);
    std::atomic<bool> making{true};
    std::thread rebuilds([&] {
        while (making.load()) {
            RebuildChangeWatchForTest(watch);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    for (int i = 0; i < kParents; ++i) {
        fs::create_directories(root / "p" / std::to_string(i) / "new" / "inner");
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    making.store(false);
    rebuilds.join();
    EXPECT_TRUE(Eventually([&] { return WatchedPathsForTest(watch) == DirectoriesInside(); }))
        << WatchedPathsForTest(watch).size() << " of " << DirectoriesInside().size() << " found watched";
    FindNextChangeNotification(watch);
    WriteFile(root / "p" / std::to_string(kParents - 1) / "new" / "inner" / "x", 1);
    EXPECT_TRUE(Eventually([&] { return WaitForSingleObject(watch, 0) == WAIT_OBJECT_0; }));
}

// A new directory whose parent went or was replaced by another before the watch found the
// parent: the change is told, nothing is watched through the parent that is no longer there,
// and the directories that are there keep their records.
TEST_F(ChangeWatchTest, ANewDirectoryWhoseParentWentOrWasReplacedIsNotWatchedThere)
{
    const fs::path outside = Sandbox::MakeDir("watch-gone");
    struct Case {
        const char* what;
        std::function<void(const fs::path& away)> meanwhile;
    } cases[] = {
        {"parent removed", [&](const fs::path&) { fs::remove_all(root / "b"); }},
        {"parent moved out", [&](const fs::path& away) { fs::rename(root / "b", away); }},
        {"parent replaced",
         [&](const fs::path& away) {
             fs::rename(root / "b", away);
             fs::create_directories(root / "b" / "new");
         }},
        {"parent replaced by a link",
         [&](const fs::path& away) {
             fs::rename(root / "b", away);
             fs::create_directory_symlink(away, root / "b");
         }},
    };
    // The previous case's watch may still be finding the parent of the fresh "b": the hook
    // acts only once this case's "new" is made.
    std::atomic<bool> made{false}, ran{false}, done{false};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path away = outside / std::to_string(i);
        made = false;
        ran = false;
        done = false;
        SetChangeWatchOptionsForTest({.beforeFindingParents = [&made, &ran, &done, &c, away] {
            if (made.load() && !ran.exchange(true)) {
                c.meanwhile(away);
                done = true;
            }
        }});
        fs::remove_all(root / "b");
        fs::create_directory(root / "b");
        if (watch)
            FindCloseChangeNotification(watch);
        Arm(true);
        made = true;
        fs::create_directory(root / "b" / "new");
        EXPECT_TRUE(Eventually([&] { return WaitForSingleObject(watch, 0) == WAIT_OBJECT_0; })) << c.what;
        ASSERT_TRUE(Eventually([&] { return done.load(); })) << c.what;
        EXPECT_TRUE(Eventually([&] { return WatchedPathsForTest(watch) == DirectoriesInside(); })) << c.what;
        // What went away is not watched from the new directory in it.
        FindNextChangeNotification(watch);
        if (fs::exists(away / "new"))
            WriteFile(away / "new" / "x", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT) << c.what;
        // The directories that are there still tell of changes.
        WriteFile(root / "a" / "deep" / "y", 1);
        EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0) << c.what;
        fs::remove(root / "a" / "deep" / "y");
        SetChangeWatchOptionsForTest({});
    }
}

// The inotify instances this process holds.
static int InotifyInstances()
{
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        // The error code keeps a descriptor that closes during the loop from throwing: the path
        // comes back empty and is not counted.
        std::error_code ec;
        if (fs::read_symlink(e.path(), ec).string() == "anon_inode:inotify")
            ++n;
    }
    return n;
}

TEST_F(ChangeWatchTest, WatchesTogetherKeepToTheirBudgetOfDescriptors)
{
    SetChangeWatchOptionsForTest({.maxExtraTables = 3});
    fs::path other = Sandbox::MakeDir("other");
    for (int i = 0; i < 40; ++i) {
        fs::create_directories(root / "many" / std::to_string(i));
        fs::create_directories(other / std::to_string(i));
    }
    ConfigureDrivesFromList("W=" + root.string() + ";V=" + other.string());
    // Taken before the first watch is made, so that other instances in the process do not disturb
    // the sums.
    const int before = InotifyInstances();
    Arm(true);
    ChangeHandle second = FindFirstChangeNotificationA("V:\\", true, kNamesAndSizes);
    std::thread([&] { Walk("V:\\"); }).join();
    // Which extra tables are used follows the directories' inodes: at most three of them.
    EXPECT_LE(InotifyInstances() - before, 2 + 3) << "one each, three extra between them";
    // The usual four, many, and its 40 directories make 45; drive V has its root and 40, which is
    // 41. The budget limits descriptors and must not cost watched directories.
    EXPECT_EQ(watch->WatchedDirectoryCount(), 4u + 1 + 40);
    EXPECT_EQ(second->WatchedDirectoryCount(), 1u + 40);
    WriteFile(other / "39" / "x", 1);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    FindCloseChangeNotification(second);
    FindCloseChangeNotification(watch);
    // Closed above, so TearDown must not see it again.
    watch = nullptr;
    EXPECT_EQ(InotifyInstances(), before) << "all given back";
}

TEST_F(ChangeWatchTest, DirectoriesOfOtherDrivesAreNotWatched)
{
    fs::path other = Sandbox::MakeDir("other");
    fs::create_directory(other / "d");
    ConfigureDrivesFromList("W=" + root.string() + ";V=" + other.string());
    Arm();
    std::size_t before = watch->WatchedDirectoryCount();
    // The note reaches the platform while a watch on W exists, but its path lies on V, so neither
    // the count nor the signal may change.
    DirectoryListing listing;
    ASSERT_TRUE(listing.Open("V:\\d\\"));
    NoteDirectoryOpened(listing.Fd(), "V:\\d\\");
    EXPECT_EQ(watch->WatchedDirectoryCount(), before);
    WriteFile(other / "d" / "x", 1);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
}

TEST_F(ChangeWatchTest, AFailedSetUpIsAHandleWhoseWaitsFail)
{
    struct Case {
        const char* what;
        std::string path;
        bool failSetUp;
    } cases[] = {
        {"no such drive", "Q:\\", false},
        {"vanished root", "W:\\gone\\", false},
        {"set-up refused", "W:\\", true},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so a refusal applies to its own case alone.
        SetChangeWatchOptionsForTest({.failSetUp = c.failSetUp});
        ChangeHandle h = FindFirstChangeNotificationA(c.path, true, kNamesAndSizes);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_FALSE(h->IsValid()) << c.what;
        // The event is set from the start and stands second, behind the failed handle. Were it
        // taken, IsSet would be false after the wait.
        Event event(false, true);
        Waitable* pair[2] = {h, &event};
        EXPECT_EQ(WaitForMultipleObjects(pair, 0), WAIT_FAILED) << c.what;
        EXPECT_TRUE(event.IsSet()) << "a failed wait takes nothing: " << c.what;
        EXPECT_FALSE(FindNextChangeNotification(h)) << c.what;
        // A failed handle is still an object that has to be closed. It is not kept in the
        // fixture's member, so that happens here.
        EXPECT_TRUE(FindCloseChangeNotification(h)) << c.what;
    }
}

TEST_F(ChangeWatchTest, WhenWatchesRunOutItPollsApproximately)
{
    // The tree needs four watches, so the walk runs past the limit of two and the handle has to
    // change its mode on the way.
    SetChangeWatchOptionsForTest({.maxWatches = 2});
    watch = FindFirstChangeNotificationA("W:\\", true, kNamesAndSizes);
    Walk("W:\\");
    ASSERT_TRUE(watch->IsValid());
    EXPECT_EQ(watch->GetMode(), ChangeWatch::Mode::Polling);
    EXPECT_TRUE(watch->IsApproximate());
    EXPECT_EQ(watch->WatchedDirectoryCount(), 0u) << "every watch given back";
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);

    // Directory times move in coarse ticks: let one pass between the changes.
    auto nextTick = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    nextTick();
    // 50000 bytes take up new disk blocks, in contrast to the rename further down, which moves
    // none.
    WriteFile(root / "b" / "new.txt", 50000);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
    FindNextChangeNotification(watch);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
    // A name change in a top directory shows in its time even when no block moves.
    nextTick();
    fs::rename(root / "b" / "new.txt", root / "b" / "renamed.txt");
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
}

TEST_F(ChangeWatchTest, ClosingWhileNewDirectoriesArriveIsSafe)
{
    // A round makes 1 + 50 * 2 = 101 directories and closes the handle at once, with no wait for
    // them to be taken in. The round number in the name keeps them new each time.
    for (int round = 0; round < 5; ++round) {
        Arm();
        for (int i = 0; i < 50; ++i)
            fs::create_directories(root / ("r" + std::to_string(round)) / std::to_string(i) / "x");
        EXPECT_TRUE(FindCloseChangeNotification(watch));
        watch = nullptr;
    }
}

TEST_F(ChangeWatchTest, ALinkSwappedIntoThePathDoesNotLeadTheWatchAway)
{
    fs::path outside = Sandbox::MakeDir("watch-outside");
    fs::create_directories(outside / "deep");
    watch = FindFirstChangeNotificationA("W:\\", true, kNamesAndSizes);
    ASSERT_TRUE(watch->IsValid());
    DirectoryListing listing;
    // The open listing holds the real a/deep, whatever its path leads to afterwards.
    ASSERT_TRUE(listing.Open("W:\\a\\deep\\"));
    // Between the opening and the note, "a" becomes a link to a folder outside that has a
    // "deep" of its own.
    fs::rename(root / "a", root / "a.old");
    fs::create_directory_symlink(outside, root / "a");
    // The path now leads to the deep folder outside, while the descriptor still belongs to the one
    // in a.old. The watch must go by the descriptor.
    NoteDirectoryOpened(listing.Fd(), "W:\\a\\deep\\");
    // The root, and a.old with its deep as they are moved in: the one listed among them.
    ASSERT_TRUE(Eventually([&] { return watch->WatchedDirectoryCount() == 3; }))
        << watch->WatchedDirectoryCount() << " directories watched";
    // The move and the new link have signalled already. After this, the write outside must stay
    // silent, and the write in a.old then shows that the handle can still signal.
    FindNextChangeNotification(watch);
    WriteFile(outside / "deep" / "elsewhere.txt", 1);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_TIMEOUT);
    WriteFile(root / "a.old" / "deep" / "here.txt", 1);
    EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
}
