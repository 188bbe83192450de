#include "platform/listing.h"
namespace platform {
DirectoryListing::~DirectoryListing() { Close(); }
DirectoryListing::DirectoryListing(DirectoryListing&&) noexcept {}
DirectoryListing& DirectoryListing::operator=(DirectoryListing&&) noexcept { return *this; }
bool DirectoryListing::Open(std::string_view) { return false; }
bool DirectoryListing::OpenChild(const DirectoryListing&, std::string_view) { return false; }
bool DirectoryListing::Next(DirEntry&) { return false; }
void DirectoryListing::Close() {}
bool DirectoryListing::Fill() { return false; }
int OpenProgramDirectory(std::string_view) { return -1; }
int OpenProgramParent(std::string_view, std::string&) { return -1; }
}  // namespace platform
