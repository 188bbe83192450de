/*
 * Carries out one archive command from parsed line to finished archive and report. Execute
 * resolves the paths, collects the sources, lists an existing archive, then writes a temporary
 * beside the target: first the old members that stay, then the new ones, then an end marker. Only
 * the final Commit renames it over the target, so a run that stops earlier leaves the old archive
 * alone. Helpers that return bool have already recorded the failure in m_result and discarded the
 * temporary when they answer false, so callers just return. One buffer and one encoder serve the
 * whole run, member after member.
 */
#include "archiver/core/archive_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include "archiver/core/archive_output.h"
#include "archiver/core/command_line.h"
#include "archiver/core/crc16.h"
#include "archiver/core/fd_source.h"
#include "archiver/core/member_header.h"
#include "archiver/core/messages.h"
#include "archiver/core/source_tree.h"
#include "platform/codepage.h"
#include "platform/drives.h"

namespace lha {
namespace {

// Also the size of the shared buffer, so it bounds one read and the work done between two checks
// for a cancel.
constexpr std::size_t kReadChunk = 256 * 1024;
// Compression that saves less than this on the first block of a file (at least kTrialInput
// bytes) is given up for -lh0-; the first read is short so that already-compressed files are
// told after kFirstRead bytes, not after a whole chunk.
constexpr uint64_t kTrialInput = 32 * 1024;
constexpr std::size_t kFirstRead = 64 * 1024;
// Worked example: after 65536 encoded bytes the limit is 65208.32, so 65209 bytes of output give
// compression up and 65208 let it go on.
constexpr double kWorthwhileRatio = 0.995;

// Owns one descriptor and closes it at the end of the scope; -1 stands for none. Copying is barred
// because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Permission bits for an archive that did not exist before. mkostemp creates its file with 0600,
// so Commit has to be given the usual mode. A line "Umask: 0022" is read as octal and gives 0666 &
// ~022 = 0644, which is also the answer when the line is absent.
unsigned DefaultFileMode()
{
    // The process umask without changing it: /proc tells it since Linux 4.7.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return 0666u & ~static_cast<unsigned>(std::stoul(line.substr(6), nullptr, 8));
    return 0644;
}

std::string ProgramDirOf(const std::string& programPath)
{
    std::size_t slash = platform::FindLastChar(programPath, '\\');
    return slash == std::string::npos ? programPath : programPath.substr(0, slash + 1);
}

// State of a single command. The counters, notes and result are never reset, so an object serves
// one Execute; it keeps a reference to the options, which must outlive it.
class Run {
public:
    Run(const JobOptions& options) : m_opt(options), m_encoder(options.method, options.tuning), m_buffer(kReadChunk) {}

