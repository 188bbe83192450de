#pragma once
// Attributes, deletion and directory creation relative to directory descriptors: never
// following links, never crossing into another filesystem. A program path's names are found
// as OpenProgramParent finds them: a name missing as written is the one entry that differs
// from it only in case; several such entries fail with kAmbiguousName (name_case.h).
#include <cstdint>
#include <string_view>

#include "platform/listing.h"

namespace platform {

constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

uint32_t GetFileAttributesA(std::string_view programPath);
// The read-only bit sets or clears the owner write bit; the other bits are ignored.
bool SetFileAttributesA(std::string_view programPath, uint32_t attributes);
// A symlink is removed as itself.
bool DeleteFileA(std::string_view programPath);
// Path without final backslash; match Exact for a path of names as they were listed.
bool RemoveDirectoryA(std::string_view programPath, NameMatch match = NameMatch::IgnoringCase);
// EEXIST also when an entry differs from the name only in case.
bool CreateDirectoryA(std::string_view programPath);
// The errno of the last failed call on this thread.
int GetLastError();
void SetLastError(int error);
// Whether a failed directory removal's error says that the directory still holds entries.
bool IsNotEmptyError(int error);

// Relative forms for tree walks.
bool DeleteFileAt(const DirectoryListing& dir, std::string_view programName);
bool RemoveDirectoryAt(const DirectoryListing& dir, std::string_view programName);
// Clears the read-only bit of the file listed with this device and inode, only while that file
// has no other name and lies on the directory's mount (else false, nothing changed).
bool ClearReadOnlyAt(const DirectoryListing& dir, std::string_view programName, uint64_t device,
                     uint64_t inode);


}  // namespace platform
