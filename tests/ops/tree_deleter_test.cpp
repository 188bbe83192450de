// The deletion walk on real trees in the sandboxed drive C, with scripted answers to its
// failure messages and failures made real through the platform's fault hook.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ops/tree_deleter.h"
#include "platform/drives_internal.h"
#include "platform/file_ops_internal.h"
#include "tests/support/bind_mount.h"
#include "tests/support/openat2_filter.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using tarnwell::test::Sandbox;
using tarnwell::test::ScopedMount;
using tarnwell::test::WriteFile;
using Answer = CTreeDeleter::Answer;

namespace {

fs::path DriveC()
{
    return Sandbox::Root() / "drives" / "C";
}

// A fresh directory in drive C and its program path ("C:\name\").
struct Fixture {
    fs::path native;
    std::string program;
};

Fixture MakeFixture(const std::string& name)
{
    static int counter = 0;
    std::string leaf = name + std::to_string(++counter);
    Fixture f{DriveC() / leaf, "C:\\" + leaf + "\\"};
    fs::create_directories(f.native);
    return f;
}

// Answers in order, records every message shown.
struct ScriptedAsk {
    std::deque<Answer> answers;
    std::vector<std::string> shown;
    std::function<void(const std::string&)> onAsk;

    CTreeDeleter::AskFn Fn()
    {
        return [this](const std::string& text) {
            shown.push_back(text);
            if (onAsk)
                onAsk(text);
            if (answers.empty())
                return Answer::Ignore;
            Answer a = answers.front();
            answers.pop_front();
            return a;
        };
    }
};

// Makes the named operation fail on one name with EACCES while `failing` is true.
struct FaultOn {
    FaultOn(std::string op, std::string name, bool* failing)
    {
        platform::SetFileOpFaultHookForTest(
            [op, name, failing](std::string_view o, std::string_view p) {
                return (*failing && o == op && p == name) ? EACCES : 0;
            });
    }
    ~FaultOn() { platform::SetFileOpFaultHookForTest({}); }
};

// The names of a tree in listing order, depth first, each directory after its contents:
// the order the deletion must follow.
void ExpectedOrder(const fs::path& dir, std::vector<std::string>& out)
{
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..")
            continue;
        entries.emplace_back(n, e->d_type == DT_DIR);
    }
    closedir(d);
    for (auto& [n, isDir] : entries) {
        if (isDir)
            ExpectedOrder(dir / n, out);
        out.push_back(n);
    }
}

}  // namespace

TEST(TreeDeleter, MessagesAreByteForByte)
{
    EXPECT_EQ(CTreeDeleter::FileMessage("C:\\A\\b.txt"),
              "C:\\A\\b.txt\r\n の削除に失敗しました\r\n他のアプリケーションが使用しているかも知れません");
    EXPECT_EQ(CTreeDeleter::DirectoryMessage("C:\\A"),
              "ディレクトリ C:\\A が削除できません。次のような原因が考えられます。\r\n"
              " 1.ディレクトリにファイルが残っている。\r\n 2.読み取り専用属性がついている。\r\n"
              " 3.他のアプリケーションが使用している。\r\n 4.あなたが削除できる権利を持っていない。\r\n");
}

TEST(TreeDeleter, DeletesQuietlyWhatCanGo)
{
    // An empty directory, a read-only file, hidden files, odd names: all go without a word.
    Fixture f = MakeFixture("quiet");
    fs::create_directories(f.native / "empty");
    WriteFile(f.native / "ro.txt", 10);
    fs::permissions(f.native / "ro.txt", fs::perms::owner_read, fs::perm_options::replace);
    WriteFile(f.native / ".hidden", 3);
    const char* odd[] = {"back\\slash", " blank ", "...", "..x", "日本語の名前", "a b\\c"};
    for (const char* n : odd) {
        WriteFile(f.native / n, 1);
        fs::create_directories(f.native / (std::string("dir ") + n));
        WriteFile(f.native / (std::string("dir ") + n) / n, 2);
    }
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    EXPECT_TRUE(ask.shown.empty()) << ask.shown.front();
    EXPECT_FALSE(fs::exists(f.native));
    EXPECT_TRUE(fs::exists(DriveC()));
}

