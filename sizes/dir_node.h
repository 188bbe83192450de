#pragma once
// The record behind every item of the main window's tree: a drive or a directory.
#include <atomic>
#include <cstdint>
#include <string>

#include "sizes/size_total.h"

class CDriveInfo;

class CDirNode {
public:
    // path ends with a backslash; its first letter names a drive of the drive table.
    CDirNode(const std::string& name, const std::string& path, uint64_t initialSize);
    ~CDirNode();
    CDirNode(const CDirNode&) = delete;
    CDirNode& operator=(const CDirNode&) = delete;

    std::string GetPath() const { return m_path; }
    const std::string& GetName() const { return m_name; }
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
    std::string m_path;
    std::string m_name;
    CSizeTotal m_size;

    static std::atomic<long> s_live;
};
