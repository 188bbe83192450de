#pragma once
// Which directory each watch descriptor of an inotify instance stands for, kept by its parent
// and its inode: eight bytes a directory, no name and no path. A directory's path, when one is
// needed, is found by listing its parent and matching the inode, up to a directory kept by its
// whole path (the root, and any whose parent is not known); a directory renamed in place keeps
// its inode and so its record.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class WatchRecords {
public:
    // A parent's place in the watch (its table and descriptor, as the watch packs them into
    // the low half of a reference); below 2^31 - 2, or the directory is kept by whole path.
    using Parent = uint32_t;
    static constexpr Parent kNoParent = ~Parent(0);
    // What a record keeps of an inode number: its low half, and whether that is all of it.
    static constexpr uint32_t InodeKey(uint64_t inode) { return static_cast<uint32_t>(inode); }

    WatchRecords() = default;
    WatchRecords(WatchRecords&&) noexcept = default;
    WatchRecords& operator=(WatchRecords&&) noexcept = default;

    // Records wd as the directory of that inode in the directory parent, or with kNoParent
    // by its whole path (wholePath is read only then). A directory recorded again keeps what
    // it had when nothing changed. True for a descriptor new to the records.
    bool Record(int wd, Parent parent, uint64_t inode, std::string_view wholePath);
    bool Has(int wd) const;
    void Forget(int wd);
    std::size_t Size() const;

    // Where wd's directory is: its parent and inode, or its whole path (parent kNoParent).
    struct Place {
        Parent parent = kNoParent;
        uint32_t inode = 0;       // InodeKey of its inode, with or without a parent
        bool wholeInode = false;  // the inode is below 2^32: inode is all of it
        std::string_view whole;   // without a parent
    };
    Place PlaceOf(int wd) const;
    // Every recorded descriptor, in order.
    std::vector<int> Descriptors() const;

private:
    struct Entry {
        // The parent plus one, or kWhole when the path is in m_whole; zero when not recorded.
        // The top bit tells an inode above 2^32.
        uint32_t parent = 0;
        uint32_t inode = 0;
    };
    static constexpr uint32_t kWhole = 0x7FFFFFFF;
    static constexpr uint32_t kWideInode = 0x80000000;
    // Entries in pages straight from the system: growing never copies what is there, and only
    // the part of a page written to takes memory, whichever thread records.
    static constexpr std::size_t kPageBytes = 64 * 1024;
    static constexpr std::size_t kEntriesPerPage = kPageBytes / sizeof(Entry);
    struct FreePage {
        void operator()(void* page) const;
    };
    using Page = std::unique_ptr<char, FreePage>;
    static Page NewPage();

    Entry* Find(int wd) const;
    Entry& At(int wd);

    std::vector<Page> m_entries;          // by descriptor, null where none is recorded
    std::vector<uint16_t> m_entriesUsed;  // recorded on each page
    std::unordered_map<int, std::string> m_whole;
    std::size_t m_count = 0;
};

}  // namespace platform
