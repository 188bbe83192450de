// The compression runner on a shown main window with the real archiver library: the library
// missing and appearing, an old library, the move, and closing while archives are written; and
// what is left of a run when the window may end.
#include <dlfcn.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "ops/compression_runner.h"
#include "platform/codepage.h"
#include "platform/file_ops_internal.h"
#include "platform/library_internal.h"
#include "tests/ops/ops_window.h"
#include "tests/support/bind_mount.h"

using namespace ops_test;
using tarnwell::test::WriteFile;

namespace {

// Holds just the first line because the test compares it as a prefix and checks the closing line
// separately, which leaves the text between them unchecked.
const char* const kMissingFirstLine = "圧縮に必要なUNLHA32.DLLを追加してください\r\n";
const char* const kTooOld = "ご使用のUnLHA32.DLLはバージョンが古いようです";
// Passed to CountBoxes as a prefix, so a box whose text goes on after these words is counted too.
const char* const kRefused = "圧縮中です終了できません";

// A small tree with text, binary and empty files, an empty directory and odd names.
void FillTree(const fs::path& dir)
{
    WriteFile(dir / "a.txt", 5000, 'a');
    WriteFile(dir / "sub dir" / "b.bin", 70000, 'b');
    WriteFile(dir / "sub dir" / "日本語.txt", 10, 'j');
    WriteFile(dir / "empty.dat", 0);
    // No file comparison would notice this directory missing from an archive. Only the entry lists
    // in SameTree show it.
    fs::create_directories(dir / "nothing here");
}

// Byte-for-byte comparison of two trees.
bool SameTree(const fs::path& a, const fs::path& b, std::string& why)
{
    // Both lists hold paths relative to their own root, directories included, so the two trees can
    // be compared although they lie in different places.
    std::vector<std::string> left, right;
    for (auto& e : fs::recursive_directory_iterator(a))
        left.push_back(fs::relative(e.path(), a).string());
    for (auto& e : fs::recursive_directory_iterator(b))
        right.push_back(fs::relative(e.path(), b).string());
    // A directory iterator gives entries in no promised order, so without sorting two equal trees
    // could look different.
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    if (left != right) {
        why = "different entries";
        return false;
    }
    // The lists are equal from here on, so walking the left one covers the right one as well.
    for (const std::string& rel : left) {
        if (fs::is_directory(a / rel))
            continue;
        // Both files are read whole into memory, which suits the small trees used here. Binary
        // mode keeps the bytes as they are.
        std::ifstream x(a / rel, std::ios::binary), y(b / rel, std::ios::binary);
        std::string sx((std::istreambuf_iterator<char>(x)), {}), sy((std::istreambuf_iterator<char>(y)), {});
        if (sx != sy) {
            why = rel + " differs";
            return false;
        }
    }
    return true;
}

bool Extract(const fs::path& archive, const fs::path& into)
{
    fs::create_directories(into);
    // The single quotes let paths with spaces, such as "my proj.lzh", through the shell; a path
    // must not contain a single quote itself. lhasa unpacks into the current directory, hence the
    // cd first.
    std::string cmd = "cd '" + into.string() + "' && lhasa xq '" + archive.string() + "' >/dev/null 2>&1";
    // The status is 0 only if both the cd and lhasa succeeded, so a missing archive or a missing
    // lhasa program also comes back as false.
    return std::system(cmd.c_str()) == 0;
}

int CountBoxes(const std::vector<MessageBoxCall>& boxes, const std::string& prefix)
{
    int n = 0;
    // Each comparison adds 1 or 0. A text shorter than the prefix simply compares unequal.
    for (const auto& b : boxes)
        n += b.text.compare(0, prefix.size(), prefix) == 0;
    return n;
}

class CompressionRunnerTest : public OpsWindowTest {
protected:
    // A selected directory item for fixture f below drive C.
    HTREEITEM SelectDir(CMainDialog& w, const DirFixture& f)
    {
        HTREEITEM drive = DriveItem(w, 'C');
        // Gives the tree a second directory, so the fixture's item is not the only one below the
        // drive.
        AddDirItem(w, drive, "neighbour", "C:\\neighbour\\");
        // Cuts off "C:\" in front and the backslash at the end: "C:\work\" has 8 characters, and
        // the 4 from position 3 on are "work". The fixture must therefore lie directly below the
        // drive, with its program path ending in a backslash.
        std::string name = f.program.substr(3, f.program.size() - 4);
        HTREEITEM item = AddDirItem(w, drive, name, f.program);
        w.m_tree.SelectItem(item);
        return item;
    }

