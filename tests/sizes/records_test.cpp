// Drive records, the drive table, cluster rounding.
#include <gtest/gtest.h>

#include "sizes/dir_node.h"
#include "sizes/drive_info.h"
#include "sizes/node_arena.h"
#include "sizes/size_total.h"
#include "tests/sizes/fake_drives.h"

using namespace sizes_test;

namespace {

// One AddFile on a fresh total: the cluster size set beforehand, the file's size, and the
// allocated bytes expected afterwards.
struct RoundingCase {
    uint64_t cluster;
    uint64_t file;
    uint64_t added;
};

class SizeTotalRounding : public ::testing::TestWithParam<RoundingCase> {};

TEST_P(SizeTotalRounding, AddsWholeClusters)
{
    const RoundingCase& c = GetParam();
    CSizeTotal total;
    total.SetClusterSize(c.cluster);
    total.AddFile(c.file);
    EXPECT_EQ(total.GetAllocatedBytes(), c.added);
}

INSTANTIATE_TEST_SUITE_P(
    Clusters, SizeTotalRounding,
    ::testing::Values(RoundingCase{512, 1, 512}, RoundingCase{512, 511, 512},
                      RoundingCase{512, 512, 512}, RoundingCase{512, 513, 1024},
                      RoundingCase{4096, 0, 0}, RoundingCase{4096, 1, 4096},
                      RoundingCase{4096, 4096, 4096}, RoundingCase{4096, 4097, 8192},
                      // above 32 bits, and exactly 4 GiB (high part 1, low part 0)
                      RoundingCase{4096, 5000000000ull, 5000003584ull},
                      RoundingCase{4096, 4294967296ull, 4294967296ull},
                      // no cluster size known: exact sizes
                      RoundingCase{0, 5000000000ull, 5000000000ull},
                      RoundingCase{0, 513, 513}));

TEST(SizeTotal, ClusterSizeZeroKeepsMaskAndAddTotalKeepsOwnMask)
{
    CSizeTotal total;
    total.SetClusterSize(4096);
    // Zero does not clear the mask; the 4095 from the first call stays in force.
    total.SetClusterSize(0);
    EXPECT_EQ(total.GetClusterMask(), 4095u);

    CSizeTotal other;
    other.SetClusterSize(512);
    other.AddFile(1);
    // The other total's 512 bytes are already rounded and are added as they are; a second rounding
    // with mask 4095 would give 4096. Only the file added afterwards takes a cluster of 4096.
    total.AddTotal(other);
    EXPECT_EQ(total.GetAllocatedBytes(), 512u);
    EXPECT_EQ(total.GetClusterMask(), 4095u);
    total.AddFile(1);
    EXPECT_EQ(total.GetAllocatedBytes(), 512u + 4096u);
}

class DriveTable : public ::testing::Test {
protected:
    // The fake drives outlive a single test, so they are switched off here or the next test would
    // still see them.
    void TearDown() override { UseRealDrives(); }
};

TEST_F(DriveTable, MaskBitsZeroAndTwoGiveDrivesAAndC)
{
    SetFakeDrive('A', 512, 10, 20);
    SetFakeDrive('C', 4096, 100, 200);
    UseFakeDrives((1u << 0) | (1u << 2) | 0xFC000000u);  // bits above Z are ignored
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        CDriveInfo* record = GetDriveRecord(letter);
        if (letter == 'A' || letter == 'C') {
            ASSERT_NE(record, nullptr) << letter;
            EXPECT_EQ(record->GetRootPath(), std::string(1, letter) + ":\\");
        } else {
            EXPECT_EQ(record, nullptr) << letter;
        }
    }
    // Space is given to the fake in clusters and read back in bytes: 100 and 200 clusters of 4096
    // are 409600 and 819200.
    EXPECT_EQ(GetDriveRecord('C')->GetClusterBytes(), 4096u);
    EXPECT_EQ(GetDriveRecord('C')->GetFreeBytes(), 409600u);
    EXPECT_EQ(GetDriveRecord('C')->GetTotalBytes(), 819200u);
    EXPECT_EQ(GetDriveRecord('a'), nullptr);

    // A single-letter rebuild replaces only that record; the old one stays readable for
    // whoever still holds it (a scanner of that drive) until the table is freed.
    CDriveInfo* oldC = GetDriveRecord('C');
    CDriveInfo* a = GetDriveRecord('A');
    SetFakeDrive('C', 4096, 1, 200);
    // The same pointer for A shows that its record was left alone, while the lookup of C now
    // reaches a new record with 1 * 4096 free bytes.
    BuildDriveTable(1u << 2);
    EXPECT_EQ(GetDriveRecord('A'), a);
    EXPECT_EQ(GetDriveRecord('C')->GetFreeBytes(), 4096u);
    EXPECT_EQ(oldC->GetFreeBytes(), 409600u);

    FreeDriveTable();
    EXPECT_EQ(GetDriveRecord('A'), nullptr);
    EXPECT_EQ(GetDriveRecord('C'), nullptr);
}

