#include "ops/tree_deleter.h"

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

bool CTreeDeleter::Run(const std::string& dirPath)
{
    m_aborted = false;
    m_path = dirPath;

    DirectoryListing dir;
    if (!dir.Open(m_path))
        return false;  // vanished or unreadable: nothing to do, nothing to say
    EmptyDirectory(dir);
    dir.Close();
    if (m_aborted)
        return true;

    // The directory itself goes under its path without the final backslash; a drive root
    // cannot be removed, which the directory message then reports.
    std::string dirName = dirPath;
    if (!dirName.empty() && dirName.back() == '\\')
        dirName.pop_back();
    RemoveWithRetry([&] { return platform::RemoveDirectoryA(dirName); }, dirName);
    return m_aborted;
}

void CTreeDeleter::EmptyDirectory(DirectoryListing& dir)
{
    DirEntry entry;
    while (dir.Next(entry)) {
        if (IsDotOrDotDot(entry.name))
            continue;
        // The name lives in the listing's buffer; the listing stays put while we recurse.
        if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
            DeleteSubdirectory(dir, entry.name);
        else
            DeleteFileEntry(dir, entry.name, entry.attributes, entry.linkCount);
        if (m_aborted)
            break;
    }
}

void CTreeDeleter::DeleteFileEntry(DirectoryListing& dir, std::string_view name,
                                   uint32_t attributes, uint32_t linkCount)
{
    // The mode belongs to the file, not to this name: a file with other hard links keeps it,
    // so that the links outside the tree stay read-only. Unlinking needs no write bit here.
    const bool ownFile = linkCount <= 1;
    bool readOnly = ownFile && (attributes & platform::FILE_ATTRIBUTE_READONLY) != 0;
    for (;;) {
        // A failure to make the file writable shows in the deletion that follows.
        if (readOnly)
            platform::ClearReadOnlyAt(dir, name);
        if (platform::DeleteFileAt(dir, name)) {
            CountRemoved();
            return;
        }
        std::string filePath = m_path;
        filePath += name;
        switch (m_ask(FileMessage(filePath))) {
        case Answer::Retry:
            readOnly = ownFile;  // the attribute may have come back meanwhile
            continue;
        case Answer::Abort:
            m_aborted = true;
            return;
        case Answer::Ignore:  // the file stays
            return;
        }
    }
}

void CTreeDeleter::DeleteSubdirectory(DirectoryListing& parent, std::string_view name)
{
    const std::size_t parentLength = m_path.size();
    m_path += name;
    m_path += '\\';

    DirectoryListing child;
    // A mount point, a directory swapped for a link, or an unreadable one cannot be opened:
    // it is neither entered nor removed, and nothing is said about it.
    if (child.OpenChild(parent, name)) {
        EmptyDirectory(child);
        child.Close();
        if (!m_aborted) {
            std::string_view dirName(m_path.data(), m_path.size() - 1);
            RemoveWithRetry([&] { return platform::RemoveDirectoryAt(parent, name); }, dirName);
        }
    }
    m_path.resize(parentLength);
}

void CTreeDeleter::RemoveWithRetry(const std::function<bool()>& removeDir, std::string_view dirName)
{
    for (;;) {
        if (removeDir()) {
            CountRemoved();
            return;
        }
        switch (m_ask(DirectoryMessage(dirName))) {
        case Answer::Retry:
            continue;
        case Answer::Abort:
            m_aborted = true;
            return;
        case Answer::Ignore:
            return;
        }
    }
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