    // Returns while the archive may still be being written, so callers wait with
    // WaitForCompressions before they look at the result. The source node is the one selected at
    // the time of this call.
    void Compress(CMainDialog& w, const CCompressItem& item)
    {
        CCompressItem copy = item;
        w.m_compressionRunner.StartCompression(&copy, SelectedNode(w));
        // The runner works on its own copy: the item may go at once.
    }
};

}  // namespace

TEST_F(CompressionRunnerTest, NoSelectionOrNoItemDoesNothing)
{
    Run([&](CMainDialog& w) {
        CCompressItem item("x", ".", 2);
        // A null node, then a null item as well. The count is read straight afterwards without
        // waiting, so neither call may have left a run behind.
        w.m_compressionRunner.StartCompression(&item, nullptr);
        w.m_compressionRunner.StartCompression(nullptr, nullptr);
        EXPECT_EQ(w.m_runningCompressions.load(), 0);
        EXPECT_TRUE(Boxes().empty());
    });
}

TEST_F(CompressionRunnerTest, MissingLibraryIsReportedEachTimeAndFoundOnceItAppears)
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process, and that handle
    // counts as a reference, so it is closed again. With the library already loaded, the missing
    // case could not be relied on.
    if (void* loaded = dlopen("libunlha32.so", RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(loaded);
        GTEST_SKIP() << "the archiver library is already loaded in this process";
    }
    unsetenv("TARNWELL_LIBRARY_PATH");
    DirFixture empty = MakeDriveDir("nolib");
    DirFixture f = MakeDriveDir("later");
    FillTree(f.native);
    // The search goes to an existing but empty directory, so the library is not found there.
    platform::SetLibrarySearchDirsForTest({empty.native.string()});
    Run([&](CMainDialog& w) {
        SelectDir(w, f);
        CCompressItem item("here", ".", 2);
        // Two rounds show that the first failure does not silence the second: each command gives
        // its own box.
        for (int i = 0; i < 2; ++i) {
            Compress(w, item);
            WaitForCompressions(w);
        }
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        for (const auto& b : boxes) {
            EXPECT_EQ(b.text.compare(0, strlen(kMissingFirstLine), kMissingFirstLine), 0) << b.text;
            EXPECT_TRUE(b.text.ends_with("\r\nからダウンロードしてWindowsディレクトリに入れてください"));
            EXPECT_EQ(b.type, MB_OK | MB_ICONEXCLAMATION);
            EXPECT_TRUE(b.fromWorker);
        }
        EXPECT_EQ(w.m_compressionRunner.Archiver().Module(), nullptr);
        // The library is installed: the next command works, without a restart.
        platform::SetLibrarySearchDirsForTest({BinDir()});
        // The same window and runner go on from the two failures, so a remembered "not found"
        // would make this run fail.
        Compress(w, item);
        WaitForCompressions(w);
        // Still the two boxes from before: the run that found the library reported nothing.
        EXPECT_EQ(Boxes().size(), 2u);
        // The destination "." puts the archive beside the source directory, under its name with
        // .lzh added, and not inside it.
        EXPECT_TRUE(fs::is_regular_file(f.native.string() + ".lzh"));
        EXPECT_NE(w.m_compressionRunner.Archiver().Entry(), nullptr);
    });
}

