#include "ops/tree_deleter.h"

#include <algorithm>
#include <utility>

#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "platform/listing.h"

using platform::DirectoryListing;
using platform::DirEntry;

namespace {
// Look at the clock only every so many entries; report at most every 50 ms.
constexpr uint64_t kProgressStride = 64;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

bool IsDotOrDotDot(std::string_view name)
{
    return name == "." || name == "..";
}
}  // namespace

CTreeDeleter::CTreeDeleter(AskFn ask, ProgressFn progress)
    : m_ask(std::move(ask)), m_progress(std::move(progress)),
      m_lastProgress(std::chrono::steady_clock::now())
{
}

std::string CTreeDeleter::FileMessage(std::string_view filePath)
{
    std::string text(filePath);
    text += platform::FromUtf8("\r\n の削除に失敗しました\r\n他のアプリケーションが使用しているかも知れません");
    return text;
}

std::string CTreeDeleter::DirectoryMessage(std::string_view dirName)
{
    std::string text = platform::FromUtf8("ディレクトリ ");
    text += dirName;
    text += platform::FromUtf8(" が削除できません。次のような原因が考えられます。\r\n"
            " 1.ディレクトリにファイルが残っている。\r\n"
            " 2.読み取り専用属性がついている。\r\n"
            " 3.他のアプリケーションが使用している。\r\n"
            " 4.あなたが削除できる権利を持っていない。\r\n");
    return text;
}

template <class Remove, class Message>
void CTreeDeleter::RemoveWithRetry(const Remove& remove, const Message& message)
{
    for (;;) {
        if (remove()) {
            CountRemoved();
            return;
        }
        switch (m_ask(message())) {
        case Answer::Retry:
            continue;
        case Answer::Abort:
            m_aborted = true;
            return;
        case Answer::Ignore:  // the entry stays
            return;
        }
    }
}

bool CTreeDeleter::Run(const std::string& dirPath)
{
    m_aborted = false;
    m_path = dirPath;
    m_levels.clear();
    m_heldLevels = kHeldLevels;

    std::string dirName = dirPath;
    if (!dirName.empty() && dirName.back() == '\\')
        dirName.pop_back();

    if (!OpenRunDirectory(dirName)) {
        m_levels.clear();
        return m_aborted;
    }

    // Depth first, in listing order: each subdirectory is emptied and removed where it is
    // listed; the innermost level is always the one at the back.
    ListedEntry entry;  // reused: no allocation per entry for most names
    while (!m_levels.empty()) {
        Level& level = m_levels.back();
        if (m_aborted || !NextEntry(level, entry)) {
            LeaveLevel();
            continue;
        }
        if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
            EnterSubdirectory(entry.name);
        else
            DeleteFileEntry(level.listing, entry);
    }
    if (m_aborted)
        return true;

    // The directory itself goes under its path without the final backslash; a drive root
    // cannot be removed, which the directory message then reports.
    m_path = dirPath;
    RemoveWithRetry([&] { return platform::RemoveDirectoryA(dirName); },
                    [&] { return DirectoryMessage(dirName); });
    return m_aborted;
}

bool CTreeDeleter::OpenRunDirectory(const std::string& dirName)
{
    Level& top = m_levels.emplace_back();
    top.pathLength = m_path.size();
    while (!top.listing.Open(m_path)) {
        // Vanished or unreadable: nothing to do, nothing to say. Out of descriptors is not
        // the directory's fault: say that it stays, and let the user try again.
        if (top.listing.Failure() != platform::ListingFailure::OutOfDescriptors)
            return false;
        Answer answer = m_ask(DirectoryMessage(dirName));
        if (answer != Answer::Retry) {
            m_aborted = answer == Answer::Abort;
            return false;
        }
    }
    return true;
}

bool CTreeDeleter::NextEntry(Level& level, ListedEntry& entry)
{
    if (level.readAhead) {
        if (level.nextEntry >= level.entries.size())
            return false;
        entry = std::move(level.entries[level.nextEntry++]);
        return true;
    }
    DirEntry e;
    while (level.listing.Next(e)) {
        if (IsDotOrDotDot(e.name))
            continue;
        entry.name.assign(e.name);
        entry.attributes = e.attributes;
        entry.linkCount = e.linkCount;
        entry.device = e.device;
        entry.inode = e.inode;
        return true;
    }
    return false;
}

void CTreeDeleter::ReadAhead(Level& level)
{
    ListedEntry entry;
    while (NextEntry(level, entry))
        level.entries.push_back(std::move(entry));
    level.readAhead = true;
    level.identity = level.listing.Identity();
}

