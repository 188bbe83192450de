#include "sizes/dir_node.h"

#include "sizes/drive_info.h"

CDirNode::CDirNode(const std::string& name, const std::string& path, uint64_t initialSize)
    : m_path(path), m_name(name)
{
    m_size.Clear();
    if (const CDriveInfo* drive = GetDrive())
        m_size.SetClusterSize(drive->GetClusterBytes());
    m_size.AddFile(initialSize);
}

CDriveInfo* CDirNode::GetDrive() const
{
    return m_path.empty() ? nullptr : GetDriveRecord(m_path[0]);
}