TEST_F(CompressionRunnerTest, LibraryWithoutTheEntryIsTooOld)
{
    DirFixture old = MakeDriveDir("oldlib");
    // Common places of zlib, a real shared library that loads but lacks the archiver's entry. The
    // first one that exists is copied under the archiver's name, and the rest are then passed
    // over.
    const char* candidates[] = {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1",
                                "/lib64/libz.so.1", "/usr/lib/libz.so.1"};
    bool copied = false;
    for (const char* c : candidates)
        if (!copied && fs::exists(c))
            copied = fs::copy_file(c, old.native / "libunlha32.so");
    if (!copied)
        GTEST_SKIP() << "no shared library at hand to stand in for an old archiver";
    platform::SetLibrarySearchDirsForTest({old.native.string()});
    DirFixture f = MakeDriveDir("oldsrc");
    Run([&](CMainDialog& w) {
        SelectDir(w, f);
        CCompressItem item("old", ".", 2);
        for (int i = 0; i < 2; ++i) {
            Compress(w, item);
            WaitForCompressions(w);
        }
        auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, kTooOld);
        EXPECT_EQ(boxes[1].text, kTooOld);
        // Loading a library is not enough: without the entry in it the runner must not offer one.
        EXPECT_EQ(w.m_compressionRunner.Archiver().Entry(), nullptr);
    });
}

TEST_F(CompressionRunnerTest, ArchivesBesideTheDirectoryWithAndWithoutItsName)
{
    DirFixture top = MakeDriveDir("work");
    fs::path proj = top.native / "PROJ";
    FillTree(proj);
    fs::create_directories(top.native / "named");
    Run([&](CMainDialog& w) {
        HTREEITEM drive = DriveItem(w, 'C');
        HTREEITEM item = AddDirItem(w, drive, "PROJ", top.program + "PROJ\\");
        w.m_tree.SelectItem(item);
        Compress(w, CCompressItem("current", ".", 2));
        WaitForCompressions(w);
        // Besides the destination, the added 4 is what differs from the first run. It puts the
        // directory's own name in front of the members, so this archive unpacks to PROJ/a.txt
        // where the first one unpacks to a.txt.
        Compress(w, CCompressItem("named", top.program + "named\\", 2 | 4));
        WaitForCompressions(w);
    });
    EXPECT_TRUE(Boxes().empty());
    std::string why;
    fs::path out = top.native / "out-current";
    ASSERT_TRUE(Extract(top.native / "PROJ.lzh", out));
    EXPECT_TRUE(SameTree(proj, out, why)) << why;
    fs::path outNamed = top.native / "out-named";
    ASSERT_TRUE(Extract(top.native / "named" / "PROJ.lzh", outNamed));
    // The comparison starts one level lower than above, at the PROJ directory that the archive
    // itself brings along.
    EXPECT_TRUE(SameTree(proj, outNamed / "PROJ", why)) << why;
}