TEST_F(DriveTable, FailedQueryGivesZerosAndUnroundedSizes)
{
    // The real query: the sandbox maps C only, so A cannot be asked.
    UseRealDrives();
    BuildDriveTable((1u << 0) | (1u << 2));
    CDriveInfo* a = GetDriveRecord('A');
    // The mask alone decides that a record exists; a failed query leaves its figures at zero
    // instead of leaving the record out.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetFreeBytes(), 0u);
    EXPECT_EQ(a->GetTotalBytes(), 0u);
    EXPECT_EQ(a->GetClusterBytes(), 0u);
    EXPECT_GT(GetDriveRecord('C')->GetClusterBytes(), 0u);
    EXPECT_GT(GetDriveRecord('C')->GetTotalBytes(), 0u);

    CDirNode node("X", "A:\\X\\", 0);
    // With cluster size 0 the sizes add up exactly, 1 + 513 = 514; clusters of 512 would give 512
    // + 1024 = 1536.
    node.GetSize().AddFile(1);
    node.GetSize().AddFile(513);
    EXPECT_EQ(node.GetSize().GetAllocatedBytes(), 514u);
}

TEST_F(DriveTable, NodeRoundsWithItsDrivesClusterAndRefreshRereads)
{
    SetFakeDrive('C', 4096, 100, 200);
    UseFakeDrives(1u << 2);
    CDirNode node("WORK", "C:\\WORK\\", 0);
    EXPECT_EQ(node.GetSize().GetAllocatedBytes(), 0u);
    EXPECT_EQ(node.GetPath(), "C:\\WORK\\");
    EXPECT_EQ(node.GetName(), "WORK");
    EXPECT_EQ(node.GetDrive(), GetDriveRecord('C'));
    node.GetSize().AddFile(1);
    EXPECT_EQ(node.GetSize().GetAllocatedBytes(), 4096u);

    SetFakeDrive('C', 4096, 50, 200);
    GetDriveRecord('C')->Refresh();
    EXPECT_EQ(GetDriveRecord('C')->GetFreeBytes(), 50u * 4096u);
    // Without fake data for C the query fails, and Refresh then puts zeros in place of the earlier
    // figures instead of keeping them.
    ClearFakeDrives();
    GetDriveRecord('C')->Refresh();
    EXPECT_EQ(GetDriveRecord('C')->GetFreeBytes(), 0u);
    EXPECT_EQ(GetDriveRecord('C')->GetClusterBytes(), 0u);
}

// A scan's nodes keep only their names: the path is made from the chain above, byte for byte
// what the walk's own path was; they round with their scan's cluster size, find their arena
// from their address in every block, and the arena goes with its last node, freed or
// released.
TEST_F(DriveTable, AScanNodesPathIsItsParentsPathAndItsName)
{
    SetFakeDrive('C', 4096, 100, 200);
    UseFakeDrives(1u << 2);
    const long before = CDirNode::LiveCount();
    auto* top = new CDirNode("C:\\", "C:\\", 0);
    CNodeArena* arena = CNodeArena::Make(4095);
    const std::string names[] = {"WORK", std::string("a\0b", 3), "日本語 写真", "x", std::string(300, 'n')};
    std::vector<CDirNode*> chain;
    std::string expected = "C:\\";
    const CDirNode* parent = top;
    constexpr int kNodes = 4000;   // more than one of the arena's blocks
    for (int i = 0; i < kNodes; ++i) {
        const std::string& name = names[i % 5];
        CDirNode* node = CDirNode::MakeChild(*arena, *parent, name);
        chain.push_back(node);
        if (i < 6) {
            expected += name + "\\";
            EXPECT_EQ(node->GetPath(), expected);
            EXPECT_EQ(node->GetName(), name);
            EXPECT_EQ(node->GetDrive(), GetDriveRecord('C'));
            EXPECT_FALSE(node->IsDrive());
            parent = node;
        }
    }
    for (CDirNode* node : chain)
        ASSERT_EQ(&CNodeArena::Of(node), arena);
    // A parent in a later block than the first, and one in another scan's arena.
    const std::string lastPath = expected + names[(kNodes - 1) % 5] + "\\";
    EXPECT_EQ(chain.back()->GetPath(), lastPath);
    const std::string longest(255, 'm');
    chain.push_back(CDirNode::MakeChild(*arena, *chain.back(), longest));
    EXPECT_EQ(chain.back()->GetPath(), lastPath + longest + "\\");
    CNodeArena* other = CNodeArena::Make(4095);
    chain.push_back(CDirNode::MakeChild(*other, *chain.back(), "b"));
    other->Done();
    EXPECT_EQ(chain.back()->GetPath(), lastPath + longest + "\\b\\");
    EXPECT_EQ(chain.back()->GetName(), "b");
    chain[1]->GetSize().AddFile(1);
    EXPECT_EQ(chain[1]->GetSize().GetAllocatedBytes(), 4096u);
    EXPECT_EQ(chain[2]->GetSize().GetClusterMask(), 4095u);
    EXPECT_TRUE(top->IsDrive());
    arena->Done();
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (i % 2)
            CDirNode::Free(chain[i]);
        else
            CDirNode::Release(chain[i]);
    }
    CDirNode::FreeReleased();
    CDirNode::Free(top);
    EXPECT_EQ(CDirNode::LiveCount(), before);
    ClearFakeDrives();
}

}  // namespace
