// The deletion walk on real trees in the sandboxed drive C, with scripted answers to its
// failure messages and failures made real through the platform's fault hook.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "ops/tree_deleter.h"
#include "platform/drives.h"
#include "platform/file_ops.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using tarnwell::test::Sandbox;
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
