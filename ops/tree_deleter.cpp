#include "ops/tree_deleter.h"

#include <algorithm>
#include <utility>

#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "platform/file_state.h"
#include "platform/listing.h"

using platform::DirectoryListing;
using platform::DirEntry;
using platform::DirIdentity;

namespace {
// Look at the clock only every so many entries; report at most every 50 ms.
constexpr uint64_t kProgressStride = 64;
constexpr auto kProgressInterval = std::chrono::milliseconds(50);

bool IsDotOrDotDot(std::string_view name)
{
    return name == "." || name == "..";
}
}  // namespace

CTreeDeleter::CTreeDeleter(AskFn ask, ProgressFn progress, FilePolicy* policy)
    : m_ask(std::move(ask)), m_progress(std::move(progress)), m_policy(policy),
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

std::string CTreeDeleter::MovedAwayMessage(const std::vector<std::string>& dirPaths)
{
    std::string text = platform::FromUtf8("ディレクトリ ");
    text += dirPaths.empty() ? std::string() : dirPaths.front();
    text += platform::FromUtf8(" は\r\n削除の途中でほかの場所へ移されたため 移った先では削除していません");
    if (dirPaths.size() > 1) {
        text += platform::FromUtf8("\r\n(ほかに ") + std::to_string(dirPaths.size() - 1) +
                platform::FromUtf8(" 個のディレクトリも同じです)");
    }
    return text;
}

template <class Remove, class Message>
void CTreeDeleter::RemoveWithRetry(const Remove& remove, const Message& message)
{
    for (;;) {
        switch (remove()) {
        case Attempt::Removed:
            CountRemoved();
            return;
        case Attempt::Kept:
            return;
        case Attempt::Failed:
            break;
        }
        const Answer answer = m_ask(message());
        if (answer == Answer::Abort) {
            m_aborted = true;
            return;
        }
        if (answer == Answer::Ignore)
            ++m_ignored;  // the entry stays
        // The user may have taken minutes: a directory moved away meanwhile is not followed.
        const bool inPlace = InPlaceAfterQuestion();
        if (answer == Answer::Ignore || !inPlace)
            return;
    }
}

bool CTreeDeleter::Run(const std::string& dirPath, platform::NameMatch match)
{
    m_match = match;
    m_aborted = false;
    m_kept = m_ignored = 0;
    m_path = dirPath;
    m_runPathLength = dirPath.size();
    m_levels.clear();
    m_heldLevels = kHeldLevels;
    m_runIdentity = {};
    m_runMoved = false;
    m_movedLevel = kNoLevel;
    m_movedAway.clear();
    m_sinceCheck = 0;
    m_verified = 0;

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
        if (m_movedLevel != kNoLevel) {
            LeaveMovedLevels();
            continue;
        }
        Level& level = m_levels.back();
        if (m_aborted || !NextEntry(level, entry)) {
            LeaveLevel();
            continue;
        }
        if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
            EnterSubdirectory(entry.name);
        else
            DeleteFileEntry(level, entry);
    }
    if (m_aborted)
        return true;
    if (m_runMoved)
        return false;

    // The directory itself goes under its path without the final backslash, if that is where
    // it still is; a drive root cannot be removed, which the directory message then reports.
    m_path = dirPath;
    if (!RunDirectoryInPlace()) {
        MarkMoved(0);
        return false;
    }
    RemoveWithRetry(
        [&] {
            if (platform::RemoveDirectoryA(dirName, m_match))
                return Attempt::Removed;
            return KeptForItsEntries(0, 0) ? Attempt::Kept : Attempt::Failed;
        },
        [&] { return DirectoryMessage(dirName); });
    return m_aborted;
}

