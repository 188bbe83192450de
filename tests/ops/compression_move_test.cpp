// What a move deletes, with the real runner, the real archiver library and the real deletion:
// only files the archive holds as they are at their deletion, still the objects the archiver
// read. Everything deleted is checked against the archive as lhasa extracts it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "ops/archived_file_policy.h"
#include "platform/library_internal.h"
#include "tests/ops/ops_window.h"
#include "tests/support/dac_override.h"

using namespace ops_test;
using tarnwell::test::WriteFile;

namespace {

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Text that compresses, slowly enough to be read for a while.
std::string Words(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"move ", "archive ", "member ", "deletion ", "snapshot ", "kept\n"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < size)
        text += words[random() % 6];
    text.resize(size);
    return text;
}

// Every regular file below dir with its bytes, by its path relative to it.
std::map<std::string, std::string> FilesOf(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (fs::is_regular_file(fs::symlink_status(e.path())))
            files[e.path().lexically_relative(dir).string()] = ReadBytes(e.path());
    return files;
}

// Every symbolic link below dir with its target, by its relative path.
std::map<std::string, std::string> LinksOf(const fs::path& dir)
{
    std::map<std::string, std::string> links;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (fs::is_symlink(fs::symlink_status(e.path())))
            links[e.path().lexically_relative(dir).string()] = fs::read_symlink(e.path()).string();
    return links;
}

// Every entry below dir that is not a directory, by its relative path.
std::set<std::string> EntriesOf(const fs::path& dir)
{
    std::set<std::string> entries;
    if (!fs::exists(dir))
        return entries;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (!fs::is_directory(fs::symlink_status(e.path())))
            entries.insert(e.path().lexically_relative(dir).string());
    return entries;
}

bool ExtractWithLhasa(const fs::path& archive, const fs::path& into)
{
    fs::create_directories(into);
    std::string cmd = "cd '" + into.string() + "' && lhasa xq '" + archive.string() + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

using tarnwell::test::WithoutDacOverride;

// How much the library has written of the archive it makes beside its target while it works
// (".NAME.lzh.XXXXXX"); 0 while there is none.
uintmax_t TemporaryArchiveSize(const fs::path& dir, const std::string& archiveName)
{
    std::error_code error;
    for (auto& e : fs::directory_iterator(dir, error)) {
        std::string name = e.path().filename().string();
        if (name.rfind("." + archiveName + ".", 0) == 0)
            return std::max<uintmax_t>(1, fs::file_size(e.path(), error));
    }
    return 0;
}

class CompressionMoveTest : public OpsWindowTest {
protected:
    // The archiver library found from now on is a copy whose named entries are renamed away,
    // as a library from before them; answers how many names were renamed.
    int UseLibraryWithout(std::initializer_list<const char*> entries)
    {
        DirFixture old = MakeDriveDir("oldlib");
        std::string library = ReadBytes(fs::path(BinDir()) / "libunlha32.so");
        int renamed = 0;
        for (const std::string name : entries) {
            for (std::size_t at = library.find(name + '\0'); at != std::string::npos;
                 at = library.find(name + '\0', at + 1)) {
                library[at] = 'X';
                ++renamed;
            }
        }
        WriteBytes(old.native / "libunlha32.so", library);
        platform::SetLibrarySearchDirsForTest({old.native.string()});
        return renamed;
    }

    // Moves top's src (answering OK to the question) and checks that its item stays.
    void MoveSourceAndKeepItsItem(const DirFixture& top)
    {
        m_seam.messageBoxAnswers = {IDOK};
        Run([&](CMainDialog& w) {
            HTREEITEM item = AddDirItem(w, DriveItem(w, 'C'), "src", top.program + "src\\");
            w.m_tree.SelectItem(item);
            CCompressItem move("move", ".", CCompressItem::kMoveAfterCompress);
            w.m_compressionRunner.StartCompression(&move, SelectedNode(w));
            WaitForCompressions(w);
            EXPECT_NE(w.m_tree.GetItemData(item), 0u);
        });
    }
};

}  // namespace