    JobResult Execute(std::string_view line)
    {
        ArchiveCommand cmd;
        std::string error;
        if (!ParseCommandLine(line, cmd, error))
            return Failure(JobStatus::BadCommandLine, error);

        auto nativeArchive = platform::ToNativePath(cmd.archive);
        if (!nativeArchive)
            return Failure(JobStatus::BadCommandLine, Text(U"ドライブがありません: ") + cmd.archive);
        // An empty path is caught too: a search without a hit gives npos, which equals size() - 1
        // when the size is 0.
        if (platform::FindLastChar(cmd.archive, '\\') == cmd.archive.size() - 1)
            return Failure(JobStatus::BadCommandLine, Text(U"書庫のファイル名がありません: ") + cmd.archive);
        std::string target;
        // From here on archivePath is filled, which makes Failure add its sentence about the state
        // of the destination.
        m_result.archivePath = ArchivePathWithExtension(cmd.archive, *nativeArchive, &target);
        struct stat archiveStat;
        const bool exists = stat(target.c_str(), &archiveStat) == 0;
        m_archiveExisted = exists;

        auto nativeBase = platform::ToNativePath(cmd.baseDir);
        if (!nativeBase)
            return Failure(JobStatus::BadCommandLine, Text(U"ドライブがありません: ") + cmd.baseDir);
        // Beneath the drive's root like every path below it: a link on the way is not followed,
        // a mount on the way is the user's choice.
        const std::string root = platform::NativeRoot(cmd.baseDir[0]);
        Fd rootFd(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Turns the native path into one relative to the root: with root "/home", "/home/u/x/"
        // becomes "u/x". The min keeps substr from throwing if the path is shorter than the root,
        // and the root itself gives an empty string.
        std::string baseRel = nativeBase->substr(std::min(root.size(), nativeBase->size()));
        while (!baseRel.empty() && baseRel.front() == '/')
            baseRel.erase(0, 1);
        while (!baseRel.empty() && baseRel.back() == '/')
            baseRel.pop_back();
        Fd base(rootFd.get() < 0 ? -1 : OpenBaseBeneath(rootFd.get(), baseRel, O_RDONLY | O_DIRECTORY));
        if (base.get() < 0) {
            const int err = rootFd.get() < 0 ? errno : BeneathError(rootFd.get(), baseRel, errno);
            return Failure(JobStatus::SourceError, PathFailure(cmd.baseDir, Text(U" を開けません"), err));
        }
        // Borrowed, not owned: base closes it when Execute returns. Source files are opened
        // relative to this descriptor, so base must live until the last member is written.
        m_baseFd = base.get();

        // An "x.lzh" that is a directory has already become "x.lzh.lzh"; this refuses the case
        // where the final name is itself taken by something other than a regular file.
        if (exists && !S_ISREG(archiveStat.st_mode))
            return Failure(JobStatus::ArchiveError, m_result.archivePath + Text(U" はファイルではないため書庫にできません"));
        // The new archive takes the old one's place by a rename, which the folder's permission
        // allows: a read-only archive would be replaced all the same.
        if (exists) {
            // The mode bit is tested apart from faccessat because the latter grants a privileged
            // process write access even to a 0444 file. Of faccessat's errors only EACCES ends the
            // run here; others are left to show up when the temporary is created.
            if ((archiveStat.st_mode & S_IWUSR) == 0)
                return Failure(JobStatus::ArchiveError, Text(U"既存のファイル ") + m_result.archivePath + Text(U" に追加できません: 読み取り専用のファイルです"));
            if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
                return Failure(JobStatus::ArchiveError, PathFailure(Text(U"既存のファイル ") + m_result.archivePath, Text(U" に追加できません"), EACCES));
        }
        FileId self;
        if (exists)
            self = {archiveStat.st_dev, archiveStat.st_ino, true};

        SourceSelection sel = CollectSources(m_baseFd, cmd.baseDir, cmd, self);
        if (!sel.error.empty())
            return Failure(JobStatus::SourceError, sel.error);
        // Both command forms alike: directories alone are nothing to compress, so an empty
        // source or a pattern that matches no file writes no archive (and nothing is moved).
        if (std::none_of(sel.entries.begin(), sel.entries.end(), [](const SourceEntry& e) { return e.kind != MemberKind::Directory; })) {
            std::string why = Text(U"圧縮するファイルがありません: ") + cmd.baseDir + (cmd.patterns.empty() ? "" : cmd.patterns[0]);
            for (const auto& note : sel.notes)
                why += "\n" + note;
            return Failure(JobStatus::SourceError, why);
        }

        // The members of an existing archive that stay: every one whose path is not added anew.
        ArchiveListing old;
        // Stays open through the copying below. A listing error ends the run, since going on would
        // lose the members that could not be listed.
        Fd oldFd(exists ? open(target.c_str(), O_RDONLY | O_CLOEXEC) : -1);
        if (exists) {
            if (oldFd.get() < 0)
                return Failure(JobStatus::ArchiveError, PathFailure(m_result.archivePath, Text(U" を読めません"), errno));
            old = ListArchive(BufferedFdSource(oldFd.get(), static_cast<uint64_t>(archiveStat.st_size)));
            if (!old.error.empty())
                return Failure(JobStatus::ArchiveError, Text(U"既存のファイル ") + m_result.archivePath + Text(U" に追加できません: ") + old.error);
        }
        // Paths are compared byte for byte, so names differing only in case count as two members.
        // The total serves the progress display alone; the sizes stored later come from the bytes
        // really read.
        std::unordered_set<std::string> added;
        uint64_t total = 0;
        for (const auto& e : sel.entries) {
            added.insert(e.memberPath);
            total += e.size;
        }

        if (int err = m_out.Create(target))
            return Failure(JobStatus::ArchiveError, PathFailure(ProgramDirOf(m_result.archivePath), Text(U" に書庫を作成できません"), err));
        if (m_opt.progress)
            m_opt.progress->OnStart(total, sel.entries.size());

        int kept = 0, replaced = 0;
        // Kept members come first in their old order and new ones follow, so a replaced member
        // moves to the end: a, b, c with a new b becomes a, c, b.
        for (const auto& m : old.members) {
            if (added.count(m.path)) {
                ++replaced;
                continue;
            }
            if (!CopyMember(oldFd.get(), m))
                return m_result;
            ++kept;
        }
        for (const auto& e : sel.entries)
            if (!WriteMember(e))
                return m_result;

        // A zero byte where the next header would start ends an LHA archive. The cancel check
        // comes before Commit because the rename cannot be taken back.
        const uint8_t endMarker = 0;
        if (Cancelled())
            return m_result;
        // An updated archive keeps the permission bits of the one it replaces; a new one follows
        // the umask.
        if (!m_out.Write(&endMarker, 1) || !m_out.Commit(exists ? (archiveStat.st_mode & 07777) : DefaultFileMode()))
            return WriteFailure();

        // The byte totals cover the contents of files added in this run; headers and kept members
        // are not counted.
        m_result.report = m_result.archivePath + Text(exists ? U" を更新しました: ファイル " : U" を作成しました: ファイル ") + std::to_string(m_files) +
                          Text(U" 個、ディレクトリ ") + std::to_string(m_dirs) + Text(U" 個、") + std::to_string(m_inBytes) + Text(U" バイトを ") +
                          std::to_string(m_outBytes) + Text(U" バイトに圧縮\n");
        if (m_links)
            m_result.report += Text(U"シンボリックリンク ") + std::to_string(m_links) + Text(U" 個はリンクのまま格納しました。\n");
        if (replaced || kept)
            m_result.report += Text(U"既存のメンバーは ") + std::to_string(replaced) + Text(U" 個を置き換え、") + std::to_string(kept) +
                               Text(U" 個をそのまま残しました。\n");
        for (const auto& note : sel.notes)
            m_result.report += note + "\n";
        for (const auto& note : m_changedNotes)
            m_result.report += note + "\n";
        m_result.report += m_list;
        return m_result;
    }

private:
    // Drops the temporary first, then replaces the report. Helpers ignore the returned copy,
    // because Execute hands out m_result itself.
    JobResult Failure(JobStatus status, const std::string& why)
    {
        m_out.Discard();
        m_result.status = status;
        m_result.report = why + "\n";
        // Said once: the run leaves the destination as it found it.
        if (status != JobStatus::BadCommandLine && !m_result.archivePath.empty())
            m_result.report += m_archiveExisted ? m_result.archivePath + Text(U" は元のままです。\n") : Text(U"書庫は作成していません。\n");
        return m_result;
    }

    // EIO stands in when the output refused an operation without recording a system error, as
    // Patch does for a range beyond what was written.
    JobResult WriteFailure()
    {
        return Failure(JobStatus::ArchiveError, PathFailure(m_result.archivePath, Text(U" を書き込めません"), m_out.LastError() ? m_out.LastError() : EIO));
    }

    // More than a query: a cancel discards the output and sets the result, so a caller that gets
    // true must stop writing and return.
    bool Cancelled()
    {
        if (m_opt.progress && m_opt.progress->IsCancelled()) {
            Failure(JobStatus::Cancelled, Text(U"キャンセルしました。"));
            return true;
        }
        return false;
    }

    // Copies the old member's bytes unchanged, without decoding; no header is built here, so the
    // range has to include the old one. A member of 614400 bytes goes in pieces of 262144, 262144
    // and 90112. Copied bytes do not enter the progress count, just as they are not in its total.
    bool CopyMember(int fd, const ExistingMember& m)
    {
        uint64_t at = m.offset, left = m.length;
        while (left > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, m_buffer.size()));
            if (!FdSource(fd, m.offset + m.length).Read(at, n, m_buffer.data())) {
                Failure(JobStatus::ArchiveError, m_result.archivePath + Text(U" を読めません"));
                return false;
            }
            if (!m_out.Write(m_buffer.data(), n)) {
                WriteFailure();
                return false;
            }
            at += n;
            left -= n;
            if (Cancelled())
                return false;
        }
        return true;
    }