TEST(TreeDeleter, HardLinkedReadOnlyFileKeepsItsModeOutside)
{
    Fixture outside = MakeFixture("linked");
    WriteFile(outside.native / "shared.txt", 4);
    fs::permissions(outside.native / "shared.txt", fs::perms::owner_read, fs::perm_options::replace);
    Fixture f = MakeFixture("hardlinks");
    fs::create_hard_link(outside.native / "shared.txt", f.native / "link.txt");
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    EXPECT_TRUE(ask.shown.empty());
    EXPECT_FALSE(fs::exists(f.native));
    EXPECT_EQ(fs::status(outside.native / "shared.txt").permissions(), fs::perms::owner_read);
}

TEST(TreeDeleter, VanishedDirectorySaysNothing)
{
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run("C:\\no such dir\\"));
    EXPECT_TRUE(ask.shown.empty());
}

TEST(TreeDeleter, DepthFirstInListingOrder)
{
    Fixture f = MakeFixture("order");
    for (int i = 0; i < 6; ++i) {
        fs::path d = f.native / ("d" + std::to_string(i));
        WriteFile(d / ("f" + std::to_string(i)), 1);
        WriteFile(d / ("s" + std::to_string(i)) / ("g" + std::to_string(i)), 1);
        WriteFile(f.native / ("top" + std::to_string(i)), 1);
    }
    std::vector<std::string> expected;
    ExpectedOrder(f.native, expected);

    std::vector<std::string> seen;
    platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view name) {
        if (op == "DeleteFileAt" || op == "RemoveDirectoryAt")
            seen.emplace_back(name);
        return 0;
    });
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    platform::SetFileOpFaultHookForTest({});
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(fs::exists(f.native));
}

TEST(TreeDeleter, RetryAfterTheCauseIsGoneSucceeds)
{
    Fixture f = MakeFixture("retry");
    WriteFile(f.native / "sub" / "held.txt", 5);
    WriteFile(f.native / "sub" / "other.txt", 5);
    bool failing = true;
    FaultOn fault("DeleteFileAt", "held.txt", &failing);
    ScriptedAsk ask;
    ask.answers = {Answer::Retry, Answer::Retry};
    ask.onAsk = [&](const std::string&) {
        if (ask.shown.size() == 2)
            failing = false;  // the other program lets go before the second retry
    };
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    ASSERT_EQ(ask.shown.size(), 2u);
    EXPECT_EQ(ask.shown[0], CTreeDeleter::FileMessage(f.program + "sub\\held.txt"));
    EXPECT_FALSE(fs::exists(f.native));
}

TEST(TreeDeleter, IgnoreGivesOneDirectoryMessagePerEnclosingDirectory)
{
    Fixture f = MakeFixture("ignore");
    WriteFile(f.native / "a" / "b" / "held.txt", 5);
    WriteFile(f.native / "a" / "b" / "gone.txt", 5);
    WriteFile(f.native / "a" / "sibling.txt", 5);
    bool failing = true;
    FaultOn fault("DeleteFileAt", "held.txt", &failing);
    ScriptedAsk ask;  // everything ignored
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    std::string top = f.program.substr(0, f.program.size() - 1);
    std::vector<std::string> expected = {
        CTreeDeleter::FileMessage(f.program + "a\\b\\held.txt"),
        CTreeDeleter::DirectoryMessage(top + "\\a\\b"),
        CTreeDeleter::DirectoryMessage(top + "\\a"),
        CTreeDeleter::DirectoryMessage(top),
    };
    EXPECT_EQ(ask.shown, expected);
    EXPECT_TRUE(fs::exists(f.native / "a" / "b" / "held.txt"));
    EXPECT_FALSE(fs::exists(f.native / "a" / "b" / "gone.txt"));
    EXPECT_FALSE(fs::exists(f.native / "a" / "sibling.txt"));
}

