// The library's entries for a move: does the archive hold a file or a link as it is now?
#include <exception>
#include <memory>
#include <string>

#include "archiver/core/member_index.h"
#include "platform/drives.h"

namespace {

#define UNLHA_EXPORT extern "C" __attribute__((visibility("default")))

}  // namespace

// archivePath: the archive's program path, with its extension. Reads its member headers once;
// nullptr when it cannot be read.
UNLHA_EXPORT void* UnlhaOpenMembers(const char* archivePath)
{
    if (!archivePath)
        return nullptr;
    try {
        const auto native = platform::ToNativePath(archivePath);
        if (!native)
            return nullptr;
        return lha::MemberIndex::Open(*native).release();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// memberPath: the file's path below the command's base directory in the program's form, as the
// archive would store it. fd: the file, open for reading. 1 when the archive's member of that
// name is a regular file of the file's size, modification time and present bytes; 0 when not;
// -1 when the file cannot be read.
UNLHA_EXPORT int UnlhaMemberMatches(void* members, const char* memberPath, int fd)
{
    if (!members || !memberPath || fd < 0)
        return 0;
    try {
        switch (static_cast<lha::MemberIndex*>(members)->Matches(memberPath, fd)) {
        case lha::MemberIndex::Match::Yes: return 1;
        case lha::MemberIndex::Match::No: return 0;
        case lha::MemberIndex::Match::ReadError: break;
        }
    } catch (const std::exception&) {
    }
    return -1;
}

// memberPath: as for UnlhaMemberMatches; target: the link's target as read from it, its bytes
// unconverted. 1 when the archive's member of that name is a link stored with that target, as
// this library would store it now; 0 otherwise.
UNLHA_EXPORT int UnlhaMemberLinkMatches(void* members, const char* memberPath, const char* target)
{
    if (!members || !memberPath || !target)
        return 0;
    try {
        return static_cast<lha::MemberIndex*>(members)->LinkMatches(memberPath, target) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

UNLHA_EXPORT void UnlhaCloseMembers(void* members)
{
    delete static_cast<lha::MemberIndex*>(members);
}
