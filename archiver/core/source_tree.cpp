/*
 * Selects the files, directories and links an archive will hold by walking the tree below an open
 * base directory. Each pattern is split into a directory part, which is opened level by level, and
 * a wildcard, which Walk applies to what lies below. Every candidate that passes ends in AddEntry,
 * which drops repeated directories and names no header can carry. Things left out on purpose
 * become notes and the run goes on, while a failure sets the error, empties the entries and stops
 * the remaining patterns. Directories are reached through OpenBeneath, so links and other mounts
 * are not entered on the way.
 */
#include "archiver/core/source_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "archiver/core/archive_output.h"
#include "archiver/core/member_name.h"
#include "archiver/core/messages.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/open_beneath.h"
#include "platform/text.h"

namespace lha {

int OpenBeneath(int baseFd, const std::string& rel, int flags)
{
    return platform::OpenBeneath(baseFd, rel.empty() ? "." : rel, flags);
}

int OpenBaseBeneath(int rootFd, const std::string& rel, int flags)
{
    return platform::OpenBeneathAcrossMounts(rootFd, rel.empty() ? "." : rel, flags);
}

int BeneathError(int baseFd, const std::string& rel, int err)
{
    // Only these two codes can stem from a link in the path; others already name their cause.
    if (err != ENOTDIR && err != ELOOP)
        return err;
    // Part by part, so the first link found is one that was not followed to get there.
    for (std::size_t end = 0; end != std::string::npos && end < rel.size();) {
        // For "a/b/c" the rounds test "a", "a/b" and then, with end at npos, the whole path. A
        // part that cannot be examined ends the search and leaves the original error.
        end = rel.find('/', end + 1);
        struct stat st;
        if (fstatat(baseFd, rel.substr(0, end).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (S_ISLNK(st.st_mode))
            return ELOOP;
    }
    return err;
}

// Compares bytes, so case matters, but moves over whole characters wherever a wildcard stands for
// one. With "*.txt" and "a.txt.txt", the first ".txt" uses up the pattern while name bytes remain,
// so the star is extended until it covers "a.txt" and the second ".txt" matches.
bool MatchesPattern(const std::string& pattern, const std::string& name)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    // Iterative wildcard match with one backtracking point for the last '*'.
    std::size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the pattern position after the star and where its text begins. A later
            // star replaces an earlier one, since going back further could not find a match the
            // last one misses.
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += platform::CharLength(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP;
            // The star takes one more whole character. A step of one byte could stop inside a
            // double-byte character and match its trail byte as a character of its own.
            starN += platform::CharLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    // The name is used up here, so remaining stars stand for nothing: "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

namespace {

// Fits a time into the unsigned 32-bit field of an entry: times before 1970 become 0, later ones
// than the field can hold become its maximum.
uint32_t ClampTime(time_t t)
{
    if (t < 0)
        return 0;
    if (static_cast<uint64_t>(t) > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(t);
}

std::string JoinRel(const std::string& a, const std::string& b) { return a.empty() ? b : a + "/" + b; }

struct Child {
    std::string name;
    struct stat st;
    bool otherMount = false;  // a directory or file of another mount: never read through
};

// The entry as lstat shows it, and whether it lies on another mount than its directory.
bool StatChild(int dirFd, Child& c)
{
    struct statx sx{};
    // AT_NO_AUTOMOUNT keeps the mere listing of a directory from triggering a mount.
    if (statx(dirFd, c.name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0)
        return false;
    // Only the fields copied below are meaningful in c.st; the rest, the nanoseconds included,
    // stay zero.
    c.st = {};
    c.st.st_mode = sx.stx_mode;
    c.st.st_size = static_cast<off_t>(sx.stx_size);
    c.st.st_mtim.tv_sec = sx.stx_mtime.tv_sec;
    c.st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    c.st.st_ino = sx.stx_ino;
    // An attribute bit counts only if the mask says the file system reports it. An automount point
    // counts as another mount even while nothing is mounted there.
    if (S_ISDIR(sx.stx_mode) || S_ISREG(sx.stx_mode))
        c.otherMount = ((sx.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) && (sx.stx_attributes & STATX_ATTR_AUTOMOUNT)) ||
                       platform::IsMountedOver(dirFd, c.name.c_str(), sx);
    return true;
}

// Good for a single run: Run moves the selection out. The command is held by reference and must
// outlive the object.
class Collector {
public:
    Collector(int baseFd, const std::string& programBase, const ArchiveCommand& cmd, FileId exclude)
        : m_baseFd(baseFd), m_programBase(programBase), m_cmd(cmd), m_exclude(exclude)
    {
    }

    SourceSelection Run()
    {
        std::vector<std::string> patterns = m_cmd.patterns;
        if (patterns.empty())
            patterns.push_back("*.*");
        // AddPattern returns false only after Fail has set the error, so the loop needs no message
        // of its own.
        for (const auto& pattern : patterns)
            if (!AddPattern(pattern))
                break;
        return std::move(m_sel);
    }

private:
    // Converts part by part and puts a backslash where each '/' stood: with the base "C:\W\",
    // "sub/a.txt" becomes "C:\W\sub\a.txt". An empty rel gives the base alone, which already ends
    // in a backslash.
    std::string Display(const std::string& rel, bool dir) const
    {
        std::string out = m_programBase;
        std::size_t start = 0;
        while (start < rel.size()) {
            out += platform::NativeNameToProgram(platform::NextPart(rel, start, '/'));
            if (start <= rel.size())  // a separator followed
                out += '\\';
        }
        if (dir && !rel.empty())
            out += '\\';
        return out;
    }

    // Drops the entries so that a partial selection cannot be taken for a complete one, but keeps
    // the notes. The constant false lets callers fail and return in one statement.
    bool Fail(const std::string& what)
    {
        m_sel.error = what;
        m_sel.entries.clear();
        return false;
    }

    // what follows the path: " を開けません" and the like.
    bool Fail(std::u32string_view what, const std::string& rel, bool dir, int err)
    {
        return Fail(PathFailure(Display(rel, dir), Text(what), err));
    }

    // True means the run may go on, even if the entry was dropped or left out; false means the
    // error is set.
    bool AddEntry(SourceEntry e)
    {
        // Without stored paths the member path is the bare name, so "a/x.txt" and "b/x.txt" both
        // become "x.txt", and the second ends the run. Extraction could leave only one of them.
        if (!m_seen.insert(e.memberPath).second) {
            if (e.kind == MemberKind::Directory)
                return true;  // the same directory named by two patterns
            return Fail(Text(U"書庫の中で同じ名前 ") + e.memberPath + Text(U" になるファイルがあります: ") + e.display);
        }
        // Sizes, method and CRC are not known yet and may keep their defaults, because whether a
        // header can be built is decided by the fields set here.
        MemberHeader probe;
        probe.kind = e.kind;
        probe.path = e.memberPath;
        probe.linkTarget = e.linkTarget;
        // Left out, not the whole run lost: the rest is stored, and a move keeps what is not.
        if (!BuildLevel2Header(probe)) {
            m_sel.notes.push_back(Text(e.kind == MemberKind::Symlink ? U"このリンクは LHA 書庫に格納できないため除外しました: "
                                                                      : U"この名前は LHA 書庫に格納できないため除外しました (長すぎるか、使えない文字を含みます): ") +
                                  e.display);
            return true;
        }
        m_sel.entries.push_back(std::move(e));
        return true;
    }

    SourceEntry MakeEntry(MemberKind kind, const std::string& rel, const std::string& name, const struct stat& st)
    {
        SourceEntry e;
        e.kind = kind;
        e.nativeRel = rel;
        e.memberPath = m_cmd.paths == 1 ? rel : name;
        e.display = Display(rel, kind == MemberKind::Directory);
        // Directories and links have no file data, whatever size the file system reports for them.
        e.size = kind == MemberKind::File ? static_cast<uint64_t>(st.st_size) : 0;
        e.mtime = ClampTime(st.st_mtim.tv_sec);
        // The type and permission bits of st_mode together fill 16 bits, so nothing is lost.
        e.mode = static_cast<uint16_t>(st.st_mode);
        return e;
    }

    bool StoresDirectories() const { return m_cmd.recurse == 2 && m_cmd.paths == 1; }

    // A directory whose name no member path can hold: nothing below it can be stored either.
    bool LeaveOutDirectory(const std::string& rel)
    {
        m_sel.notes.push_back(Text(U"この名前は LHA 書庫に格納できないため、中身ごと除外しました (使えない文字を含みます): ") + Display(rel, true));
        return true;
    }

    // For "PROJ\sub\*.txt" this opens "PROJ", then "PROJ/sub", and walks the latter with "*.txt".
    // A pattern without a directory part leaves rel empty and walks the base directory.
    bool AddPattern(const std::string& pattern)
    {
        // Directory part and name part, split at real backslashes only.
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= pattern.size())
            parts.emplace_back(platform::NextProgramPart(pattern, start, '\\'));
        std::string wildcard = platform::ProgramNameToNative(parts.back());
        // A pattern that ends in a backslash names a directory and means everything in it.
        if (wildcard.empty())
            wildcard = "*";
        parts.pop_back();

        std::string rel;
        for (const auto& part : parts) {
            const std::string name = platform::ProgramNameToNative(part);
            rel = JoinRel(rel, name);
            // Without stored paths directory names never reach a member path, so unsuitable ones
            // do no harm.
            if (m_cmd.paths == 1 && !StorableName(name))
                return LeaveOutDirectory(rel);
            struct stat st;
            // Each level is opened, not just examined by path, so the ban on links and other
            // mounts holds for every directory named in the pattern.
            int fd = OpenBeneath(m_baseFd, rel, O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return Fail(U" を開けません", rel, true, BeneathError(m_baseFd, rel, errno));
            const bool ok = fstat(fd, &st) == 0;
            close(fd);
            if (!ok)
                return Fail(U" を読めません", rel, true, errno);
            // The name argument does not matter here: StoresDirectories requires stored paths, and
            // MakeEntry then uses rel.
            if (StoresDirectories() && !AddEntry(MakeEntry(MemberKind::Directory, rel, rel, st)))
                return false;
        }
        return Walk(rel, wildcard);
    }

    bool ListDirectory(const std::string& rel, std::vector<Child>& children)
    {
        int fd = OpenBeneath(m_baseFd, rel, O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return Fail(U" を開けません", rel, true, BeneathError(m_baseFd, rel, errno));
        // On success the stream owns fd and closedir closes it; on failure fd must still be closed
        // here.
        DIR* dir = fdopendir(fd);
        if (!dir) {
            // Saved first, since close may change errno.
            int err = errno;
            close(fd);
            return Fail(U" の中身を読めません", rel, true, err);
        }
        for (;;) {
            // readdir returns null both at the end and on an error; only an errno cleared
            // beforehand tells them apart.
            errno = 0;
            dirent* d = readdir(dir);
            if (!d) {
                if (errno != 0) {
                    int err = errno;
                    closedir(dir);
                    return Fail(U" の中身を読めません", rel, true, err);
                }
                break;
            }
            if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
                continue;
            Child c;
            c.name = d->d_name;
            // Asked relative to the open directory, so the answer is about an entry of the
            // directory being read even if its path changes meanwhile. An entry that vanishes
            // before this call fails the run.
            if (!StatChild(dirfd(dir), c)) {
                int err = errno;
                closedir(dir);
                return Fail(U" を読めません", JoinRel(rel, c.name), false, err);
            }
            children.push_back(std::move(c));
        }
        closedir(dir);
        // readdir promises no order; sorting by bytes makes the same tree give the same archive
        // order.
        std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
        return true;
    }

    // Depth first, a directory's entry before its contents, siblings by name.
    bool Walk(const std::string& topRel, const std::string& wildcard)
    {
        struct Pending {
            std::string rel;
            bool list;  // list this directory (its own entry already made)
            Child child;
        };
        // An explicit stack keeps deep trees off the call stack, and as each listing is finished
        // before the next begins, few descriptors are open at once.
        std::vector<Pending> stack;
        stack.push_back({topRel, true, {}});
        while (!stack.empty()) {
            Pending item = std::move(stack.back());
            stack.pop_back();
            if (!item.list) {
                if (!AddChild(item.rel, item.child, wildcard, stack))
                    return false;
                continue;
            }
            std::vector<Child> children;
            if (!ListDirectory(item.rel, children))
                return false;
            // Pushed in reverse so the first name is popped first. With a directory "a" and a file
            // "b", "a" is popped, AddChild puts it back on top for listing, and its contents come
            // out before "b".
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({JoinRel(item.rel, it->name), false, std::move(*it)});
        }
        return true;
    }

    // A template because the element type is local to Walk and cannot be named here.
    template <class Stack>
    bool AddChild(const std::string& rel, const Child& c, const std::string& wildcard, Stack& stack)
    {
        // Comes before the type is looked at, so a hidden directory is skipped with all its
        // contents, and without a note. Directories named in the pattern itself do not pass
        // through here.
        if (c.name[0] == '.' && m_cmd.attributes == 0)
            return true;
        const mode_t type = c.st.st_mode & S_IFMT;
        // The wildcard is not applied to directories: a recursive "*.txt" must also enter "src".
        if (type == S_IFDIR) {
            if (m_cmd.recurse == 0)
                return true;
            if (m_cmd.paths == 1 && !StorableName(c.name))
                return LeaveOutDirectory(rel);
            // Made before the mount check, so a mount point is stored as a directory although its
            // contents are not.
            if (StoresDirectories() && !AddEntry(MakeEntry(MemberKind::Directory, rel, c.name, c.st)))
                return false;
            // Another mount, a bind mount of the same filesystem included: the deletion of
            // a move never enters it either.
            if (c.otherMount) {
                m_sel.notes.push_back(Text(U"別のファイルシステムのため中は圧縮しません: ") + Display(rel, true));
                return true;
            }
            stack.push_back({rel, true, {}});
            return true;
        }
        if (!MatchesPattern(wildcard, c.name))
            return true;
        if (type == S_IFREG) {
            // Compared by device and inode, so the archive is recognised under another hard-linked
            // name too.
            if (m_exclude.valid && c.st.st_dev == m_exclude.dev && c.st.st_ino == m_exclude.ino)
                return true;  // the archive itself
            if (c.otherMount) {
                m_sel.notes.push_back(Text(U"マウントされたファイルのため除外しました: ") + Display(rel, false));
                return true;
            }
            // The name is tested first, as the closer look has to open the parent directory.
            if (IsTemporaryName(c.name) && IsOurTemporary(rel, c.name)) {
                m_sel.notes.push_back(Text(U"書き込み途中の書庫の一時ファイルのため除外しました: ") + Display(rel, false));
                return true;
            }
            // The header's size fields have 32 bits. Unlike an unstorable name, a file this large
            // ends the whole run.
            if (static_cast<uint64_t>(c.st.st_size) > 0xFFFFFFFFull)
                return Fail(Text(U"LHA 書庫には大きすぎます (4 GiB 未満まで): ") + Display(rel, false));
            return AddEntry(MakeEntry(MemberKind::File, rel, c.name, c.st));
        }
        if (type == S_IFLNK) {
            // Stored as a link, never followed.
            std::string target(static_cast<std::size_t>(c.st.st_size > 0 ? c.st.st_size : 255) + 1, '\0');
            // For "sub/l" with the name "l" this gives "sub"; directly below the base rel equals
            // the name and the parent is "", the base itself.
            const std::string parentRel = rel.size() > c.name.size() ? rel.substr(0, rel.size() - c.name.size() - 1) : "";
            int dfd = OpenBeneath(m_baseFd, parentRel, O_RDONLY | O_DIRECTORY);
            ssize_t n = dfd >= 0 ? readlinkat(dfd, c.name.c_str(), target.data(), target.size()) : -1;
            int err = errno;
            if (dfd >= 0)
                close(dfd);
            // The buffer is one byte larger than the expected target, so filling it means the
            // target may have been cut: "a/b" gets 4 bytes, 3 read is complete, 4 is refused.
            if (n < 0 || static_cast<std::size_t>(n) >= target.size())
                return Fail(U" のリンク先を読めません", rel, false, n < 0 ? err : ENAMETOOLONG);
            // readlinkat writes no terminator and reports the length, so the unused rest is cut
            // off here.
            target.resize(static_cast<std::size_t>(n));
            SourceEntry e = MakeEntry(MemberKind::Symlink, rel, c.name, c.st);
            e.linkTarget = target;
            return AddEntry(std::move(e));
        }
        m_sel.notes.push_back(Text(U"通常のファイルではないため除外しました: ") + Display(rel, false));
        return true;
    }

    bool IsOurTemporary(const std::string& rel, const std::string& name)
    {
        const std::string parentRel = rel.size() > name.size() ? rel.substr(0, rel.size() - name.size() - 1) : "";
        const int dfd = OpenBeneath(m_baseFd, parentRel, O_RDONLY | O_DIRECTORY);
        // If the directory cannot be opened, the file counts as an ordinary one and is selected.
        if (dfd < 0)
            return false;
        const bool ours = LooksLikeTemporary(dfd, name);
        close(dfd);
        return ours;
    }

    int m_baseFd;
    std::string m_programBase;
    const ArchiveCommand& m_cmd;
    FileId m_exclude;
    SourceSelection m_sel;
    // Kept across all patterns, so repeats are noticed between patterns as well as within one.
    std::unordered_set<std::string> m_seen;
};

}  // namespace

SourceSelection CollectSources(int baseFd, const std::string& programBase, const ArchiveCommand& cmd, FileId exclude)
{
    return Collector(baseFd, programBase, cmd, exclude).Run();
}

}  // namespace lha