// The chooser gives paths in upper case, and settings written where case did not matter hold
// any case: such a source and destination name the folders of other case there are.
TEST_F(CompressionRunnerTest, UpperCasedSourceAndDestinationArchiveTheFoldersTheyName)
{
    DirFixture top = MakeDriveDir("case");
    const fs::path deep = top.native / "deep";
    FillTree(deep);
    fs::create_directories(top.native / "out");
    const std::string upper = platform::ToUpperSingleByte(top.program);
    // If upper-casing changed nothing, the paths would match the disk anyway and the test would
    // prove nothing.
    ASSERT_NE(upper, top.program);
    Run([&](CMainDialog& w) {
        SelectDir(w, top);
        CCompressItem plain("upper", upper + "OUT\\", CCompressItem::kNoCompress);
        // The item's own source takes the place of the selected directory: top is selected, but
        // deep is what gets archived.
        plain.SetSource(upper + "DEEP\\");
        Compress(w, plain);
        WaitForCompressions(w);
        // This destination is top itself, so the second DEEP.lzh lands beside deep and does not
        // meet the first one in out.
        CCompressItem named("upper with its name", upper, CCompressItem::kNoCompress | CCompressItem::kIncludeDirName);
        named.SetSource(upper + "DEEP\\");
        Compress(w, named);
        WaitForCompressions(w);
    });
    EXPECT_TRUE(Boxes().empty());
    std::string why;
    const fs::path out = top.native / "extracted";
    ASSERT_TRUE(Extract(top.native / "out" / "DEEP.lzh", out));
    EXPECT_TRUE(SameTree(deep, out, why)) << why;
    // The folder's name in the archive is the one on the disk.
    const fs::path outNamed = top.native / "extracted-named";
    // The archive file takes the name as it was given, DEEP, while the directory inside it is
    // called deep as on the disk.
    ASSERT_TRUE(Extract(top.native / "DEEP.lzh", outNamed));
    EXPECT_TRUE(SameTree(deep, outNamed / "deep", why)) << why;
}

TEST_F(CompressionRunnerTest, FailedArchiveWithMoveAsksNothingAndDeletesNothing)
{
    DirFixture f = MakeDriveDir("failing");
    FillTree(f.native);
    Run([&](CMainDialog& w) {
        SelectDir(w, f);
        // The destination does not exist: the library fails and reports it itself.
        Compress(w, CCompressItem("move", "C:\\no such place\\", 1 | 2));
        int closed = WaitForCompressions(w);
        // The library may have shown one box of its own. That one is not among Boxes(), which has
        // to stay empty: a move question after a failed archive would turn up there.
        EXPECT_LE(closed, 1);
    });
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(fs::exists(f.native / "sub dir" / "b.bin"));
}

TEST_F(CompressionRunnerTest, CompletedMoveRemovesTheDirectoryAndItsItem)
{
    DirFixture top = MakeDriveDir("move");
    fs::path src = top.native / "my proj";
    FillTree(src);
    fs::path copy = top.native / "copy";
    // The move deletes the source, so a copy made beforehand is what the extracted archive is
    // compared with at the end.
    fs::copy(src, copy, fs::copy_options::recursive);
    m_seam.messageBoxAnswers = {IDOK};
    Run([&](CMainDialog& w) {
        HTREEITEM parent = AddFixtureItem(w, top);
        HTREEITEM moved = AddDirItem(w, parent, "my proj", top.program + "my proj\\");
        HTREEITEM other = AddDirItem(w, parent, "copy", top.program + "copy\\");
        w.m_tree.SelectItem(moved);
        Compress(w, CCompressItem("move", ".", 1 | 2));
        // The user goes on and selects another directory while the archive is written.
        w.m_tree.SelectItem(other);
        WaitForCompressions(w);
        // Item data of 0 is how these tests see that an item is gone from the tree. The other item
        // and its selection must be untouched, so the runner has to remove the item of the path it
        // archived, not the one selected by then.
        EXPECT_EQ(w.m_tree.GetItemData(moved), 0u);
        EXPECT_NE(w.m_tree.GetItemData(other), 0u);
        EXPECT_EQ(PathOfItem(w, w.m_selection.itemNew.hItem), top.program + "copy\\");
    });
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ディレクトリ" + top.program + "my proj\\を\r\n削除します");
    EXPECT_EQ(boxes[0].type, MB_OKCANCEL | MB_ICONEXCLAMATION);
    EXPECT_FALSE(fs::exists(src));
    std::string why;
    fs::path out = top.native / "out";
    ASSERT_TRUE(Extract(top.native / "my proj.lzh", out));
    EXPECT_TRUE(SameTree(copy, out, why)) << why;
}