TEST(TreeDeleter, AbortAtDepthStopsEveryLevel)
{
    // The failing file sits two levels down in the first directory; whatever the listing
    // order puts after it, at any level, must stay.
    Fixture f = MakeFixture("abort");
    WriteFile(f.native / "a" / "b" / "held.txt", 5);
    for (int i = 0; i < 8; ++i) {
        WriteFile(f.native / "a" / "b" / ("x" + std::to_string(i)), 1);
        WriteFile(f.native / "a" / ("y" + std::to_string(i)), 1);
        WriteFile(f.native / ("z" + std::to_string(i)), 1);
    }
    std::vector<std::string> order;
    ExpectedOrder(f.native, order);
    auto heldAt = std::find(order.begin(), order.end(), "held.txt") - order.begin();

    bool failing = true;
    FaultOn fault("DeleteFileAt", "held.txt", &failing);
    ScriptedAsk ask;
    ask.answers = {Answer::Abort};
    CTreeDeleter deleter(ask.Fn());
    EXPECT_TRUE(deleter.Run(f.program));
    EXPECT_EQ(ask.shown.size(), 1u);
    // Everything before the failing file is gone, everything after it is still there.
    std::vector<std::string> left;
    ExpectedOrder(f.native, left);
    std::vector<std::string> expectLeft(order.begin() + heldAt, order.end());
    std::sort(left.begin(), left.end());
    std::sort(expectLeft.begin(), expectLeft.end());
    EXPECT_EQ(left, expectLeft);
}

TEST(TreeDeleter, AbortOnADirectoryMessage)
{
    Fixture f = MakeFixture("abortdir");
    WriteFile(f.native / "a" / "f", 1);
    bool failing = true;
    FaultOn fault("RemoveDirectoryAt", "a", &failing);
    ScriptedAsk ask;
    ask.answers = {Answer::Abort};
    CTreeDeleter deleter(ask.Fn());
    EXPECT_TRUE(deleter.Run(f.program));
    EXPECT_EQ(ask.shown.size(), 1u);  // the top directory is not tried after Abort
    EXPECT_TRUE(fs::exists(f.native / "a"));
}

TEST(TreeDeleter, SymlinkToOutsideIsRemovedAsItself)
{
    Fixture outside = MakeFixture("outside");
    WriteFile(outside.native / "keep.txt", 7);
    Fixture f = MakeFixture("links");
    fs::create_directory_symlink(outside.native, f.native / "to-dir");
    fs::create_symlink(outside.native / "keep.txt", f.native / "to-file");
    fs::create_symlink(f.native / "nowhere", f.native / "dangling");
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    EXPECT_TRUE(ask.shown.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.native)));
    EXPECT_TRUE(fs::exists(outside.native / "keep.txt"));
}

TEST(TreeDeleter, DirectorySwappedForALinkDuringTheRunCannotRedirectIt)
{
    Fixture outside = MakeFixture("victim");
    WriteFile(outside.native / "precious.txt", 7);
    Fixture f = MakeFixture("swap");
    WriteFile(f.native / "sub" / "first", 1);
    WriteFile(f.native / "sub" / "precious.txt", 1);
    bool swapped = false;
    platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view) {
        if (!swapped && op == "DeleteFileAt") {
            // Inside sub's listing: replace sub by a link to the victim directory.
            swapped = true;
            fs::rename(f.native / "sub", f.native / "moved");
            fs::create_directory_symlink(outside.native, f.native / "sub");
        }
        return 0;
    });
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    deleter.Run(f.program);
    platform::SetFileOpFaultHookForTest({});
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(fs::exists(outside.native / "precious.txt"));
    EXPECT_TRUE(fs::is_directory(outside.native));
}

TEST(TreeDeleter, DriveRootContentsGoAndItsRemovalIsReported)
{
    Fixture root = MakeFixture("driveD");
    WriteFile(root.native / "x" / "y.txt", 3);
    WriteFile(root.native / "z.txt", 3);
    platform::ConfigureDrivesFromList("C=" + DriveC().string() + ";D=" + root.native.string());
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run("D:\\"));
    platform::ResetDrivesForTest();
    ASSERT_EQ(ask.shown.size(), 1u);
    EXPECT_EQ(ask.shown[0], CTreeDeleter::DirectoryMessage("D:"));
    EXPECT_TRUE(fs::is_directory(root.native));
    EXPECT_TRUE(fs::is_empty(root.native));
}

