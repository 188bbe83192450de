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

}  // namespace

void MoveAfterCompression(CCompressionOwner& owner, platform::ModuleHandle module,
                          const CompressionCommand& command, CSourceSnapshot& snapshot)
{
    const std::string movedDir = command.source + "\\";
    // Only a complete archive lets the source go; one inside the source would go with it.
    std::string archive = WrittenArchive(command.archivePath);
    if (archive.empty()) {
        AfxMessageBox(platform::FromUtf8("書庫 ") + command.archivePath + platform::FromUtf8(" が見つかりません\r\nディレクトリ") +
                          movedDir + platform::FromUtf8("は削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (IsInside(archive, movedDir)) {
        AfxMessageBox(platform::FromUtf8("書庫 ") + archive + platform::FromUtf8(" がディレクトリ") + movedDir +
                          platform::FromUtf8("の中にあるため\r\nディレクトリは削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // The deletion opens what it removes as the scanner does, never through a link or into
    // another mount; a source reached that way would be kept without a word.
    if (!CanBeListed(movedDir)) {
        AfxMessageBox(platform::FromUtf8("ディレクトリ") + movedDir + platform::FromUtf8("を開けないため\r\nディレクトリは削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Without a word from the library on what the archive holds, nothing can go.
    CArchiveMembers members;
    if (!members.Bind(module)) {
        AfxMessageBox(platform::FromUtf8(kCannotCheckMembers) + movedDir + platform::FromUtf8("は削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (!members.Open(archive)) {
        AfxMessageBox(platform::FromUtf8("書庫 ") + archive + platform::FromUtf8(" を読めないため\r\nディレクトリ") + movedDir +
                          platform::FromUtf8("は削除しません"),
                      MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    if (AfxMessageBox(platform::FromUtf8("ディレクトリ") + movedDir + platform::FromUtf8("を\r\n削除します"),
                      MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK)
        return;
    CArchivedFilePolicy policy(snapshot, members, command.memberPrefix);
    TreeDeletionResult deletion = CDirectoryDeletion(owner.CompressionWindow()).Run(movedDir, &policy);
    if (deletion.aborted)
        return;
    // What stayed is said once; its directory keeps its item, which the change watch brings
    // up to date as after any change.
    if (deletion.kept > 0) {
        AfxMessageBox(CArchivedFilePolicy::KeptMessage(movedDir, deletion.kept), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    owner.RemoveItemOfPath(CollapseSeparators(movedDir));
}
