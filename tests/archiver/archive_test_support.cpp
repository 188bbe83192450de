/*
 * Runs command-line archive tools through the shell, builds deterministic file trees, and reads
 * trees and archives back in a form tests can compare. Each extractor quotes its paths, creates
 * the target directory and goes through RunTool, and two of them then correct the status from the
 * tool's output. On the data side, MakeMixedTree writes generated bytes to disk and Snapshot or
 * MemberPaths turns a tree or an archive into ordered values. The functions share no mutable
 * state, so what links them is the file system.
 */
#include "tests/archiver/archive_test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "archiver/core/member_header.h"

namespace archiver_test {

ToolResult RunTool(const std::string& command)
{
    ToolResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    // A pipe that could not be opened leaves the default result: status -1 and no output.
    if (!p)
        return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int status = pclose(p);
    // A shell ended by a signal has no exit code, so it is reported as -1 too.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

ToolResult ExtractWithLhasa(const fs::path& archive, const fs::path& dir)
{
    fs::create_directories(dir);
    // lhasa's exit status says little (it stops quietly at a header it rejects); callers
    // compare the extracted tree.
    return RunTool("cd " + Quote(dir.string()) + " && lhasa xf " + Quote(fs::absolute(archive).string()));
}

ToolResult ExtractWith7z(const fs::path& archive, const fs::path& dir)
{
    fs::create_directories(dir);
    ToolResult r = RunTool("7z x -y -o" + Quote(dir.string()) + " " + Quote(archive.string()));
    // Exit code 0 alone is not enough: without the success line in the output the run counts as
    // failed.
    if (r.status == 0 && r.output.find("Everything is Ok") == std::string::npos)
        r.status = 1;
    return r;
}

ToolResult ExtractWithUnar(const fs::path& archive, const fs::path& dir)
{
    fs::create_directories(dir);
    // Names are stored as the system's bytes (UTF-8 here); unar would guess an encoding.
    ToolResult r = RunTool("unar -q -f -D -e UTF-8 -o " + Quote(dir.string()) + " " + Quote(archive.string()));
    // Leaving out the first letter matches both "Failed" and "failed".
    if (r.status == 0 && r.output.find("ailed") != std::string::npos)
        r.status = 1;
    return r;
}

const std::vector<Extractor>& Extractors()
{
    static const std::vector<Extractor> all = {
        {"lhasa", "lhasa", ExtractWithLhasa}, {"7z", "7z", ExtractWith7z}, {"unar", "unar", ExtractWithUnar}};
    return all;
}

std::string MissingReason(const Extractor& x)
{
    if (RunTool(std::string("command -v ") + x.program).status == 0)
        return {};
    return std::string(x.program) + " is not installed (tools/setup.sh --test installs it)";
}

std::vector<std::string> ListWith7z(const fs::path& archive)
{
    ToolResult r = RunTool("7z l -slt " + Quote(archive.string()));
    std::vector<std::string> names;
    std::istringstream in(r.output);
    std::string line, path;
    bool pastHeader = false;
    while (std::getline(in, line)) {
        // The block above this line describes the archive itself and may hold a "Path = " of its
        // own, which must not be listed as a member.
        if (line == "----------")
            pastHeader = true;
        if (!pastHeader)
            continue;
        if (line.rfind("Path = ", 0) == 0)
            path = line.substr(7);
        // An entry's name is added only at its "Folder = " line, using the path remembered from
        // the "Path = " line before it.
        if (line.rfind("Folder = ", 0) == 0)
            names.push_back(path + (line == "Folder = +" ? "/" : ""));
    }
    return names;
}

std::vector<std::string> MemberPaths(const fs::path& archive)
{
    class Bytes : public lha::ByteSource {
    public:
        explicit Bytes(std::string b) : m_b(std::move(b)) {}
        uint64_t Size() const override { return m_b.size(); }
        bool Read(uint64_t offset, std::size_t size, uint8_t* out) const override
        {
            // Comparing size with the bytes left avoids overflow in offset + size, and the first
            // test keeps the subtraction from wrapping. With 10 bytes, offset 8 and size 3 fail
            // because only 2 remain.
            if (offset > m_b.size() || size > m_b.size() - offset)
                return false;
            std::copy_n(m_b.data() + offset, size, out);
            return true;
        }

    private:
        std::string m_b;
    };
    const lha::ArchiveListing listing = lha::ListArchive(Bytes(ReadFileBytes(archive)));
    EXPECT_TRUE(listing.error.empty()) << listing.error;
    std::vector<std::string> paths;
    for (const auto& m : listing.members)
        paths.push_back(m.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::map<std::string, Node> Snapshot(const fs::path& root)
{
    std::map<std::string, Node> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st;
        // lstat describes a link itself rather than its target; an entry it cannot read is left
        // out of the map.
        if (lstat(it->path().c_str(), &st) != 0)
            continue;
        Node n;
        n.mode = st.st_mode & 07777;
        n.mtime = st.st_mtim.tv_sec;
        if (S_ISDIR(st.st_mode)) {
            n.type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            n.type = 'l';
            n.content = fs::read_symlink(it->path()).string();
        } else {
            n.content = ReadFileBytes(it->path());
        }
        out[it->path().lexically_relative(root).string()] = n;
    }
    return out;
}

// A file that cannot be opened yields an empty string, just like an empty file.
std::string ReadFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces existing contents. The stream is closed on return, so a SetMtime call must come after
// this one or the write would change the time again.
void WriteFileBytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void SetMtime(const fs::path& path, int64_t seconds)
{
    struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    // Sets access and modification time alike, on a link itself when the path names one.
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::string TextData(std::size_t size, uint32_t seed)
{
    static const char* const words[] = {"the", "archive", "directory", "size", "of", "drive", "tree", "files",
                                        "compress", "menu", "and", "a", "scan", "label", "with", "window",
                                        "\n", "kilobytes", "megabytes", "percent", "destination", "source"};
    std::string out;
    // The low bit is forced on, so seeds 6 and 7 start the same sequence, and the shorter text is
    // a prefix of the longer.
    uint32_t x = seed | 1;
    while (out.size() < size) {
        x = x * 1664525u + 1013904223u;
        // The upper bits pick the word because the low bits of such a generator repeat after short
        // cycles.
        out += words[(x >> 16) % (sizeof words / sizeof words[0])];
        out += ' ';
    }
    // The loop may overshoot, so the last word can be cut to reach the exact size.
    out.resize(size);
    return out;
}

std::string RandomData(std::size_t size, uint32_t seed)
{
    std::string out(size, '\0');
    // Adding 1 gives seed 0 the state 1; from state 0 the shifts below would produce zeros
    // forever.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

void MakeMixedTree(const fs::path& root)
{
    WriteFileBytes(root / "text.txt", TextData(300000, 1));
    WriteFileBytes(root / "random.bin", RandomData(140000, 2));
    WriteFileBytes(root / "zeros.bin", std::string(150000, '\0'));
    WriteFileBytes(root / "mixed.bin", TextData(70000, 3) + RandomData(30000, 4) + TextData(70000, 5));
    WriteFileBytes(root / "empty.txt", "");
    WriteFileBytes(root / "one.b", "A");
    WriteFileBytes(root / "two.b", "AB");
    WriteFileBytes(root / "three.b", "ABA");
    WriteFileBytes(root / ".hidden", "hidden\n");
    fs::create_directories(root / "empty dir");
    WriteFileBytes(root / "sub" / "empty2", "");
    WriteFileBytes(root / "sub" / "text2.txt", TextData(20000, 6));
    fs::path deep = root;
    for (int i = 0; i < 20; ++i)
        deep /= "level" + std::to_string(i);
    WriteFileBytes(deep / "deep.txt", TextData(5000, 7));
    WriteFileBytes(root / "名前 with blanks" / "ファイル 名.txt", "日本語のテキスト\n");
    // 26 + 5 + 3 + 217 + 5 = 256 bytes of header before padding.
    WriteFileBytes(root / std::string(217, 'n'), "edge\n");
    fs::permissions(root / "one.b", fs::perms(0600), fs::perm_options::replace);
    fs::permissions(root / "text.txt", fs::perms(0755), fs::perm_options::replace);
    fs::permissions(root / "sub", fs::perms(0750), fs::perm_options::replace);
    // Times come last, after the writes that would alter them. Files get distinct times an hour
    // apart, starting at 1600003600, but which file gets which depends on the directory order.
    // Directories keep their own times.
    int64_t t = 1600000000;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory())
            SetMtime(it->path(), t += 3600);
}

// Looks only at the directory's direct entries. The dot after "lzh" matters: ".out.lzh.1" is
// reported, ".out.lzh" is not.
std::vector<std::string> LeftoverTemporaries(const fs::path& dir)
{
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name[0] == '.' && name.find(".lzh.") != std::string::npos)
            out.push_back(name);
    }
    return out;
}

}  // namespace archiver_test