    bool SourceFailure(const SourceEntry& e, int err)
    {
        Failure(JobStatus::SourceError, PathFailure(e.display, Text(U" を読めません"), err));
        return false;
    }

    // Appends when the offset is the current end, otherwise overwrites in place. The second header
    // of a file must be as long as the first, or it would run into the data or leave a gap. Even
    // an empty file takes the patch path the second time, since its first header has moved the
    // end.
    bool WriteHeader(uint64_t at, const MemberHeader& h)
    {
        auto bytes = BuildLevel2Header(h);
        if (!bytes) {
            Failure(JobStatus::SourceError, Text(U"この名前は LHA 書庫に格納できません: ") + h.path);
            return false;
        }
        if (!(at == m_out.Position() ? m_out.Write(bytes->data(), bytes->size()) : m_out.Patch(at, bytes->data(), bytes->size()))) {
            WriteFailure();
            return false;
        }
        return true;
    }

    // Directories and links are a header alone. A file gets a provisional header, then its data,
    // then the same header again with the final method, sizes and CRC, which are known only after
    // reading.
    bool WriteMember(const SourceEntry& e)
    {
        if (m_opt.progress)
            m_opt.progress->OnMember(e.display);
        if (Cancelled())
            return false;
        MemberHeader h;
        h.kind = e.kind;
        h.path = e.memberPath;
        h.mtime = e.mtime;
        h.unixMode = e.mode;
        if (e.kind != MemberKind::File) {
            h.method = "-lhd-";
            h.linkTarget = e.linkTarget;
            if (!WriteHeader(m_out.Position(), h))
                return false;
            ++(e.kind == MemberKind::Directory ? m_dirs : m_links);
            return true;
        }

        if (m_opt.openFault)
            if (int err = m_opt.openFault(e.nativeRel))
                return SourceFailure(e, err);
        // The entry may have changed since it was collected. Without O_NONBLOCK, opening a FIFO
        // now under that name would wait for a writer; O_NOCTTY keeps a terminal from becoming the
        // controlling one. The type check below then refuses both.
        Fd fd(OpenBeneath(m_baseFd, e.nativeRel, O_RDONLY | O_NOCTTY | O_NONBLOCK));
        struct stat st;
        if (fd.get() < 0)
            return SourceFailure(e, errno);
        if (fstat(fd.get(), &st) != 0)
            return SourceFailure(e, errno);
        if (!S_ISREG(st.st_mode)) {
            Failure(JobStatus::SourceError, e.display + Text(U" は圧縮中にファイルでなくなりました"));
            return false;
        }
        // Taken from the open file, replacing the values from collection. The time is clamped to
        // the unsigned 32-bit range: before 1970 gives 0, beyond 0xFFFFFFFF gives that maximum.
        h.mtime = st.st_mtim.tv_sec < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(st.st_mtim.tv_sec, 0xFFFFFFFFll));
        h.unixMode = static_cast<uint16_t>(st.st_mode);
        h.method = std::string(ParamsOf(m_opt.method).id);