TEST(TreeDeleter, MountPointBelowIsNotEntered)
{
    Fixture f = MakeFixture("mount");
    fs::path mp = f.native / "mnt";
    fs::create_directories(mp);
    WriteFile(f.native / "plain.txt", 1);
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a tmpfs needs root";
    if (mount("tarnwell-test", mp.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << strerror(errno);
    WriteFile(mp / "inside.txt", 4);
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    bool inside = fs::exists(mp / "inside.txt");
    umount2(mp.c_str(), MNT_DETACH);
    EXPECT_TRUE(inside);
    // The mount point stays, so the enclosing directory cannot go: one directory message.
    ASSERT_EQ(ask.shown.size(), 1u);
    EXPECT_EQ(ask.shown[0], CTreeDeleter::DirectoryMessage(f.program.substr(0, f.program.size() - 1)));
    EXPECT_FALSE(fs::exists(f.native / "plain.txt"));
}

namespace {

// Makes a chain of `depth` nested directories named "d" below dir, with a file in every
// `fileEvery`th one, relative to descriptors (the paths are longer than the kernel takes).
void MakeChain(const fs::path& dir, int depth, int fileEvery)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(next, 0);
        close(fd);
        fd = next;
        if (fileEvery && i % fileEvery == 0) {
            int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0444);  // read-only too
            ASSERT_GE(file, 0);
            ASSERT_EQ(write(file, "data", 4), 4);
            close(file);
        }
    }
    close(fd);
}

// The soft descriptor limit lowered for one test.
struct SoftLimit {
    rlimit old{};
    explicit SoftLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit tight = old;
        tight.rlim_cur = std::min(soft, old.rlim_max);
        setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~SoftLimit() { setrlimit(RLIMIT_NOFILE, &old); }
};

int LowestFreeDescriptor()
{
    int fd = fcntl(0, F_DUPFD, 0);
    if (fd < 0)
        fd = open("/", O_RDONLY | O_CLOEXEC);
    close(fd);
    return fd;
}

}  // namespace

TEST(TreeDeleter, DeepChainUnderTheUsualDescriptorLimitGoesWithoutAQuestion)
{
    // Deeper than the soft limit of descriptors, and deeper again than the levels that keep
    // theirs: a 2,100-level chain under a limit of 1,024; and a short one under a limit just
    // above what the process holds, which leaves the deletion only a handful of descriptors.
    struct Case {
        const char* what;
        int depth;
        rlim_t limit;
    } cases[] = {
        {"2100 levels, limit 1024", 2100, 1024},
        {"300 levels, a few descriptors", 300, static_cast<rlim_t>(LowestFreeDescriptor() + 4)},
    };
    for (const Case& c : cases) {
        Fixture f = MakeFixture("chain");
        MakeChain(f.native, c.depth, 7);
        WriteFile(f.native / "top.txt", 3);
        ScriptedAsk ask;
        CTreeDeleter deleter(ask.Fn());
        bool aborted;
        {
            SoftLimit limit(c.limit);
            aborted = deleter.Run(f.program);
        }
        EXPECT_FALSE(aborted) << c.what;
        EXPECT_TRUE(ask.shown.empty()) << c.what << ": " << ask.shown.size() << " questions, first "
                                       << (ask.shown.empty() ? "" : ask.shown.front().substr(0, 80));
        EXPECT_FALSE(fs::exists(f.native)) << c.what;
        EXPECT_EQ(deleter.Removed(), uint64_t(c.depth + (c.depth + 6) / 7 + 2)) << c.what;  // with top.txt and itself
    }
}

