/*
 * Answers the drive table's free-space query from a per-letter table of chosen numbers, read at
 * the moment of the call, so numbers are set before UseFakeDrives and a later change shows after a
 * refresh or rebuild.
 */
#include "sizes/drive_info_internal.h"
#include "tests/sizes/fake_drives.h"

#include "platform/drives.h"
#include "sizes/drive_info.h"

namespace sizes_test {
namespace {

struct Fake {
    bool present;
    platform::DiskSpace space;
};
Fake g_fakes[platform::kDriveLetters];

bool FakeQuery(std::string_view root, platform::DiskSpace& out)
{
    if (root.empty() || root[0] < 'A' || root[0] > 'Z' || !g_fakes[root[0] - 'A'].present)
        return false;
    out = g_fakes[root[0] - 'A'].space;
    return true;
}

}  // namespace

void SetFakeDrive(char letter, uint64_t clusterBytes, uint64_t freeClusters, uint64_t totalClusters)
{
    // The sector count is 1, so the cluster size is clusterBytes itself.
    g_fakes[letter - 'A'] = {true, {1, clusterBytes, freeClusters, totalClusters}};
}

void ClearFakeDrives()
{
    for (Fake& f : g_fakes)
        f.present = false;
}

void UseFakeDrives(uint32_t mask)
{
    SetDiskSpaceQueryForTest(&FakeQuery);
    FreeDriveTable();
    BuildDriveTable(mask);
}

void UseRealDrives()
{
    SetDiskSpaceQueryForTest(nullptr);
    FreeDriveTable();
    ClearFakeDrives();
}

}  // namespace sizes_test