// The moved directory still selected, or a directory below it: the selection goes to the
// moved item's neighbour, as when the 削除 button removes it.
TEST_F(CompressionRunnerTest, CompletedMoveMovesASelectionInsideItToTheNeighbour)
{
    // The archive run is the same in both rounds; what differs is whether the selection is on the
    // moved item itself or on its child when the item goes.
    for (bool selectBelow : {false, true}) {
        SCOPED_TRACE(selectBelow ? "a directory below it selected" : "the moved directory selected");
        DirFixture top = MakeDriveDir(selectBelow ? "movebelow" : "moveself");
        fs::path src = top.native / "my proj";
        FillTree(src);
        fs::create_directories(top.native / "next");
        m_seam.messageBoxAnswers = {IDOK};
        Run([&](CMainDialog& w) {
            HTREEITEM parent = AddFixtureItem(w, top);
            HTREEITEM moved = AddDirItem(w, parent, "my proj", top.program + "my proj\\");
            HTREEITEM below = AddDirItem(w, moved, "sub dir", top.program + "my proj\\sub dir\\");
            // The sibling added after "my proj", and the one the selection is expected to land on.
            AddDirItem(w, parent, "next", top.program + "next\\");
            w.m_tree.SelectItem(moved);
            Compress(w, CCompressItem("move", ".", 1 | 2));
            if (selectBelow)
                w.m_tree.SelectItem(below);
            WaitForCompressions(w);
            EXPECT_EQ(w.m_tree.GetItemData(moved), 0u);
            EXPECT_EQ(PathOfItem(w, w.m_selection.itemNew.hItem), top.program + "next\\");
            // The window keeps its own record of the selection beside the tree's, and the two must
            // name the same item after the removal.
            EXPECT_EQ(w.m_tree.GetSelectedItem(), w.m_selection.itemNew.hItem);
        });
        EXPECT_FALSE(fs::exists(src));
    }
}

// A source reached through another mount is archived (the user chose its path), but the
// deletion, which never crosses a mount, cannot open it: the user is told, nothing is asked.
TEST_F(CompressionRunnerTest, MoveOfASourceTheDeletionCannotOpenSaysSoAndKeepsIt)
{
    // Both a mount namespace and a bind mount need privileges, so an ordinary user's run skips
    // here before anything is set up.
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    // This thread and the ones it starts (the run's) in a private copy of the mounts.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    DirFixture top = MakeDriveDir("through");
    fs::path elsewhere = top.native / "elsewhere";
    // The files really live below elsewhere. The item reaches the same files as mnt\proj, through
    // the mount.
    FillTree(elsewhere / "proj");
    fs::create_directories(top.native / "mnt");
    tarnwell::test::ScopedMount bound = tarnwell::test::ScopedMount::Bind(elsewhere, top.native / "mnt");
    if (!bound.Mounted())
        GTEST_SKIP() << bound.WhyNot();
    // Nothing should be asked, but if the question came after all, this OK would let the deletion
    // go on and the checks below would catch it.
    m_seam.messageBoxAnswers = {IDOK};
    HTREEITEM item{};
    Run([&](CMainDialog& w) {
        HTREEITEM drive = DriveItem(w, 'C');
        item = AddDirItem(w, drive, "proj", top.program + "mnt\\proj\\");
        w.m_tree.SelectItem(item);
        // The destination is named because "." would put the archive beside the source, that is
        // inside the mount, whereas the check below looks for it in top.
        Compress(w, CCompressItem("move", top.program, 1 | 2));
        WaitForCompressions(w);
        EXPECT_NE(w.m_tree.GetItemData(item), 0u) << "the item stays with its directory";
    });
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ディレクトリ" + top.program + "mnt\\proj\\を開けないため\r\nディレクトリは削除しません");
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONEXCLAMATION);
    // Looked up where the files really live, so the answer does not depend on the mount.
    EXPECT_TRUE(fs::exists(elsewhere / "proj" / "sub dir" / "b.bin"));
    EXPECT_TRUE(fs::is_regular_file(top.native / "proj.lzh"));
}