        const uint64_t headerAt = m_out.Position();
        if (!WriteHeader(headerAt, h))
            return false;
        const uint64_t dataAt = m_out.Position();
        const uint64_t progressBase = m_progressBytes;

        uint64_t size = 0;
        uint16_t crc = 0;
        // An empty file has nothing to compress and goes straight to Store as "-lh0-".
        bool stored = st.st_size == 0;
        if (!stored && !Compress(e, fd.get(), static_cast<uint64_t>(st.st_size), size, crc, stored))
            return false;
        // Rewinding to dataAt removes the compressed attempt, so the size computed from the
        // position below is that of the stored data alone. The progress count goes back as well,
        // or the bytes read twice would be counted twice.
        if (stored) {
            m_progressBytes = progressBase;
            if (!m_out.Rewind(dataAt)) {
                WriteFailure();
                return false;
            }
            if (!Store(e, fd.get(), size, crc))
                return false;
            h.method = "-lh0-";
        }
        // Has to follow the last read, so that a change made during either pass is noticed.
        if (!NoteChange(e, fd.get(), st, size))
            return false;
        h.originalSize = static_cast<uint32_t>(size);
        h.compressedSize = static_cast<uint32_t>(m_out.Position() - dataAt);
        h.fileCrc = crc;
        if (!WriteHeader(headerAt, h))
            return false;
        ++m_files;
        m_inBytes += size;
        m_outBytes += h.compressedSize;
        m_list += "  " + e.memberPath + "  " + h.method + " " + std::to_string(size) + " -> " + std::to_string(h.compressedSize) + "\n";
        return true;
    }

