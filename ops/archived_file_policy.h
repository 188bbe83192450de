#pragma once
// What a move deletes: a file only while the archive holds it as it is now and it is still
// the very object that was there before the archiver read it; a link, unchanged, goes as
// itself. Everything else stays: what came later, what changed, what the archive left out.
#include <string>
#include <string_view>

#include "ops/archive_members.h"
#include "ops/source_snapshot.h"
#include "ops/tree_deleter.h"

class CArchivedFilePolicy : public CTreeDeleter::FilePolicy {
public:
    // memberPrefix: what the archive's names put before a path below the source.
    CArchivedFilePolicy(CSourceSnapshot& snapshot, const CArchiveMembers& members, std::string memberPrefix);

    bool MayDelete(const platform::DirectoryListing& dir, std::string_view name,
                   std::string_view relativePath) override;
    void MadeWritable(const platform::DirectoryListing& dir, std::string_view name,
                      std::string_view relativePath) override;

    static std::string KeptMessage(const std::string& dirPath, uint64_t kept);

private:
    bool HoldsPresentBytes(const platform::DirectoryListing& dir, std::string_view name,
                           std::string_view relativePath, const platform::FileState& before);

    CSourceSnapshot& m_snapshot;
    const CArchiveMembers& m_members;
    std::string m_memberPrefix;
    std::string m_memberPath;  // reused
};
