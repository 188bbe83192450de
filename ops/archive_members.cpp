/*
 * Asks the archiver library about the members of one archive through entries looked up at run
 * time, and turns its integer answers into Match values. Bind has to succeed before Open, and Open
 * before a comparison can give Same.
 */
#include "ops/archive_members.h"

CArchiveMembers::~CArchiveMembers()
{
    if (m_members)
        m_close(m_members);
}

bool CArchiveMembers::Bind(platform::ModuleHandle module)
{
    if (!module)
        return false;
    m_open = reinterpret_cast<OpenEntry>(platform::GetProcAddress(module, "UnlhaOpenMembers"));
    m_match = reinterpret_cast<MatchEntry>(platform::GetProcAddress(module, "UnlhaMemberMatches"));
    m_close = reinterpret_cast<CloseEntry>(platform::GetProcAddress(module, "UnlhaCloseMembers"));
    m_linkMatch = reinterpret_cast<LinkMatchEntry>(platform::GetProcAddress(module, "UnlhaMemberLinkMatches"));
    return m_open && m_match && m_close;
}

bool CArchiveMembers::Open(const std::string& archivePath)
{
    // A second Open is refused while a handle is held: overwriting m_members would lose the only
    // pointer the destructor can hand to m_close.
    if (!m_open || m_members)
        return false;
    m_members = m_open(archivePath.c_str());
    return m_members != nullptr;
}

CArchiveMembers::Match CArchiveMembers::Matches(const std::string& memberPath, int fd) const
{
    if (!m_members)
        return Match::Unreadable;
    switch (m_match(m_members, memberPath.c_str(), fd)) {
    case 1:
        return Match::Same;
    case 0:
        return Match::Different;
    // Only an exact 1 counts as Same, so an answer the code does not know never passes for a
    // match.
    default:
        return Match::Unreadable;
    }
}

CArchiveMembers::Match CArchiveMembers::LinkMatches(const std::string& memberPath, const std::string& target) const
{
    if (!m_members || !m_linkMatch)
        return Match::Different;
    return m_linkMatch(m_members, memberPath.c_str(), target.c_str()) == 1 ? Match::Same : Match::Different;
}
