#pragma once
// Which directory each watch descriptor of an inotify instance stands for, kept by its parent
// and its name: a few bytes and the name a directory, where whole paths cost a string each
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
    static constexpr uint64_t kNoParent = ~uint64_t(0);

    // Records wd as the directory name in the directory parent (a reference the watch makes
    // of a parent's descriptor), or with kNoParent by its whole path. A directory recorded
    // again keeps what it had when nothing changed. True for a descriptor new to the records.
    bool Record(int wd, uint64_t parent, std::string_view wholePath);
    bool Has(int wd) const;
    void Forget(int wd);
    std::size_t Size() const;

    // Where wd's directory is: its parent and its name, or its whole path (parent kNoParent).
    struct Place {
        uint64_t parent = kNoParent;
        std::string_view name;    // with a parent
        std::string_view whole;   // without one
    };
    Place PlaceOf(int wd) const;
    // Every recorded descriptor, in order.
    std::vector<int> Descriptors() const;

private:
    struct Entry {
        uint64_t parent = kNoParent;
        uint32_t name = 0;     // NameAt's place plus one, zero when not recorded, kWhole when in m_whole
        uint32_t length = 0;
    };
    static constexpr uint32_t kWhole = ~uint32_t(0);
    // Entries and names in pages of a fixed size: growing never copies what is there nor
    // leaves room unused beyond the last page.
    static constexpr std::size_t kEntryPage = 4096;
    static constexpr std::size_t kNamePage = 64 * 1024;   // more than any name
    Entry* Find(int wd) const;
    Entry& At(int wd);
    std::string_view NameOf(const Entry& entry) const;
    uint32_t AddName(std::string_view name);
    void DropName(int wd, Entry& entry);
    void Compact();

    std::vector<std::unique_ptr<Entry[]>> m_entries;   // by descriptor
    std::vector<std::unique_ptr<char[]>> m_names;
    std::size_t m_nameBytes = 0;   // in the last page
    std::size_t m_allNameBytes = 0;
    std::size_t m_unusedNameBytes = 0;
    std::unordered_map<int, std::string> m_whole;
    std::size_t m_count = 0;
};

}  // namespace platform