TEST(TreeDeleter, BeyondTheHeldLevelsTheOrderIsStillTheListingOrder)
{
    // Past the levels that keep their listing open, each directory with files and two
    // subdirectories: every one is emptied where it is listed, and the deletion order is
    // the one of a walk that holds every level.
    Fixture f = MakeFixture("deeporder");
    fs::path dir = f.native;
    const int depth = int(CTreeDeleter::kHeldLevels) + 12;
    for (int i = 0; i < depth; ++i) {
        if (i >= int(CTreeDeleter::kHeldLevels) - 3) {
            WriteFile(dir / ("a" + std::to_string(i)), 1);
            WriteFile(dir / ("side" + std::to_string(i)) / "s", 1);
            WriteFile(dir / ("z" + std::to_string(i)), 1);
        }
        dir /= "n";
        fs::create_directory(dir);
    }
    std::vector<std::string> expected;
    ExpectedOrder(f.native, expected);
    std::vector<std::string> seen;
    platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view name) {
        if (op == "DeleteFileAt" || op == "RemoveDirectoryAt")
            seen.emplace_back(name);
        return 0;
    });
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    platform::SetFileOpFaultHookForTest({});
    EXPECT_TRUE(ask.shown.empty());
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(fs::exists(f.native));
}

TEST(TreeDeleter, AReadOnlyFileSwappedForAnOutsideLinkKeepsTheOutsideMode)
{
    // Just before its read-only bit is cleared, the listed file becomes a hard link to a
    // read-only file outside the tree (or another file altogether).
    struct Case {
        const char* what;
        bool hardLink;
    } cases[] = {{"hard link to an outside file", true}, {"another file renamed over it", false}};
    for (const Case& c : cases) {
        Fixture outside = MakeFixture("keepmode");
        WriteFile(outside.native / "secret", 4);
        chmod((outside.native / "secret").c_str(), 0440);
        Fixture f = MakeFixture("swapro");
        WriteFile(f.native / "ro.txt", 4);
        chmod((f.native / "ro.txt").c_str(), 0444);
        WriteFile(f.native / "other", 4);
        chmod((f.native / "other").c_str(), 0440);
        bool swapped = false;
        platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view name) {
            if (op == "ClearReadOnlyAt" && name == "ro.txt" && !swapped) {
                swapped = true;
                fs::remove(f.native / "ro.txt");
                if (c.hardLink)
                    fs::create_hard_link(outside.native / "secret", f.native / "ro.txt");
                else
                    fs::rename(f.native / "other", f.native / "ro.txt");
            }
            return 0;
        });
        struct stat before{};
        stat((c.hardLink ? outside.native / "secret" : f.native / "other").c_str(), &before);
        ScriptedAsk ask;
        CTreeDeleter deleter(ask.Fn());
        deleter.Run(f.program);
        platform::SetFileOpFaultHookForTest({});
        ASSERT_TRUE(swapped) << c.what;
        struct stat st{};
        ASSERT_EQ(stat((outside.native / "secret").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0440u) << c.what;
        EXPECT_EQ(st.st_nlink, 1u) << c.what;  // the link in the tree went all the same
        EXPECT_TRUE(ask.shown.empty()) << c.what;
    }
}

TEST(TreeDeleter, RetryClearsTheReadOnlyBitOnlyOfAFileListedReadOnly)
{
    struct Case {
        const char* what;
        mode_t mode;
        int clears;  // over the first try and one Retry
    } cases[] = {{"listed read-only", 0444, 2}, {"listed writable", 0644, 0}};
    for (const Case& c : cases) {
        Fixture f = MakeFixture("retryro");
        WriteFile(f.native / "held", 1);
        chmod((f.native / "held").c_str(), c.mode);
        int clears = 0, deletes = 0;
        platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view name) {
            if (name != "held")
                return 0;
            if (op == "ClearReadOnlyAt")
                ++clears;
            if (op == "DeleteFileAt" && ++deletes == 1) {
                chmod((f.native / "held").c_str(), 0444);  // made read-only meanwhile
                return EBUSY;
            }
            return 0;
        });
        ScriptedAsk ask;
        ask.answers = {Answer::Retry};
        CTreeDeleter deleter(ask.Fn());
        EXPECT_FALSE(deleter.Run(f.program));
        platform::SetFileOpFaultHookForTest({});
        EXPECT_EQ(ask.shown.size(), 1u) << c.what;
        EXPECT_EQ(clears, c.clears) << c.what;
        EXPECT_FALSE(fs::exists(f.native)) << c.what;
    }
}