    // A file written to while it was read: what is stored is what was read (the member's size
    // and CRC are those bytes), which may be no state the file ever had. Told in the report.
    bool NoteChange(const SourceEntry& e, int fd, const struct stat& before, uint64_t bytesRead)
    {
        struct stat after;
        if (fstat(fd, &after) != 0)
            return SourceFailure(e, errno);
        // The change time is compared too, because a program can write to a file and then set its
        // modification time back.
        const bool changed = bytesRead != static_cast<uint64_t>(before.st_size) || after.st_size != before.st_size ||
                             after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
                             after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec;
        if (changed)
            m_changedNotes.push_back(Text(U"読み込み中にファイルが変更されました (読めた内容を格納しました): ") + e.display);
        return true;
    }

    // Reads at an explicit offset, so Store can begin again at 0 after Compress without seeking. A
    // read may be shorter than asked; only got == 0 means the end. The limit keeps sizes within
    // the header's 32-bit fields: ending at 4294967295 is accepted, one byte more is refused.
    bool ReadChunk(const SourceEntry& e, int fd, uint64_t offset, std::size_t& got, std::size_t most = kReadChunk)
    {
        for (;;) {
            ssize_t n = pread(fd, m_buffer.data(), std::min(most, m_buffer.size()), static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return SourceFailure(e, errno);
            got = static_cast<std::size_t>(n);
            if (offset + got > 0xFFFFFFFFull) {
                Failure(JobStatus::SourceError, e.display + Text(U" は圧縮中に 4 GiB 以上になり、LHA 書庫に入りません"));
                return false;
            }
            return true;
        }
    }

    bool Progress(std::size_t n)
    {
        m_progressBytes += n;
        if (m_opt.progress)
            m_opt.progress->OnBytes(m_progressBytes);
        return !Cancelled();
    }

    // Compresses the whole file; stored is set when that does not pay (the output is dropped).
    bool Compress(const SourceEntry& e, int fd, uint64_t statSize, uint64_t& size, uint16_t& crc, bool& stored)
    {
        // The encoder is shared by the run's files; without the reset, state from the previous one
        // would carry over.
        m_encoder.Reset();
        Crc16 sum;
        uint64_t offset = 0;
        auto drain = [&]() {
            // Cleared after writing, or the next drain would write the same bytes again.
            auto& bytes = m_encoder.Output();
            bool ok = m_out.Write(bytes.data(), bytes.size());
            bytes.clear();
            if (!ok)
                WriteFailure();
            return ok;
        };
        for (;;) {
            std::size_t got = 0;
            if (!ReadChunk(e, fd, offset, got, offset == 0 ? kFirstRead : kReadChunk))
                return false;
            if (got == 0)
                break;
            offset += got;
            sum.Update(m_buffer.data(), got);
            m_encoder.Write(m_buffer.data(), got);
            if (!drain() || !Progress(got))
                return false;
            // Output is weighed against the input already encoded, not the input read, as the
            // encoder may still hold some back. On giving up, size and crc stay unset; Store
            // computes both afresh.
            const uint64_t in = m_encoder.EncodedInput();
            if (m_encoder.OutputSize() >= statSize || (in >= kTrialInput && m_encoder.OutputSize() >= in * kWorthwhileRatio)) {
                stored = true;
                return true;
            }
        }
        m_encoder.Finish();
        if (!drain())
            return false;
        size = offset;
        crc = sum.Value();
        // The last word for short files, which may never reach the trial size: 1000 bytes that
        // pack to 1000 are stored, 999 stay compressed.
        stored = m_encoder.OutputSize() >= size;
        return true;
    }

    bool Store(const SourceEntry& e, int fd, uint64_t& size, uint16_t& crc)
    {
        Crc16 sum;
        uint64_t offset = 0;
        for (;;) {
            std::size_t got = 0;
            if (!ReadChunk(e, fd, offset, got))
                return false;
            if (got == 0)
                break;
            offset += got;
            sum.Update(m_buffer.data(), got);
            if (!m_out.Write(m_buffer.data(), got)) {
                WriteFailure();
                return false;
            }
            if (!Progress(got))
                return false;
        }
        size = offset;
        crc = sum.Value();
        return true;
    }

    const JobOptions& m_opt;
    LhEncoder m_encoder;
    std::vector<uint8_t> m_buffer;
    ArchiveOutput m_out;
    JobResult m_result;
    int m_baseFd = -1;
    bool m_archiveExisted = false;
    // m_progressBytes moves with every chunk and can go back; the other two grow only once a
    // member is complete.
    uint64_t m_progressBytes = 0, m_inBytes = 0, m_outBytes = 0;
    int m_files = 0, m_dirs = 0, m_links = 0;
    std::string m_list;
    std::vector<std::string> m_changedNotes;
};

}  // namespace

