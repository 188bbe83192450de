#include "ops/compression_move.h"

#include <string>

#include "framework/message_box.h"
#include "ops/archive_members.h"
#include "ops/archived_file_policy.h"
#include "ops/directory_deletion.h"
#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "platform/listing.h"
#include "platform/program_paths.h"

namespace {

const char* const kCannotCheckMembers = "ご使用のUnLHA32.DLLは書庫の中身を確かめられないため\r\nディレクトリ";

bool IsFile(const std::string& programPath)
{
    uint32_t attributes = platform::GetFileAttributesA(programPath);
    return attributes != platform::INVALID_FILE_ATTRIBUTES &&
           !(attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

// The archiver adds ".lzh" to a name without extension; a name with one it keeps.
std::string WrittenArchive(const std::string& archivePath)
{
    if (IsFile(archivePath + ".lzh"))
        return archivePath + ".lzh";
    if (IsFile(archivePath))
        return archivePath;
    return {};
}

// True when dirPath opens for a listing the way the deletion opens it.
bool CanBeListed(const std::string& dirPath)
{
    platform::DirectoryListing listing;
    return listing.Open(dirPath);
}

// True when the native form of path lies inside the native form of dirPath, both with their
// names as found on the disk.
bool IsInside(const std::string& path, const std::string& dirPath)
{
    auto native = platform::ResolveNativePath(path, true);
    auto dir = platform::ResolveNativePath(dirPath, true);
    if (!native || !dir)
        return false;
    std::string prefix = *dir;
    if (prefix.empty() || prefix.back() != '/')
        prefix += '/';
    return native->compare(0, prefix.size(), prefix) == 0;
}

// Why the source stays whatever the archive holds, or "" when the deletion may look at it:
// only a complete archive lets the source go, and one inside the source would go with it. The
// deletion opens what it removes as the scanner does, never through a link or into another
// mount; a source reached that way would be kept without a word.
std::string WhySourceStays(const std::string& archive, const std::string& archivePath,
                           const std::string& movedDir)
{
    using platform::FromUtf8;
    if (archive.empty())
        return FromUtf8("書庫 ") + archivePath + FromUtf8(" が見つかりません\r\nディレクトリ") + movedDir +
               FromUtf8("は削除しません");
    if (IsInside(archive, movedDir))
        return FromUtf8("書庫 ") + archive + FromUtf8(" がディレクトリ") + movedDir +
               FromUtf8("の中にあるため\r\nディレクトリは削除しません");
    if (!CanBeListed(movedDir))
        return FromUtf8("ディレクトリ") + movedDir + FromUtf8("を開けないため\r\nディレクトリは削除しません");
    return {};
}

// Opens what the archive holds through the library that wrote it; why the source stays when
// it cannot: without a word from the library on the archive, nothing can go.
std::string OpenMembers(CArchiveMembers& members, platform::ModuleHandle module, const std::string& archive,
                        const std::string& movedDir)
{
    using platform::FromUtf8;
    if (!members.Bind(module))
        return FromUtf8(kCannotCheckMembers) + movedDir + FromUtf8("は削除しません");
    if (!members.Open(archive))
        return FromUtf8("書庫 ") + archive + FromUtf8(" を読めないため\r\nディレクトリ") + movedDir +
               FromUtf8("は削除しません");
    return {};
}

// After one question, deletes the files of the source whose present bytes the archive holds;
// the source's item goes when nothing stayed. What stayed is said once; its directory keeps its
// item, which the change watch brings up to date as after any change.
void DeleteArchivedSource(CCompressionOwner& owner, const CompressionCommand& command,
                          CSourceSnapshot& snapshot, const CArchiveMembers& members,
                          const std::string& movedDir)
{
    if (AfxMessageBox(platform::FromUtf8("ディレクトリ") + movedDir + platform::FromUtf8("を\r\n削除します"),
                      MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    CArchivedFilePolicy policy(snapshot, members, command.memberPrefix);
    TreeDeletionResult deletion = CDirectoryDeletion(owner.CompressionWindow()).Run(movedDir, &policy);
    if (deletion.aborted)
        return;
    if (deletion.kept > 0) {
        AfxMessageBox(CArchivedFilePolicy::KeptMessage(movedDir, deletion.kept), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    owner.RemoveItemOfPath(CollapseSeparators(movedDir));
}

}  // namespace

void MoveAfterCompression(CCompressionOwner& owner, platform::ModuleHandle module,
                          const CompressionCommand& command, CSourceSnapshot& snapshot)
{
    const std::string movedDir = command.source + "\\";
    const std::string archive = WrittenArchive(command.archivePath);
    CArchiveMembers members;
    std::string refusal = WhySourceStays(archive, command.archivePath, movedDir);
    if (refusal.empty())
        refusal = OpenMembers(members, module, archive, movedDir);
    if (!refusal.empty()) {
        AfxMessageBox(refusal, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    DeleteArchivedSource(owner, command, snapshot, members, movedDir);
}
