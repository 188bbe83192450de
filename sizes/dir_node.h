#pragma once
// The record behind every item of the main window's tree: a drive or a directory.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "sizes/size_total.h"

class CDriveInfo;
class CNodeArena;

class CDirNode {
public:
    class Size;
    class ConstSize;

    // path ends with a backslash; its first letter names a drive of the drive table.
    CDirNode(const std::string& name, const std::string& path, uint64_t initialSize);
    // A directory a scan found below parent, kept with its name in the scan's arena: its path
    // is its parent's and its name. The parent outlives it.
    static CDirNode* MakeChild(CNodeArena& arena, const CDirNode& parent, std::string_view name);
    ~CDirNode();
    CDirNode(const CDirNode&) = delete;
    CDirNode& operator=(const CDirNode&) = delete;
    // Frees a node either way it was made (delete only frees one made by new).
    static void Free(CDirNode* node);

    std::string GetPath() const;
    std::string GetName() const { return std::string(Name()); }
    std::string_view Name() const;
    CDriveInfo* GetDrive() const;
    // A drive's node: its path is the drive's root.
    bool IsDrive() const;
    // Its total, with the calls of a CSizeTotal.
    Size GetSize();
    ConstSize GetSize() const;
    // Adds bytes that are whole clusters already (the scanner rounds with its listing's).
    void AddAllocatedBytes(uint64_t bytes) { m_allocated.Add(bytes); }
    uint64_t GetAllocatedBytes() const { return m_allocated.Get(); }

    // The item label for the current display mode and root format (labels.cpp).
    std::string FormatLabel() const;

    // Frees a node whose item the tree has reported deleted. A rescan drops a whole drive's
    // nodes in one go; a scan's arena goes when its last node does, away from the UI thread
    // once the current event is done. Nothing may use the node after this call.
    static void Release(CDirNode* node);
    // Frees everything released and still waiting (the main window's end).
    static void FreeReleased();
    // Nodes alive in the process (tests, benchmarks).
    static long LiveCount();

private:
    // A node made whole: its own path, name and cluster size.
    struct Whole {
        std::string path, name;
        uint64_t clusterMask = 0;
    };
    CDirNode(const CDirNode& parent, std::string_view name);
    bool IsWhole() const { return m_parent == kWholeParent; }
    Whole& GetWhole() const { return *m_whole; }
    const CDirNode* Parent() const;
    const char* NameBytes() const;
    // The node at the top of this one's chain, made whole.
    const CDirNode& Top() const;
    uint64_t ClusterMask() const;
    void SetClusterMask(uint64_t mask);

    // Bytes the node occupies in its arena with a name of length bytes.
    static std::size_t RoomFor(std::size_t length);

    // A node made whole has no parent.
    static constexpr uint32_t kWholeParent = UINT32_MAX;
    // A name this long or longer has its length in the two bytes after m_nameLength.
    static constexpr uint8_t kLongName = UINT8_MAX;

    CAllocatedBytes m_allocated;
    // A scan's node: its parent, as its arena refers to it (CNodeArena::RefTo).
    uint32_t m_parent = kWholeParent;
    // A scan's node: its name's, the name following (names are at most 255 bytes on Linux; a
    // listing record can hold no more than 65535).
    uint8_t m_nameLength = 0;
    // A node made whole: its Whole. A scan's node never reads it: its name may run over it.
    Whole* m_whole = nullptr;

    static std::atomic<long> s_live;

    friend class Size;
    friend class ConstSize;
};

// A node's total as a CSizeTotal offers it: the bytes are the node's; the cluster size is
// the node's own when it was made whole, its scan's (shared by the scan's nodes) otherwise.
class CDirNode::ConstSize {
public:
    explicit ConstSize(const CDirNode& node) : m_node(node) {}
    uint64_t GetAllocatedBytes() const { return m_node.GetAllocatedBytes(); }
    uint64_t GetClusterMask() const { return m_node.ClusterMask(); }

private:
    const CDirNode& m_node;
};

class CDirNode::Size {
public:
    explicit Size(CDirNode& node) : m_node(node) {}
    uint64_t GetAllocatedBytes() const { return m_node.GetAllocatedBytes(); }
    uint64_t GetClusterMask() const { return m_node.ClusterMask(); }
    // The cluster size is a power of two; 0 keeps the mask as it is.
    void SetClusterSize(uint64_t clusterBytes)
    {
        if (clusterBytes != 0)
            m_node.SetClusterMask(clusterBytes - 1);
    }
    void AddFile(uint64_t size) { m_node.AddAllocatedBytes(RoundedToClusters(size, GetClusterMask())); }
    void AddTotal(const CSizeTotal& other) { m_node.AddAllocatedBytes(other.GetAllocatedBytes()); }

private:
    CDirNode& m_node;
};

inline CDirNode::Size CDirNode::GetSize() { return Size(*this); }
inline CDirNode::ConstSize CDirNode::GetSize() const { return ConstSize(*this); }