bool CTreeDeleter::EnterSubdirectory(std::string_view name)
{
    const std::size_t parentIndex = m_levels.size() - 1;
    m_path += name;
    m_path += '\\';
    Level child;
    child.pathLength = m_path.size();
    // A mount point, a directory swapped for a link, or an unreadable one cannot be opened:
    // it is neither entered nor removed, and nothing is said about it.
    while (!child.listing.OpenChild(m_levels[parentIndex].listing, name)) {
        if (child.listing.Failure() != platform::ListingFailure::OutOfDescriptors ||
            !GiveBackDescriptors(parentIndex)) {
            m_path.resize(m_levels[parentIndex].pathLength);
            return false;
        }
    }
    Level& entered = m_levels.emplace_back(std::move(child));
    if (parentIndex + 1 >= m_heldLevels)
        ReadAhead(entered);
    // Beyond the held levels the parent waits without a descriptor.
    Level& parent = m_levels[parentIndex];
    if (parent.readAhead && parentIndex >= m_heldLevels && parentIndex > 0) {
        if (parent.identity == platform::DirIdentity{})
            parent.identity = parent.listing.Identity();
        parent.listing.Close();
    }
    return true;
}

void CTreeDeleter::LeaveLevel()
{
    const std::size_t index = m_levels.size() - 1;
    if (index == 0) {
        m_levels.clear();  // the run's directory: removed by the run itself
        return;
    }
    const std::size_t parentLength = m_levels[index - 1].pathLength;
    bool parentOpen = m_aborted || Reopen(index - 1);
    m_levels.pop_back();
    if (!parentOpen) {
        // Moved or replaced while its subdirectory was emptied: nothing more is done in it.
        m_levels.back().readAhead = true;
        m_levels.back().entries.clear();
    } else if (!m_aborted) {
        Level& parent = m_levels.back();
        std::string_view name(m_path.data() + parentLength, m_path.size() - 1 - parentLength);
        std::string_view dirName(m_path.data(), m_path.size() - 1);
        RemoveWithRetry([&] { return platform::RemoveDirectoryAt(parent.listing, name); },
                        [&] { return DirectoryMessage(dirName); });
    }
    m_path.resize(parentLength);
}

bool CTreeDeleter::Reopen(std::size_t index)
{
    Level& level = m_levels[index];
    for (;;) {
        if (level.listing.IsOpen())
            return true;
        // Through ".." of the subdirectory just emptied, or else down from the nearest level
        // that is open, by the names in between; either way only if it is the same directory.
        if (level.listing.OpenParentOf(m_levels[index + 1].listing, level.identity))
            return true;
        std::size_t anchor = index;
        while (anchor > 0 && !m_levels[anchor - 1].listing.IsOpen())
            --anchor;
        if (anchor == 0)
            return false;  // unreachable: the run's directory stays open
        const Level& held = m_levels[anchor - 1];
        std::string_view relative(m_path.data() + held.pathLength, level.pathLength - held.pathLength);
        if (level.listing.OpenBelow(held.listing, relative, level.identity))
            return true;
        if (level.listing.Failure() != platform::ListingFailure::OutOfDescriptors ||
            !GiveBackDescriptors(index + 1))
            return false;
    }
}

bool CTreeDeleter::GiveBackDescriptors(std::size_t keepOpen)
{
    // Halve the held levels, and let the listings beyond them go now; the run's directory
    // and the level at keepOpen (the one the next open starts from) stay.
    m_heldLevels = std::max<std::size_t>(1, std::min(m_heldLevels, keepOpen) / 2);
    bool gaveBack = false;
    for (std::size_t i = 0; i < m_levels.size(); ++i) {
        Level& level = m_levels[i];
        if (i < m_heldLevels)
            continue;
        if (!level.readAhead && level.listing.IsOpen())
            ReadAhead(level);
        if (i != keepOpen && level.listing.IsOpen()) {
            if (level.identity == platform::DirIdentity{})
                level.identity = level.listing.Identity();
            level.listing.Close();
            gaveBack = true;
        }
    }
    return gaveBack;
}

void CTreeDeleter::DeleteFileEntry(DirectoryListing& dir, const ListedEntry& entry)
{
    // The mode belongs to the file, not to this name: a file with other hard links keeps it,
    // so that the links outside the tree stay read-only. Unlinking needs no write bit here.
    // Only a file listed read-only is made writable, on every try, and only while it is still
    // the file that was listed.
    const bool readOnly = entry.linkCount <= 1 && (entry.attributes & platform::FILE_ATTRIBUTE_READONLY) != 0;
    RemoveWithRetry(
        [&] {
            // A failure to make the file writable shows in the deletion that follows.
            if (readOnly)
                platform::ClearReadOnlyAt(dir, entry.name, entry.device, entry.inode);
            return platform::DeleteFileAt(dir, entry.name);
        },
        [&] {
            std::string filePath = m_path;
            filePath += entry.name;
            return FileMessage(filePath);
        });
}

void CTreeDeleter::CountRemoved()
{
    ++m_removed;
    if (!m_progress || m_removed % kProgressStride != 0)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - m_lastProgress >= kProgressInterval) {
        m_lastProgress = now;
        m_progress(m_removed);
    }
}