TEST(TreeDeleter, NothingOnAnotherMountIsTouchedWithOrWithoutOpenat2)
{
    // Folders and a read-only file from outside the drive, of the drive's own filesystem,
    // bind-mounted into the tree and over the selected directory itself.
    struct Mode {
        const char* what;
        bool withoutOpenat2;
    } modes[] = {{"openat2", false}, {"without openat2", true}};
    for (const Mode& mode : modes) {
        Fixture outside = MakeFixture("outsidebind");
        for (int i = 0; i < 6; ++i)
            WriteFile(outside.native / ("file" + std::to_string(i)), 10);
        WriteFile(outside.native / "sub" / "deeper", 10);
        WriteFile(outside.native / "../readonly-outside", 4);
        chmod((outside.native / "../readonly-outside").c_str(), 0444);
        Fixture f = MakeFixture("bindholder");
        fs::create_directories(f.native / "mnt");
        WriteFile(f.native / "over.txt", 1);
        WriteFile(f.native / "plain.txt", 1);
        Fixture selected = MakeFixture("bindselected");
        ScopedMount below = ScopedMount::Bind(outside.native, f.native / "mnt");
        if (!below.Mounted())
            GTEST_SKIP() << below.WhyNot();
        ScopedMount file = ScopedMount::Bind(outside.native / "../readonly-outside", f.native / "over.txt");
        ScopedMount self = ScopedMount::Bind(outside.native, selected.native);
        ASSERT_TRUE(file.Mounted() && self.Mounted());

        auto run = [&] {
            ScriptedAsk ask;
            CTreeDeleter deleter(ask.Fn());
            EXPECT_FALSE(deleter.Run(f.program)) << mode.what;
            // The file mounted over one of the tree cannot go (the file message); the mount
            // point stays, so its directory cannot either.
            ASSERT_EQ(ask.shown.size(), 2u) << mode.what;
            EXPECT_EQ(ask.shown[0], CTreeDeleter::FileMessage(f.program + "over.txt")) << mode.what;
            EXPECT_EQ(ask.shown[1], CTreeDeleter::DirectoryMessage(f.program.substr(0, f.program.size() - 1)));
            ScriptedAsk selfAsk;
            CTreeDeleter selfDeleter(selfAsk.Fn());
            EXPECT_FALSE(selfDeleter.Run(selected.program)) << mode.what;
            EXPECT_TRUE(selfAsk.shown.empty()) << mode.what;
        };
        if (mode.withoutOpenat2) {
            std::string whyNot;
            ASSERT_TRUE(tarnwell::test::RunWithOpenat2Failing(ENOSYS, run, whyNot)) << whyNot;
        } else {
            run();
        }
        below.Unmount();
        file.Unmount();
        self.Unmount();
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(fs::exists(outside.native / ("file" + std::to_string(i)))) << mode.what;
        EXPECT_TRUE(fs::exists(outside.native / "sub" / "deeper")) << mode.what;
        struct stat st{};
        ASSERT_EQ(stat((outside.native / "../readonly-outside").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0444u) << mode.what;
        EXPECT_FALSE(fs::exists(f.native / "plain.txt")) << mode.what;
        fs::remove(outside.native / "../readonly-outside");
    }
}

TEST(TreeDeleter, OutOfDescriptorsAtTheTopAsksInsteadOfSayingNothing)
{
    // The run's own directory cannot be opened for want of a descriptor: that is not a
    // directory that cannot be read, so the user hears of it and may try again.
    Fixture f = MakeFixture("toplimit");
    WriteFile(f.native / "sub" / "f", 1);
    std::string top = f.program.substr(0, f.program.size() - 1);
    std::unique_ptr<SoftLimit> limit;
    ScriptedAsk ask;
    ask.answers = {Answer::Retry};
    ask.onAsk = [&](const std::string&) { limit.reset(); };  // descriptors free again
    CTreeDeleter deleter(ask.Fn());
    limit = std::make_unique<SoftLimit>(static_cast<rlim_t>(LowestFreeDescriptor()));
    bool aborted = deleter.Run(f.program);
    limit.reset();
    EXPECT_FALSE(aborted);
    EXPECT_EQ(ask.shown, std::vector<std::string>{CTreeDeleter::DirectoryMessage(top)});
    EXPECT_FALSE(fs::exists(f.native));
}

namespace {

// Every regular file below dir, by its path relative to it.
std::vector<std::string> FilesBelow(const fs::path& dir)
{
    std::vector<std::string> files;
    if (!fs::exists(dir))
        return files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), dir).string());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

