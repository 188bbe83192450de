#pragma once
// Directory listings (FindFirstFileA / FindNextFileA / FindClose) on directory descriptors.
// Never follows a symbolic link and never crosses into another filesystem.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1, FILE_ATTRIBUTE_HIDDEN = 0x2,
                   FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80;

struct DirEntry {
    std::string_view name;  // program form; valid until the next Next()
    uint64_t size;          // 0 for directories
    uint32_t attributes;
    uint64_t device, inode;  // 0 for directories
    uint32_t linkCount;      // 0 for directories
};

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
    bool Open(std::string_view programDirPath);
    // A subdirectory relative to an open parent; a mount point or a symlink cannot be opened.
    bool OpenChild(const DirectoryListing& parent, std::string_view programName);
    // All entries, "." and ".." included. False at the end (or on a read error).
    bool Next(DirEntry& out);
    void Close();
    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }

private:
    bool Fill();

    int m_fd = -1;
    char* m_buffer = nullptr;
    std::size_t m_bufferFill = 0, m_bufferPos = 0;
    bool m_end = false;
    std::string m_name;
};

// Opens a directory given as a program path, walking from the drive root's descriptor without
// following links or leaving the filesystem. -1 with errno on failure.
int OpenProgramDirectory(std::string_view programPath);
// Opens the parent directory of a program path and gives the native last component; -1 with
// errno on failure (also for a drive root, which has no parent).
int OpenProgramParent(std::string_view programPath, std::string& nativeLeaf);

}  // namespace platform
