#include "ops/archived_file_policy.h"

#include <utility>

#include "platform/codepage.h"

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
    if (!before || !platform::GetFileStateAt(dir, name, now) || !now.SameAs(*before))
        return false;
    switch (now.kind) {
    case platform::FileKind::Link:
        return true;  // stored as a link; removed as itself
    case platform::FileKind::Regular:
        return HoldsPresentBytes(dir, name, relativePath, *before);
    default:
        return false;  // FIFOs, sockets, devices: never stored
    }
}

bool CArchivedFilePolicy::HoldsPresentBytes(const platform::DirectoryListing& dir, std::string_view name,
                                            std::string_view relativePath, const platform::FileState& before)
{
    platform::ReadOnlyFile file;
    platform::FileState opened;
    if (!file.OpenAt(dir, name) || !file.State(opened) || !opened.SameAs(before))
        return false;
    m_memberPath.assign(m_memberPrefix);
    m_memberPath += relativePath;
    if (m_members.Matches(m_memberPath, file.Fd()) != CArchiveMembers::Match::Same)
        return false;
    // Unchanged while its bytes were read, and its name still leads to it.
    platform::FileState after;
    return file.State(opened) && opened.SameAs(before) && platform::GetFileStateAt(dir, name, after) &&
           after.SameAs(before);
}

void CArchivedFilePolicy::MadeWritable(const platform::DirectoryListing& dir, std::string_view name,
                                       std::string_view relativePath)
{
    // The deletion's own change of the mode moved the change time; nothing else may have.
    platform::FileState* before = m_snapshot.Find(relativePath);
    platform::FileState now;
    if (!before || !platform::GetFileStateAt(dir, name, now))
        return;
    platform::FileState expected = *before;
    expected.ctimeNs = now.ctimeNs;
    if (now.SameAs(expected))
        before->ctimeNs = now.ctimeNs;
}
