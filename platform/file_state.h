#pragma once
// What an entry of an open listing is and when it last changed, and regular files opened for
// reading, both relative to the listing's descriptor without following a link: enough to tell
// later whether a name still holds the object first seen, unchanged.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/listing.h"

namespace platform {

enum class FileKind : uint8_t { Regular, Directory, Link, Other };

struct FileState {
    FileKind kind = FileKind::Other;
    uint64_t device = 0;  // in the form DirEntry and DirIdentity give it
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0, ctimeNs = 0;
    uint32_t linkCount = 0;

    // The same object, unchanged since: identity, kind, size and both times. A write, a
    // truncation, a rename over it, a new link or a mode change all move the change time.
    bool SameAs(const FileState& other) const
    {
        return device == other.device && inode == other.inode && kind == other.kind && size == other.size &&
               mtimeNs == other.mtimeNs && ctimeNs == other.ctimeNs;
    }
};

// The entry itself (a link as a link, a mount point as what is mounted there). False, errno
// set, when it cannot be told (gone, for one).
bool GetFileStateAt(const DirectoryListing& dir, std::string_view programName, FileState& out);

// The target of the entry, a symbolic link, as its bytes (never followed). False, errno set,
// when the entry is no link or cannot be read.
bool ReadLinkAt(const DirectoryListing& dir, std::string_view programName, std::string& target);

// A regular file of the listing's mount opened for reading: never through a link, never a
// FIFO or a device (which opening alone may disturb), never a file mounted over the entry.
class ReadOnlyFile {
public:
    ReadOnlyFile() = default;
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // False, errno set, when the entry is anything else or cannot be opened.
    bool OpenAt(const DirectoryListing& dir, std::string_view programName);
    // The open file as it is now.
    bool State(FileState& out) const;
    int Fd() const { return m_fd; }
    void Close();

private:
    int m_fd = -1;
};

}  // namespace platform
