#pragma once
// The members of a written archive as the archiver library tells them: whether one holds a
// file's present bytes, or a link as it is. Its entries UnlhaOpenMembers, UnlhaMemberMatches
// and UnlhaCloseMembers sit beside Unlha, UnlhaMemberLinkMatches beside them; an older library
// has none of them, or not the last.
#include <string>

#include "platform/library.h"

class CArchiveMembers {
public:
    enum class Match { Same, Different, Unreadable };

    CArchiveMembers() = default;
    ~CArchiveMembers();
    CArchiveMembers(const CArchiveMembers&) = delete;
    CArchiveMembers& operator=(const CArchiveMembers&) = delete;

    // False when the library has not all three entries.
    bool Bind(platform::ModuleHandle module);
    // archivePath: the archive's program path, with its extension. False when it cannot be read.
    bool Open(const std::string& archivePath);
    // memberPath: the file's path as the archive names it, program form ("PROJ\sub\a.txt");
    // fd: the file opened for reading. Same when a regular-file member of that name has the
    // file's size, modification time and the CRC of the bytes read from fd now.
    Match Matches(const std::string& memberPath, int fd) const;
    // target: the link's target as read from it. Same when the member of that name is a link
    // stored with that target; Different also when the library cannot tell links.
    Match LinkMatches(const std::string& memberPath, const std::string& target) const;

private:
    using OpenEntry = void* (*)(const char* archivePath);
    using MatchEntry = int (*)(void* members, const char* memberPath, int fd);
    using LinkMatchEntry = int (*)(void* members, const char* memberPath, const char* target);
    using CloseEntry = void (*)(void* members);

    OpenEntry m_open = nullptr;
    MatchEntry m_match = nullptr;
    LinkMatchEntry m_linkMatch = nullptr;  // optional: without it no link goes
    CloseEntry m_close = nullptr;
    void* m_members = nullptr;
};