TEST_F(CompressionRunnerTest, CancelledMoveKeepsBoth)
{
    DirFixture f = MakeDriveDir("keep");
    FillTree(f.native);
    m_seam.messageBoxAnswers = {IDCANCEL};
    Run([&](CMainDialog& w) {
        HTREEITEM item = SelectDir(w, f);
        // With the question cancelled, the finished archive stays as well as the source, so the
        // user ends up with both.
        Compress(w, CCompressItem("move", ".", 1));
        WaitForCompressions(w);
        EXPECT_NE(w.m_tree.GetItemData(item), 0u);
    });
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(fs::exists(f.native / "a.txt"));
    EXPECT_TRUE(fs::is_regular_file(f.native.string() + ".lzh"));
}

TEST_F(CompressionRunnerTest, NoArchiveOnDiskMeansNoMove)
{
    // The library says 0, but the archive cannot be found: the source must stay.
    DirFixture f = MakeDriveDir("noarchive");
    FillTree(f.native);
    // Drops the closing backslash: "C:\noarchive\" becomes "C:\noarchive", which the archive's
    // path "C:\noarchive.lzh" starts with.
    const std::string archive = f.program.substr(0, f.program.size() - 1);
    platform::SetFileOpFaultHookForTest([archive](std::string_view op, std::string_view path) {
        // Only the attribute query for the archive fails, with ENOENT; 0 leaves every other
        // operation alone. The archive is really written, and just the look for it afterwards
        // comes back empty.
        return op == "GetFileAttributes" && path.starts_with(archive) && path.ends_with(".lzh") ? ENOENT : 0;
    });
    Run([&](CMainDialog& w) {
        SelectDir(w, f);
        Compress(w, CCompressItem("move", ".", 1));
        WaitForCompressions(w);
    });
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The single box has to be the notice that nothing is deleted, not the question whether to
    // delete.
    EXPECT_NE(boxes[0].text.find("は削除しません"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(fs::exists(f.native / "a.txt"));
}

TEST_F(CompressionRunnerTest, ArchiveInsideTheSourceIsNeverDeletedWithIt)
{
    DirFixture f = MakeDriveDir("inside");
    FillTree(f.native);
    Run([&](CMainDialog& w) {
        SelectDir(w, f);
        // The destination is the source directory itself, so deleting the source would take the
        // fresh archive with it and leave the user with neither.
        Compress(w, CCompressItem("into itself", f.program, 1));
        WaitForCompressions(w);
    });
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("は削除しません"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(fs::exists(f.native / "a.txt"));
}

TEST_F(CompressionRunnerTest, TwoRunsAtOnceAndTheWindowRefusesToEndUntilBothHaveEnded)
{
    DirFixture a = MakeDriveDir("twoA");
    DirFixture b = MakeDriveDir("twoB");
    FillTree(a.native);
    FillTree(b.native);
    // Both runs wait at their move question, held unanswered, while the UI thread goes on.
    m_seam.messageBoxAnswers = {IDCANCEL, IDCANCEL};
    // With the answers held back, both runs are sure to be still going while the window is asked
    // to end, however quickly the small trees are archived.
    m_seam.holdWorkerAnswers = true;
    Run([&](CMainDialog& w) {
        SelectDir(w, a);
        Compress(w, CCompressItem("move", ".", 1));
        SelectDir(w, b);
        Compress(w, CCompressItem("move", ".", 1));
        // Read before any UI events are processed, so each run must be counted within
        // StartCompression itself. Otherwise the window could be closed in the gap before a run's
        // thread gets going.
        EXPECT_EQ(w.m_runningCompressions.load(), 2);
        // The loop is bounded, so a run that never reaches its question fails the checks below
        // instead of hanging the test.
        for (int i = 0; i < 12000 && m_seam.HeldWorkerAnswers() < 2; ++i)
            framework::ProcessUiEvents(5);
        ASSERT_EQ(CountBoxes(Boxes(), "ディレクトリ"), 2);
        ASSERT_EQ(m_seam.HeldWorkerAnswers(), 2u);
        EXPECT_EQ(w.m_runningCompressions.load(), 2);
        // 終了, Esc and the close box are all refused while they run.
        w.GetDlgItem(IDOK)->Click();
        w.OnCancel();
        w.OnClose();
        // One refusal for each of the three ways to end the window, and none of them may disturb
        // the two runs.
        EXPECT_EQ(CountBoxes(Boxes(), kRefused), 3);
        EXPECT_TRUE(w.IsModalRunning());
        EXPECT_EQ(w.m_runningCompressions.load(), 2);
        // This has to come before the wait: a run cannot end while its question is unanswered.
        m_seam.ReleaseWorkerAnswers();
        WaitForCompressions(w);
        EXPECT_EQ(w.m_runningCompressions.load(), 0);
        // Now the request goes through.
        w.OnCancel();
        // Still three, so this request was not refused.
        EXPECT_EQ(CountBoxes(Boxes(), kRefused), 3);
    });
    EXPECT_TRUE(fs::is_regular_file(a.native.string() + ".lzh"));
    EXPECT_TRUE(fs::is_regular_file(b.native.string() + ".lzh"));
}

namespace {

// Set on the run's thread as it ends and read by the test's thread, hence atomic.
std::atomic<bool> g_threadDataGone{false};

// Something of the run's thread that goes only as the thread ends, after the run's own code.
struct ThreadData {
    ~ThreadData()
    {
        // The pause stretches the time between the end of the run's code and the end of its
        // thread. A closing wait that only watched the count would return within it and find the
        // flag still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_threadDataGone = true;
    }
};

// A window that only counts its runs.
class CountingOwner : public CCompressionOwner {
public:
    // The run in this test does nothing but hold data, so it can do without a window.
    CWnd* CompressionWindow() override { return nullptr; }
    void RemoveItemOfPath(const std::string&) override {}
};

}  // namespace

// The count goes down only after what the run held is gone, and the closing wait outlasts the
// run's thread itself: nothing of a run is left when the window may end.
TEST(CompressionRunner, CountAndClosingWaitOutlastEverythingOfTheRun)
{
    // Declared before the runner that refers to it, and so destroyed after it.
    CountingOwner owner;
    CCompressionRunner runner(owner);
    // -1 is no possible count, so the three outcomes stay apart: 1 means the held object went
    // while the run was still counted, 0 that the count went down first, and -1 that the object
    // never went.
    std::atomic<int> countWhenHeldWent{-1};
    struct Held {
        CCompressionOwner& owner;
        std::atomic<int>& countWhenGone;
        ~Held()
        {
            // Leaves time for a count lowered too early to reach 0 before it is read on the next
            // line.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            countWhenGone = owner.m_runningCompressions.load();
        }
    };
    // The flag is global and would still be true if the test were repeated in the same process.
    g_threadDataGone = false;
    std::shared_ptr<Held> held(new Held{owner, countWhenHeldWent});
    // Moving the pointer leaves the test without a reference, so Held goes when the run's callable
    // does, and not at the end of this function.
    runner.StartRun([held = std::move(held)] {
        // A thread_local inside a function comes into being when execution first reaches it on a
        // thread. It therefore belongs to the run's thread, and its destructor runs as that thread
        // exits, after this lambda has returned.
        thread_local ThreadData data;
        (void)data;
    });
    // Polls for at least five seconds in all before giving up; the assertion below then reports a
    // run that is still counted.
    for (int i = 0; i < 5000 && owner.m_runningCompressions.load() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(owner.m_runningCompressions.load(), 0);
    EXPECT_EQ(countWhenHeldWent.load(), 1);
    // The count is already 0 here, but the thread may still be in ThreadData's destructor. Only a
    // wait for the thread itself makes the flag certain to be set on the next line.
    runner.WaitForRunThreads();
    EXPECT_TRUE(g_threadDataGone.load());
}
