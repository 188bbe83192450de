#pragma once
// What the source of a move was before the archiver read it: every entry other than a
// directory, by its path below the source, with its identity, size and times.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/file_state.h"

class CSourceSnapshot {
public:
    // dirPath: a program directory path ending with a backslash, walked as the deletion walks
    // it (never through a link, never into another mount). False when it cannot be listed;
    // a subdirectory that cannot be has nothing recorded, so nothing of it is let go.
    bool Take(const std::string& dirPath);

    // relativePath as the deletion gives it ("SUB\a.txt"); null when nothing was there.
    platform::FileState* Find(std::string_view relativePath);
    std::size_t Size() const { return m_entries.size(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, platform::FileState, Hash, std::equal_to<>> m_entries;
};
