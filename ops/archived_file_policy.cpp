/*
 * Decides for each name whether a move may delete it, by holding three things against each other:
 * the snapshot taken before archiving, the state on disk now, and the member in the archive.
 * MayDelete picks the check by file kind, and HoldsPresentBytes and HoldsLink ask the archive.
 * MadeWritable carries the deletion's own mode change into the snapshot. m_namesLetGo lasts from
 * call to call, so names let go earlier explain a lower link count later.
 */
#include "ops/archived_file_policy.h"

#include <utility>

#include "platform/codepage.h"
#include "platform/file_state.h"

CArchivedFilePolicy::CArchivedFilePolicy(CSourceSnapshot& snapshot, const CArchiveMembers& members,
                                         std::string memberPrefix)
    : m_snapshot(snapshot), m_members(members), m_memberPrefix(std::move(memberPrefix))
{
}

std::string CArchivedFilePolicy::KeptMessage(const std::string& dirPath, uint64_t kept)
{
    return platform::FromUtf8("ディレクトリ") + dirPath + platform::FromUtf8("の\r\n書庫にないか 圧縮後に変更された ") +
           std::to_string(kept) + platform::FromUtf8(" 個のファイルは削除していません");
}

bool CArchivedFilePolicy::MayDelete(const platform::DirectoryListing& dir, std::string_view name,
                                    std::string_view relativePath)
{
    // Only what was there before the archiver read it, and is still that object, unchanged.
    const platform::FileState* before = m_snapshot.Find(relativePath);
    platform::FileState now;
    if (!before || !platform::GetFileStateAt(dir, name, now) || !Unchanged(*before, now))
        return false;
    bool mayGo = false;
    switch (now.kind) {
    case platform::FileKind::Link:
        mayGo = HoldsLink(dir, name, relativePath, *before);  // removed as itself
        break;
    case platform::FileKind::Regular:
        mayGo = HoldsPresentBytes(dir, name, relativePath, *before);
        break;
    default:
        break;  // FIFOs, sockets, devices: never stored
    }
    if (mayGo && before->linkCount > 1)
        ++m_namesLetGo[Inode{before->device, before->inode}];
    return mayGo;
}

bool CArchivedFilePolicy::Unchanged(const platform::FileState& before, const platform::FileState& now) const
{
    if (now.SameAs(before))
        return true;
    if (before.linkCount <= 1)
        return false;
    // Example: a file had 3 names and one was let go, so 2 must be left: 2 + 1 == 3. If only 1 is
    // left, a name went some other way and the file stays.
    auto letGo = m_namesLetGo.find(Inode{before.device, before.inode});
    if (letGo == m_namesLetGo.end() || now.linkCount + letGo->second != before.linkCount)
        return false;
    // Removing one name moves the change time of the inode its other names share, so that field
    // alone is taken from now; any other difference SameAs sees still refuses.
    platform::FileState expected = before;
    expected.ctimeNs = now.ctimeNs;
    return now.SameAs(expected);
}

bool CArchivedFilePolicy::HoldsPresentBytes(const platform::DirectoryListing& dir, std::string_view name,
                                            std::string_view relativePath, const platform::FileState& before)
{
    platform::ReadOnlyFile file;
    platform::FileState opened;
    // The state comes from the open descriptor, so it describes the very object whose bytes are
    // compared, even if the name was given to another file after MayDelete looked.
    if (!file.OpenAt(dir, name) || !file.State(opened) || !Unchanged(before, opened))
        return false;
    // No separator is added here, so the prefix must bring its own: "PROJ\" and "sub\a.txt" give
    // "PROJ\sub\a.txt".
    m_memberPath.assign(m_memberPrefix);
    m_memberPath += relativePath;
    if (m_members.Matches(m_memberPath, file.Fd()) != CArchiveMembers::Match::Same)
        return false;
    // Unchanged while its bytes were read, and its name still leads to it.
    platform::FileState after;
    return file.State(opened) && Unchanged(before, opened) && platform::GetFileStateAt(dir, name, after) &&
           Unchanged(before, after);
}

bool CArchivedFilePolicy::HoldsLink(const platform::DirectoryListing& dir, std::string_view name,
                                    std::string_view relativePath, const platform::FileState& before)
{
    if (!platform::ReadLinkAt(dir, name, m_linkTarget))
        return false;
    m_memberPath.assign(m_memberPrefix);
    m_memberPath += relativePath;
    if (m_members.LinkMatches(m_memberPath, m_linkTarget) != CArchiveMembers::Match::Same)
        return false;
    // The target read is the one of the link that was there before the archiver ran.
    platform::FileState after;
    return platform::GetFileStateAt(dir, name, after) && Unchanged(before, after);
}

void CArchivedFilePolicy::MadeWritable(const platform::DirectoryListing& dir, std::string_view name,
                                       std::string_view relativePath)
{
    // The deletion's own change of the mode moved the change time; nothing else may have.
    platform::FileState* before = m_snapshot.Find(relativePath);
    platform::FileState now;
    if (!before || !platform::GetFileStateAt(dir, name, now))
        return;
    // Without the new change time in the snapshot, a later Unchanged could take the deletion's own
    // step for a foreign change. If anything else differs, the snapshot keeps its old state and
    // the entry is refused.
    platform::FileState expected = *before;
    expected.ctimeNs = now.ctimeNs;
    if (now.SameAs(expected))
        before->ctimeNs = now.ctimeNs;
}