TEST(TreeDeleter, ADirectoryMovedAwayWhileAQuestionWaitsIsLeftWhereItWent)
{
    // The failing file lies in the directory that moves, or below it; the run's own
    // directory may move too. Whatever the answer, nothing at the new place goes, the files
    // written there after the move included, and the run says so once.
    struct Case {
        const char* what;
        const char* failing;  // below the run's directory
        const char* moving;   // "" = the run's directory itself
        Answer answer;
    } cases[] = {
        {"its own file, ignored", "sub/held.txt", "sub", Answer::Ignore},
        {"its own file, retried", "sub/held.txt", "sub", Answer::Retry},
        {"a file further down", "sub/inner/deep-held.txt", "sub", Answer::Ignore},
        {"the run's directory", "sub/held.txt", "", Answer::Ignore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f = MakeFixture("victim");
        Fixture keep = MakeFixture("keep");
        for (const char* rel : {"sub/held.txt", "sub/a.txt", "sub/inner/deep-held.txt", "sub/inner/b.txt",
                                "sub/deeper/c.txt", "top.txt"})
            WriteFile(f.native / rel, 8);
        const std::string failingName = fs::path(c.failing).filename().string();
        bool failing = true;
        FaultOn fault("DeleteFileAt", failingName, &failing);
        const fs::path movedTo = keep.native / "moved";
        std::vector<std::string> atNewPlace;
        ScriptedAsk ask;
        ask.answers = {c.answer};
        ask.onAsk = [&](const std::string&) {
            failing = false;  // a retry would find the file free
            fs::rename(f.native / c.moving, movedTo);
            WriteFile(movedTo / "new.txt", 3);
            WriteFile(movedTo / "newdir" / "n.txt", 3);
            atNewPlace = FilesBelow(movedTo);
        };
        CTreeDeleter deleter(ask.Fn());
        EXPECT_FALSE(deleter.Run(f.program));
        std::string failingPath = f.program + c.failing;
        std::replace(failingPath.begin(), failingPath.end(), '/', '\\');
        EXPECT_EQ(ask.shown, std::vector<std::string>{CTreeDeleter::FileMessage(failingPath)});
        ASSERT_FALSE(atNewPlace.empty());
        EXPECT_EQ(FilesBelow(movedTo), atNewPlace);
        const std::string movedPath = f.program + (*c.moving ? std::string(c.moving) + "\\" : "");
        EXPECT_EQ(deleter.MovedAway(), std::vector<std::string>{movedPath});
        // What stayed in place went, the run's directory with it.
        EXPECT_FALSE(fs::exists(f.native));
    }
    EXPECT_NE(CTreeDeleter::MovedAwayMessage({"C:\\A\\B\\"}).find("C:\\A\\B\\"), std::string::npos);
}

TEST(TreeDeleter, ADirectoryMovedAwayWhileItIsEmptiedIsNotFollowed)
{
    // Another program moves the directory out of the tree as soon as the deletion has taken
    // a file from below it, and writes into it at its new place.
    Fixture f = MakeFixture("followed");
    Fixture keep = MakeFixture("movedto");
    const std::vector<std::string> below = {"w/deeper/fw", "x/fx", "y/fy", "z/fz"};
    for (const std::string& rel : below)
        WriteFile(f.native / "sub" / rel, 5);
    WriteFile(f.native / "other" / "fo", 5);
    const fs::path movedTo = keep.native / "sub";
    std::string taken;
    platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view name) {
        for (const std::string& rel : below) {
            if (op == "DeleteFileAt" && taken.empty() && rel.ends_with("/" + std::string(name))) {
                taken = rel;
                fs::rename(f.native / "sub", movedTo);
                WriteFile(movedTo / "new.txt", 3);
            }
        }
        return 0;
    });
    ScriptedAsk ask;
    CTreeDeleter deleter(ask.Fn());
    EXPECT_FALSE(deleter.Run(f.program));
    platform::SetFileOpFaultHookForTest({});
    ASSERT_FALSE(taken.empty());
    std::vector<std::string> expected = below;
    expected.insert(expected.begin(), "new.txt");
    expected.erase(std::find(expected.begin(), expected.end(), taken));
    EXPECT_EQ(FilesBelow(movedTo), expected) << "only the file being deleted as it moved may go";
    EXPECT_EQ(deleter.MovedAway(), std::vector<std::string>{f.program + "sub\\"});
    EXPECT_TRUE(ask.shown.empty());
    EXPECT_FALSE(fs::exists(f.native));
}

