/*
 * Walks a directory tree with a stack of open listings instead of recursion, and maps the paths of
 * entries other than directories, relative to the root, to their state. One path buffer serves the
 * whole walk and is cut back to the current directory before every entry. Find looks up what the
 * last Take recorded.
 */
#include "ops/source_snapshot.h"

#include <utility>
#include <vector>

#include "platform/listing.h"

bool CSourceSnapshot::Take(const std::string& dirPath)
{
    m_entries.clear();
    struct Frame {
        platform::DirectoryListing listing;
        std::size_t relativeLength;  // of `relative` up to this directory's final backslash
    };
    std::vector<Frame> frames;
    frames.emplace_back();
    if (!frames.back().listing.Open(dirPath))
        return false;
    frames.back().relativeLength = 0;

    std::string relative;
    platform::DirEntry entry;
    while (!frames.empty()) {
        Frame& frame = frames.back();
        // Cuts off the previous name: after "SUB\a.txt" a length of 4 leaves "SUB\" for the next
        // one.
        relative.resize(frame.relativeLength);
        if (!frame.listing.Next(entry)) {
            frames.pop_back();
            continue;
        }
        if (entry.name == "." || entry.name == "..")
            continue;
        if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY) {
            Frame child;
            if (!child.listing.OpenChild(frame.listing, entry.name))
                continue;  // not entered by the deletion either, or nothing recorded below
            relative += entry.name;
            relative += '\\';
            child.relativeLength = relative.size();
            // May move the stack's storage, so `frame` is not to be used after this; the loop
            // fetches it anew.
            frames.push_back(std::move(child));
            continue;
        }
        platform::FileState state;
        if (!platform::GetFileStateAt(frame.listing, entry.name, state))
            continue;  // gone already
        relative += entry.name;
        m_entries.emplace(relative, state);
    }
    return true;
}

platform::FileState* CSourceSnapshot::Find(std::string_view relativePath)
{
    auto it = m_entries.find(relativePath);
    return it == m_entries.end() ? nullptr : &it->second;
}
