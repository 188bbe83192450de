#pragma once
// Directory listings (FindFirstFileA / FindNextFileA / FindClose) on directory descriptors.
// Never follows a symbolic link and never crosses into another mount (a bind mount of the same
// filesystem included); a file mounted over a listed one is listed with size 0, never read-only.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_HIDDEN = 0x2,
                   FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80;

// Why a listing could not be opened.
enum class ListingFailure {
    None,
    CannotList,        // missing, unreadable, a link, another mount: the directory's own state
    OutOfDescriptors,  // the process has no descriptor left (EMFILE, ENFILE), not the directory
};

// An open directory's identity; device in the form DirEntry gives it.
struct DirIdentity {
    uint64_t device = 0, inode = 0, mount = 0;
    bool operator==(const DirIdentity&) const = default;
};

struct DirEntry {
    std::string_view name;  // program form; valid until the next Next()
    uint64_t size;          // 0 for directories
    uint32_t attributes;
    uint64_t device;         // 0 for directories
    uint64_t inode;          // for directories, as the listing gives it
    uint32_t linkCount;      // 0 for directories
};

// How the names of a program path are found: a name missing as written is the one entry that
// differs from it only in case (name_case.h), or, for a path built from names as they were
// listed, only the entry of exactly that name (a stale path must not reach a namesake).
enum class NameMatch { IgnoringCase, Exact };

class DirectoryListing {
public:
    DirectoryListing() = default;
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    DirectoryListing(DirectoryListing&& other) noexcept;
    DirectoryListing& operator=(DirectoryListing&& other) noexcept;

    // A program directory path ending with a backslash ("C:\WORK\"); a final "*.*" or "*"
    // pattern is taken as "every entry".
    bool Open(std::string_view programDirPath, NameMatch match = NameMatch::IgnoringCase);
    // A subdirectory relative to an open parent; a mount point or a symlink cannot be opened.
    bool OpenChild(const DirectoryListing& parent, std::string_view programName);
    // For walks too deep to hold one descriptor per level: a directory below an open ancestor
    // by its program path relative to it ("SUB\DEEP\", the final backslash optional), and the
    // directory an open listing lies in; each opened only if it still is the one expected.
    bool OpenBelow(const DirectoryListing& ancestor, std::string_view programRelativePath,
                   const DirIdentity& expected);
    bool OpenParentOf(const DirectoryListing& child, const DirIdentity& expected);
    // Why the last Open, OpenChild, OpenBelow or OpenParentOf failed.
    ListingFailure Failure() const { return m_failure; }
    // The open directory's identity (all 0 when it cannot be told).
    DirIdentity Identity() const;
    // All entries, "." and ".." included. False at the end (or on a read error).
    bool Next(DirEntry& out);
    void Close();
    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    bool Fill();
    bool Opened(int fd);

    int m_fd = -1;
    char* m_buffer = nullptr;
    std::size_t m_bufferFill = 0, m_bufferPos = 0;
    bool m_end = false;
    std::string m_name;
    ListingFailure m_failure = ListingFailure::None;
};

// Opens a directory given as a program path, walking from the drive root's descriptor without
// following links or leaving the filesystem. -1 with errno on failure.
int OpenProgramDirectory(std::string_view programPath, NameMatch match = NameMatch::IgnoringCase);
// Opens the parent directory of a program path the same way and gives the native last
// component as found (as written when no entry matches it); -1 with errno on failure (also for
// a drive root, which has no parent).
int OpenProgramParent(std::string_view programPath, std::string& nativeLeaf,
                      NameMatch match = NameMatch::IgnoringCase);

}  // namespace platform