TEST_F(CompressionMoveTest, OnlyWhatTheArchiveHoldsAsItIsGoes)
{
    struct Case {
        const char* what;
        // Makes the case's entry in the source before the run.
        std::function<void(const fs::path& src)> prepare;
        // While the archiver writes, on a thread of its own (64 KB of the archive are there).
        std::function<void(const fs::path& src)> duringRun;
        // While the move's question waits.
        std::function<void(const fs::path& src)> whileAsked;
        std::set<std::string> kept;  // besides those, everything goes
        const char* changed = "";    // the one entry whose bytes the case changes
        bool unreadable = false;     // the run cannot read the case's file
    };
    const Case cases[] = {
        {"a file added while the question waits", nullptr, nullptr,
         [](const fs::path& src) { WriteFile(src / "sub" / "new.txt", 30, 'n'); }, {"sub/new.txt"}},
        {"a file edited while the question waits, its time put back", nullptr, nullptr,
         [](const fs::path& src) {
             struct stat st{};
             stat((src / "a.txt").c_str(), &st);
             WriteBytes(src / "a.txt", std::string(5000, 'e'));
             const timespec times[2] = {st.st_atim, st.st_mtim};
             utimensat(AT_FDCWD, (src / "a.txt").c_str(), times, 0);
         },
         {"a.txt"}, "a.txt"},
        {"a file replaced by a copy of itself while the question waits", nullptr, nullptr,
         [](const fs::path& src) {
             fs::copy_file(src / "sub" / "b.bin", src / "sub" / "b.copy");
             fs::rename(src / "sub" / "b.copy", src / "sub" / "b.bin");
         },
         {"sub/b.bin"}},
        // The first file the archiver reads, cut short once part of it is in the archive.
        {"a file truncated while the archiver reads", [](const fs::path& src) { WriteBytes(src / "0 big.txt", Words(8 << 20, 7)); },
         [](const fs::path& src) { fs::resize_file(src / "0 big.txt", 1000); }, nullptr, {"0 big.txt"}, "0 big.txt"},
        {"a FIFO", [](const fs::path& src) { ASSERT_EQ(mkfifo((src / "pipe").c_str(), 0644), 0); }, nullptr, nullptr,
         {"pipe"}},
        {"a socket",
         [](const fs::path& src) {
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::string path = (src / "sock").string();
             ASSERT_LT(path.size(), sizeof address.sun_path);
             path.copy(address.sun_path, path.size());
             ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             close(fd);
         },
         nullptr, nullptr, {"sock"}},
        {"another archive's temporary file", [](const fs::path& src) { WriteFile(src / ".other.lzh.AB12cd", 0); }, nullptr,
         nullptr, {".other.lzh.AB12cd"}},
        // Left out with a note each: a native backslash in the name, a name that is no text
        // of the locale, a target that ends in '/'.
        {"links the archiver leaves out",
         [](const fs::path& src) {
             fs::create_symlink("a.txt", src / "back\\slash");
             fs::create_symlink("a.txt", src / "sub" / "bad\xE9");
             fs::create_symlink("sub/", src / "dirlink");
         },
         nullptr, nullptr, {"back\\slash", "sub/bad\xE9", "dirlink"}},
        {"a link retargeted while the question waits", nullptr, nullptr,
         [](const fs::path& src) {
             fs::remove(src / "link");
             fs::create_symlink("sub/b.bin", src / "link");
         },
         {"link"}},
        {"an unreadable file",
         [](const fs::path& src) {
             WriteFile(src / "sub" / "secret.txt", 40, 's');
             chmod((src / "sub" / "secret.txt").c_str(), 0);
         },
         nullptr, nullptr, {"sub/secret.txt"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirFixture top = MakeDriveDir("mv");
        const fs::path src = top.native / "src";
        // What every case has: text and binary data, an empty file, a Japanese name, a
        // read-only file, two links, a file with two names in the source, and a hard link to a
        // read-only file outside.
        WriteFile(src / "a.txt", 5000, 'a');
        WriteBytes(src / "sub" / "b.bin", Words(70000, 1) + std::string(3000, '\0'));
        WriteFile(src / "sub" / "日本語.txt", 10, 'j');
        WriteFile(src / "empty.dat", 0);
        WriteFile(src / "ro.txt", 20, 'r');
        chmod((src / "ro.txt").c_str(), 0444);
        fs::create_symlink("a.txt", src / "link");
        fs::create_symlink("../sub/日本語.txt", src / "sub" / "up");
        WriteFile(src / "pair.txt", 33, 'p');
        fs::create_hard_link(src / "pair.txt", src / "sub" / "pair.txt");
        WriteFile(top.native / "outside.txt", 12, 'o');
        chmod((top.native / "outside.txt").c_str(), 0444);
        fs::create_hard_link(top.native / "outside.txt", src / "sub" / "hard");
        if (c.prepare)
            c.prepare(src);
        const auto before = FilesOf(src);
        const auto links = LinksOf(src);
        const std::set<std::string> entries = EntriesOf(src);

        if (c.unreadable && !WithoutDacOverride().Works()) {
            std::printf("skipped (%s): no unprivileged run to be had here\n", c.what);
            continue;
        }
        m_seam.messageBoxes.clear();
        m_seam.messageBoxAnswers = {IDOK};
        m_seam.holdWorkerAnswers = true;
        bool asked = false;
        HTREEITEM item{};
        Run([&](CMainDialog& w) {
            HTREEITEM drive = DriveItem(w, 'C');
            item = AddDirItem(w, drive, "src", top.program + "src\\");
            w.m_tree.SelectItem(item);
            CCompressItem move("move", ".", CCompressItem::kMoveAfterCompress);
            std::atomic<bool> runEnded{false};
            std::thread during;
            if (c.duringRun) {
                during = std::thread([&] {
                    while (!runEnded && TemporaryArchiveSize(top.native, "src.lzh") < (64 << 10))
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    c.duringRun(src);
                });
            }
            {
                // The run's thread keeps the capabilities it was started with.
                std::optional<WithoutDacOverride> drop;
                if (c.unreadable)
                    drop.emplace();
                w.m_compressionRunner.StartCompression(&move, SelectedNode(w));
            }
            for (int i = 0; i < 6000 && m_seam.HeldWorkerAnswers() == 0 && w.m_runningCompressions.load() > 0; ++i) {
                framework::ProcessUiEvents(10);
                CloseArchiverBoxes();
            }
            asked = m_seam.HeldWorkerAnswers() > 0;
            runEnded = true;
            if (during.joinable())
                during.join();
            if (asked && c.whileAsked)
                c.whileAsked(src);
            m_seam.ReleaseWorkerAnswers();
            WaitForCompressions(w);
            EXPECT_EQ(w.m_tree.GetItemData(item) != 0, !c.kept.empty() || !asked) << "the item stays with what stayed";
        });
        if (c.unreadable)
            chmod((src / "sub" / "secret.txt").c_str(), 0644);

        // Every path gone is a member with the bytes it had; every path kept holds its data.
        const std::set<std::string> left = EntriesOf(src);
        const fs::path out = top.native / "extracted";
        if (asked)
            ASSERT_TRUE(ExtractWithLhasa(top.native / "src.lzh", out));
        else
            EXPECT_TRUE(c.unreadable) << "only a source the archiver cannot read is refused: nothing moved";
        for (const std::string& rel : entries) {
            EXPECT_EQ(left.count(rel) > 0, c.kept.count(rel) > 0 || !asked) << rel;
            if (links.count(rel) && !left.count(rel)) {
                std::error_code error;
                EXPECT_EQ(fs::read_symlink(out / rel, error).string(), links.at(rel)) << rel << " went, not so in the archive";
            }
            if (!before.count(rel))
                continue;  // a FIFO, a socket, a link: no bytes of their own
            if (!left.count(rel)) {
                EXPECT_EQ(ReadBytes(out / rel), before.at(rel)) << rel << " went without its bytes in the archive";
            } else if (rel != c.changed) {
                EXPECT_EQ(ReadBytes(src / rel), before.at(rel)) << rel;
            }
        }
        for (const std::string& rel : left)
            EXPECT_TRUE(entries.count(rel) || c.kept.count(rel)) << rel << " appeared";
        EXPECT_EQ(ReadBytes(top.native / "outside.txt"), std::string(12, 'o'));
        struct stat outside{};
        stat((top.native / "outside.txt").c_str(), &outside);
        EXPECT_EQ(outside.st_mode & 0777, 0444u);

        // The run that asked says once how much stayed.
        if (!asked)
            continue;
        auto boxes = Boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes[0].text, "ディレクトリ" + top.program + "src\\を\r\n削除します");
        EXPECT_EQ(boxes.back().text, CArchivedFilePolicy::KeptMessage(top.program + "src\\", c.kept.size()));
        EXPECT_EQ(boxes.back().type, MB_OK | MB_ICONEXCLAMATION);
        EXPECT_EQ(boxes.size(), 2u) << "no question about the directories that stayed";
    }
}

// A library from before the member check: it writes the archive, but cannot say what the
// archive holds, so the move deletes nothing and says so (a copy of the library with the
// check's entries renamed stands in for it).
TEST_F(CompressionMoveTest, ALibraryWithoutTheMemberCheckMovesNothing)
{
    ASSERT_GE(UseLibraryWithout({"UnlhaOpenMembers", "UnlhaMemberMatches", "UnlhaCloseMembers"}), 3);
    DirFixture top = MakeDriveDir("oldmove");
    WriteFile(top.native / "src" / "a.txt", 100, 'a');
    MoveSourceAndKeepItsItem(top);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ご使用のUnLHA32.DLLは書庫の中身を確かめられないため\r\nディレクトリ" + top.program +
                                 "src\\は削除しません");
    EXPECT_TRUE(fs::is_regular_file(top.native / "src.lzh"));
    EXPECT_EQ(ReadBytes(top.native / "src" / "a.txt"), std::string(100, 'a'));
}

// A library that checks files but cannot tell links: the files it holds go, every link stays
// and is counted with what stayed.
TEST_F(CompressionMoveTest, ALibraryWithoutTheLinkCheckKeepsEveryLink)
{
    ASSERT_GE(UseLibraryWithout({"UnlhaMemberLinkMatches"}), 1);
    DirFixture top = MakeDriveDir("nolinkmove");
    WriteFile(top.native / "src" / "a.txt", 100, 'a');
    WriteFile(top.native / "src" / "sub" / "b.txt", 10, 'b');
    fs::create_symlink("a.txt", top.native / "src" / "link");
    fs::create_symlink("../a.txt", top.native / "src" / "sub" / "up");
    MoveSourceAndKeepItsItem(top);
    EXPECT_EQ(EntriesOf(top.native / "src"), (std::set<std::string>{"link", "sub/up"}));
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, CArchivedFilePolicy::KeptMessage(top.program + "src\\", 2));
}