std::string ArchivePathWithExtension(const std::string& programPath, const std::string& nativePath, std::string* nativeOut)
{
    // Only the leaf is searched for a dot, so "C:\work.d\out" has no extension and becomes
    // "C:\work.d\out.lzh".
    const std::size_t slash = platform::FindLastChar(programPath, '\\');
    const std::string leaf = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    // The runner names the archive after a directory, and directory names carry dots freely
    // ("work.d", "v1.2"): only an archive's own extension counts as one.
    const std::size_t dot = platform::FindLastChar(leaf, '.');
    bool add = true;
    // A dot in first place starts a hidden name, not an extension: ".lzh" becomes ".lzh.lzh".
    // "v1.2" has the extension ".2" and becomes "v1.2.lzh", while "x.LHA" is left as it is.
    if (dot != std::string::npos && dot > 0) {
        const std::string ext = platform::ToUpperSingleByte(std::string_view(leaf).substr(dot));
        add = ext != ".LZH" && ext != ".LHA";
    }
    // A directory that happens to be called "x.lzh" is still no archive.
    struct stat st;
    if (!add && stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        add = true;
    // Both forms get the same suffix, so the path shown in reports and the file written stay the
    // same archive.
    if (nativeOut)
        *nativeOut = add ? nativePath + ".lzh" : nativePath;
    return add ? programPath + ".lzh" : programPath;
}

JobResult RunArchiveCommand(std::string_view commandLine, const JobOptions& options)
{
    return Run(options).Execute(commandLine);
}

}  // namespace lha