namespace {

// Keeps every entry whose name begins with "keep", and notes the files made writable.
struct KeepByName : CTreeDeleter::FilePolicy {
    std::vector<std::string> asked, madeWritable;
    bool MayDelete(const platform::DirectoryListing&, std::string_view name, std::string_view relativePath) override
    {
        asked.emplace_back(relativePath);
        return !name.starts_with("keep");
    }
    void MadeWritable(const platform::DirectoryListing&, std::string_view, std::string_view relativePath) override
    {
        madeWritable.emplace_back(relativePath);
    }
};

}  // namespace

TEST(TreeDeleter, APolicyKeepsEntriesAndTheDirectoriesHoldingThemWithoutAQuestion)
{
    // kept/: one entry kept two levels down; late/: a file written after it was listed;
    // ignored/: a failure the user ignores, which still gets its directory message; gone/:
    // nothing kept, removed.
    Fixture f = MakeFixture("policy");
    WriteFile(f.native / "kept" / "a" / "keep.txt", 4);
    WriteFile(f.native / "kept" / "a" / "go.txt", 4);
    WriteFile(f.native / "kept" / "ro.txt", 4);
    fs::permissions(f.native / "kept" / "ro.txt", fs::perms::owner_read, fs::perm_options::replace);
    WriteFile(f.native / "late" / "trigger.txt", 4);
    WriteFile(f.native / "ignored" / "held.txt", 4);
    WriteFile(f.native / "gone" / "g.txt", 4);
    fs::create_symlink("nowhere", f.native / "gone" / "link");
    platform::SetFileOpFaultHookForTest([&](std::string_view op, std::string_view name) {
        if (op == "RemoveDirectoryAt" && name == "late" && !fs::exists(f.native / "late" / "unseen.txt"))
            WriteFile(f.native / "late" / "unseen.txt", 1);  // after its listing, before its removal
        return op == "DeleteFileAt" && name == "held.txt" ? EACCES : 0;
    });
    KeepByName policy;
    ScriptedAsk ask;  // Ignore to everything
    CTreeDeleter deleter(ask.Fn(), {}, &policy);
    EXPECT_FALSE(deleter.Run(f.program));
    platform::SetFileOpFaultHookForTest({});
    const std::string top = f.program.substr(0, f.program.size() - 1);
    EXPECT_EQ(ask.shown, (std::vector<std::string>{CTreeDeleter::FileMessage(f.program + "ignored\\held.txt"),
                                                   CTreeDeleter::DirectoryMessage(top + "\\ignored")}));
    EXPECT_EQ(FilesBelow(f.native), (std::vector<std::string>{"ignored/held.txt", "kept/a/keep.txt", "late/unseen.txt"}));
    EXPECT_EQ(deleter.Kept(), 2u) << "keep.txt, and late/ for what came after its listing";
    EXPECT_EQ(policy.madeWritable, std::vector<std::string>{"kept\\ro.txt"});
    std::sort(policy.asked.begin(), policy.asked.end());
    EXPECT_EQ(policy.asked, (std::vector<std::string>{"gone\\g.txt", "gone\\link", "ignored\\held.txt", "kept\\a\\go.txt",
                                                      "kept\\a\\keep.txt", "kept\\ro.txt", "late\\trigger.txt"}));
    EXPECT_FALSE(fs::exists(f.native / "gone"));
}
