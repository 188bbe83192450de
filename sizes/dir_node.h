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
    CSizeTotal& GetSize() { return m_size; }
    const CSizeTotal& GetSize() const { return m_size; }

    // The item label for the current display mode and root format (labels.cpp).
    std::string FormatLabel() const;

    // Frees a node whose item the tree has reported deleted. A rescan drops a whole drive's
    // nodes in one go; freeing them in small batches between the UI thread's events keeps
    // the window responding. Nothing may use the node after this call.
    static void Release(CDirNode* node);
    // Frees every released node still waiting (the main window's end).
    static void FreeReleased();
    // Nodes alive in the process, released ones not yet freed included (tests, benchmarks).
    static long LiveCount();

private:
    // A node made whole: its own path and name.
    struct Whole {
        std::string path, name;
    };
    CDirNode(const CDirNode& parent, CNodeArena& arena, std::string_view name);
    // The node at the top of this one's chain, made whole.
    const CDirNode& Top() const;

    const CDirNode* m_parent = nullptr;   // null: made whole
    union {
        Whole* m_whole;                   // made whole
        CNodeArena* m_arena;              // a scan's: its name follows the node
    };
    CSizeTotal m_size;
    uint32_t m_nameLength = 0;

    static std::atomic<long> s_live;
};