bool CTreeDeleter::OpenRunDirectory(const std::string& dirName)
{
    Level& top = m_levels.emplace_back();
    top.pathLength = m_path.size();
    while (!top.listing.Open(m_path, m_match)) {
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
    top.identity = top.listing.Identity();
    m_runIdentity = top.identity;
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
    child.keptBefore = m_kept;
    child.ignoredBefore = m_ignored;
    // A mount point, a directory swapped for a link, or an unreadable one cannot be opened:
    // it is neither entered nor removed, and nothing is said about it. Under a policy it
    // counts as kept, so that its parent stays without a question.
    while (!child.listing.OpenChild(m_levels[parentIndex].listing, name)) {
        if (child.listing.Failure() != platform::ListingFailure::OutOfDescriptors ||
            !GiveBackDescriptors(parentIndex)) {
            platform::FileState state;
            if (m_policy && platform::GetFileStateAt(m_levels[parentIndex].listing, name, state))
                ++m_kept;
            m_path.resize(m_levels[parentIndex].pathLength);
            return false;
        }
    }
    child.identity = child.listing.Identity();
    Level& entered = m_levels.emplace_back(std::move(child));
    if (parentIndex + 1 >= m_heldLevels)
        ReadAhead(entered);
    // Opened through its parent just now; the parents above may have moved since they were
    // looked at.
    if (!InPlace(m_levels.size() - 1, true))
        return false;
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
    // The directory just emptied goes from its parent only while both are in their place;
    // one that moved is left with everything now in it.
    if (!m_aborted && !InPlace(index))
        return;
    bool parentOpen = m_aborted || Reopen(index - 1);
    const uint64_t keptBefore = m_levels[index].keptBefore, ignoredBefore = m_levels[index].ignoredBefore;
    m_levels.pop_back();
    if (!parentOpen) {
        // Moved or replaced while its subdirectory was emptied: nothing more is done in it.
        m_levels.back().readAhead = true;
        m_levels.back().entries.clear();
    } else if (!m_aborted) {
        Level& parent = m_levels.back();
        std::string_view name(m_path.data() + parentLength, m_path.size() - 1 - parentLength);
        std::string_view dirName(m_path.data(), m_path.size() - 1);
        RemoveWithRetry(
            [&] {
                if (platform::RemoveDirectoryAt(parent.listing, name))
                    return Attempt::Removed;
                return KeptForItsEntries(keptBefore, ignoredBefore) ? Attempt::Kept : Attempt::Failed;
            },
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

void CTreeDeleter::DeleteFileEntry(Level& level, const ListedEntry& entry)
{
    // A long directory is looked at now and then, not only when it is entered and left.
    if (m_sinceCheck >= kPlaceCheckStride && !InPlace(m_levels.size() - 1))
        return;
    DirectoryListing& dir = level.listing;
    if (m_policy) {
        m_relative.assign(m_path, m_runPathLength);
        m_relative += entry.name;
    }
    // The mode belongs to the file, not to this name: a file with other hard links keeps it,
    // so that the links outside the tree stay read-only. Unlinking needs no write bit here.
    // Only a file listed read-only is made writable, on every try, and only while it is still
    // the file that was listed.
    const bool readOnly = entry.linkCount <= 1 && (entry.attributes & platform::FILE_ATTRIBUTE_READONLY) != 0;
    RemoveWithRetry(
        [&] {
            if (m_policy && !m_policy->MayDelete(dir, entry.name, m_relative)) {
                ++m_kept;
                return Attempt::Kept;
            }
            // A failure to make the file writable shows in the deletion that follows.
            if (readOnly && platform::ClearReadOnlyAt(dir, entry.name, entry.device, entry.inode) && m_policy)
                m_policy->MadeWritable(dir, entry.name, m_relative);
            return platform::DeleteFileAt(dir, entry.name) ? Attempt::Removed : Attempt::Failed;
        },
        [&] {
            std::string filePath = m_path;
            filePath += entry.name;
            return FileMessage(filePath);
        });
}

bool CTreeDeleter::KeptForItsEntries(uint64_t keptBefore, uint64_t ignoredBefore)
{
    if (!m_policy || !platform::IsNotEmptyError(platform::GetLastError()))
        return false;
    if (m_kept > keptBefore)
        return true;
    // Something the user was already asked about stays: the directory is asked about too.
    if (m_ignored > ignoredBefore)
        return false;
    ++m_kept;  // entries that came after the listing, none of them seen
    return true;
}

std::string_view CTreeDeleter::NameOf(std::size_t index) const
{
    const std::size_t start = m_levels[index - 1].pathLength;
    return std::string_view(m_path).substr(start, m_levels[index].pathLength - start - 1);
}

bool CTreeDeleter::InPlace(std::size_t index, bool entered)
{
    // Looked at a moment ago, with no more than the removal of an empty directory since, the
    // levels need no second look: entering the next subdirectory right after leaving one costs
    // nothing. A level entered just now is its parent's entry of its name.
    const std::size_t known = entered ? index - 1 : index;
    if (m_verified >= known && m_sinceCheck <= (entered ? 1 : 0)) {
        m_verified = index;
        return true;
    }
    m_sinceCheck = 0;
    m_verified = 0;
    // Down from the run's directory, each level in its parent. Past the held levels, whose
    // listings are let go, the innermost one is checked through its ".." and its name; the
    // levels between were checked so when they were entered and each time they went on, so
    // depth costs no walk down the whole path at every look.
    for (std::size_t i = 1; i <= known; ++i) {
        if (!m_levels[i - 1].listing.IsOpen() && i != known)
            continue;
        if (!LinkInPlace(i)) {
            MarkMoved(i);
            return false;
        }
    }
    m_verified = index;
    return true;
}

bool CTreeDeleter::LinkInPlace(std::size_t index)
{
    const Level& level = m_levels[index];
    const Level& parent = m_levels[index - 1];
    // What cannot be told (no identity, no descriptor left to look) counts as in place: the
    // deletion goes on as it always did.
    if (level.identity == DirIdentity{})
        return true;
    DirectoryListing reached;
    const DirectoryListing* held = &parent.listing;
    if (!held->IsOpen()) {
        if (!level.listing.IsOpen() || parent.identity == DirIdentity{})
            return true;
        if (!reached.OpenParentOf(level.listing, parent.identity))
            return reached.Failure() == platform::ListingFailure::OutOfDescriptors;
        held = &reached;
    }
    platform::FileState state;
    return platform::GetFileStateAt(*held, NameOf(index), state) && state.kind == platform::FileKind::Directory &&
           state.device == level.identity.device && state.inode == level.identity.inode;
}

bool CTreeDeleter::RunDirectoryInPlace()
{
    if (m_runIdentity == DirIdentity{})
        return true;
    DirectoryListing probe;
    if (probe.Open(std::string_view(m_path).substr(0, m_runPathLength), m_match))
        return probe.Identity() == m_runIdentity;
    return probe.Failure() == platform::ListingFailure::OutOfDescriptors;  // cannot tell
}

bool CTreeDeleter::InPlaceAfterQuestion()
{
    if (!RunDirectoryInPlace()) {
        MarkMoved(0);
        return false;
    }
    m_verified = 0;  // whatever was looked at before the question
    return m_levels.empty() || InPlace(m_levels.size() - 1);
}

void CTreeDeleter::MarkMoved(std::size_t index)
{
    m_movedLevel = std::min(m_movedLevel, index);
    const std::size_t length = index == 0 ? m_runPathLength : m_levels[index].pathLength;
    std::string path = m_path.substr(0, length);
    if (std::find(m_movedAway.begin(), m_movedAway.end(), path) == m_movedAway.end())
        m_movedAway.push_back(std::move(path));
}

void CTreeDeleter::LeaveMovedLevels()
{
    const std::size_t first = std::min(m_movedLevel, m_levels.size());
    m_movedLevel = kNoLevel;
    if (first == 0) {
        m_levels.clear();
        m_runMoved = true;
        return;
    }
    // The level above goes on without them; it was found in its place.
    m_verified = 0;
    const bool parentOpen = first >= m_levels.size() || Reopen(first - 1);
    m_levels.resize(first);
    m_path.resize(m_levels.back().pathLength);
    if (!parentOpen) {
        m_levels.back().readAhead = true;
        m_levels.back().entries.clear();
    }
}

void CTreeDeleter::CountRemoved()
{
    ++m_removed;
    ++m_sinceCheck;
    if (!m_progress || m_removed % kProgressStride != 0)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - m_lastProgress >= kProgressInterval) {
        m_lastProgress = now;
        m_progress(m_removed);
    }
}
