#pragma once
// What a move deletes: a file only while the archive holds it as it is now, a link only while
// the archive holds it as a link to its present target, and either only while it is still the
// very object that was there before the archiver read it. Everything else stays: what came
// later, what changed, what the archive left out.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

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
    bool HoldsLink(const platform::DirectoryListing& dir, std::string_view name, std::string_view relativePath,
                   const platform::FileState& before);
    // now is the object of before, unchanged: its change time may differ only by the names of
    // it this move let go already (a hard link's count is part of the file).
    bool Unchanged(const platform::FileState& before, const platform::FileState& now) const;

    struct Inode {
        uint64_t device, inode;
        bool operator==(const Inode&) const = default;
    };
    struct InodeHash {
        std::size_t operator()(const Inode& i) const { return std::hash<uint64_t>()(i.inode * 31 + i.device); }
    };

    CSourceSnapshot& m_snapshot;
    const CArchiveMembers& m_members;
    std::string m_memberPrefix;
    std::string m_memberPath;  // reused
    std::string m_linkTarget;  // reused
    // Files with several names: how many of their names this move let go.
    std::unordered_map<Inode, uint32_t, InodeHash> m_namesLetGo;
};
