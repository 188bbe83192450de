#pragma once
// Which directory each watch descriptor of an inotify instance stands for, kept by its parent
// and its name: eight bytes and the name a directory, where whole paths cost a string each
// (most of the watch's memory on a drive of a hundred thousand directories). A directory
// whose parent is not known is kept by its whole path (the root, for one).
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
    // the low half of a reference); never all ones.
    using Parent = uint32_t;
    static constexpr Parent kNoParent = ~Parent(0);

    WatchRecords() = default;
    WatchRecords(WatchRecords&&) noexcept = default;
    WatchRecords& operator=(WatchRecords&&) noexcept = default;

    // Records wd as the directory name in the directory parent, or with kNoParent by its
    // whole path. A directory recorded again keeps what it had when nothing changed. True
    // for a descriptor new to the records.
    bool Record(int wd, Parent parent, std::string_view wholePath);
    bool Has(int wd) const;
    void Forget(int wd);
    std::size_t Size() const;

    // Where wd's directory is: its parent and its name, or its whole path (parent kNoParent).
    struct Place {
        Parent parent = kNoParent;
        std::string_view name;    // with a parent
        std::string_view whole;   // without one
    };
    Place PlaceOf(int wd) const;
    // Every recorded descriptor, in order.
    std::vector<int> Descriptors() const;

private:
    struct Entry {
        Parent parent = kNoParent;
        uint32_t name = 0;   // the name's place plus one, zero when not recorded, kWhole when in m_whole
    };
    static constexpr uint32_t kWhole = ~uint32_t(0);
    // Entries and names in pages straight from the system: growing never copies what is
    // there, and only the part of the last page written to takes memory, whichever thread
    // records. A name is its length (one byte, two from 128 on) and its bytes, never across
    // two pages; a longer name than kLongestName goes with the whole path.
    static constexpr std::size_t kPageBytes = 64 * 1024;
    static constexpr std::size_t kEntriesPerPage = kPageBytes / sizeof(Entry);
    static constexpr std::size_t kLongestName = 4096;
    struct FreePage {
        void operator()(void* page) const;
    };
    using Page = std::unique_ptr<char, FreePage>;
    static Page NewPage();

    Entry* Find(int wd) const;
    Entry& At(int wd);
    static std::string_view NameIn(const std::vector<Page>& pages, uint32_t place);
    std::string_view NameAt(uint32_t place) const { return NameIn(m_names, place); }
    uint32_t AddName(std::string_view name);
    void DropName(int wd, const Entry& entry);
    void Compact();

    std::vector<Page> m_entries;          // by descriptor, null where none is recorded
    std::vector<uint16_t> m_entriesUsed;  // recorded on each page
    std::vector<Page> m_names;
    std::size_t m_nameEnd = 0;   // where the next name goes, across the pages
    std::size_t m_allNameBytes = 0;
    std::size_t m_unusedNameBytes = 0;
    std::unordered_map<int, std::string> m_whole;
    std::size_t m_count = 0;
};

}  // namespace platform
