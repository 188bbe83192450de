/*
 * Checks how IsRotationalDevice classifies a device number, using a directory tree that imitates
 * sysfs instead of the machine's real disks. The fixture builds the tree in a sandbox directory,
 * then points the platform code at it, and a table of device numbers is looked up against it.
 * Lookups enter through the number links under dev/block, so a directory without such a link can
 * only be reached from another one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/disk_kind_internal.h"
#include "tests/support/sandbox.h"

namespace fs = std::filesystem;
using tarnwell::test::Sandbox;

namespace {

// A recorded sysfs tree: a spinning disk sda with a partition, a solid-state nvme0n1 with
// a partition, a device-mapper volume over a partition of each kind and one over the SSD
// only, and a virtual device without a queue.
class RecordedSysfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come first, since the helpers below build their paths from root.
        root = Sandbox::MakeDir("sysfs");
        Disk("devices/pci0000:00/ata1/block/sda", '1');
        Partition("devices/pci0000:00/ata1/block/sda/sda1", "8:1");
        Partition("devices/pci0000:00/ata1/block/sda/sda2", "8:2");
        Link("8:0", "devices/pci0000:00/ata1/block/sda");
        Disk("devices/pci0000:00/nvme/block/nvme0n1", '0');
        Partition("devices/pci0000:00/nvme/block/nvme0n1/nvme0n1p1", "259:1");
        Partition("devices/pci0000:00/nvme/block/nvme0n1/nvme0n1p2", "259:2");
        Volume("dm-0", "253:0", {"pci0000:00/ata1/block/sda/sda2", "pci0000:00/nvme/block/nvme0n1/nvme0n1p2"});
        Volume("dm-1", "253:1", {"pci0000:00/nvme/block/nvme0n1/nvme0n1p1"});
        // Virtual disks that claim to spin: a virtio disk, and an emulated SCSI disk.
        Disk("devices/pci0000:00/virtio1/block/vda", '1');
        // Only the partition gets a number here, so vda itself is reached solely as the parent
        // directory of vda1.
        Partition("devices/pci0000:00/virtio1/block/vda/vda1", "254:1");
        fs::create_directories(root / "bus/virtio/drivers/virtio_blk");
        fs::create_directories(root / "devices/pci0000:00/virtio1/block/vda/device");
        fs::create_directories(root / "devices/pci0000:00/scsi/block/sdb/device");
        fs::create_directory_symlink("../../../../bus/virtio/drivers/virtio_blk",
                                     root / "devices/pci0000:00/virtio1/block/vda/device/driver");
        Disk("devices/pci0000:00/scsi/block/sdb", '1');
        // An ofstream does not create directories, so this relies on sdb/device having been made
        // above. The text is padded with blanks to eight characters, so comparing the whole line
        // with the bare name would not match.
        std::ofstream(root / "devices/pci0000:00/scsi/block/sdb/device/vendor") << "QEMU    \n";
        Link("8:16", "devices/pci0000:00/scsi/block/sdb");
        fs::create_directories(root / "devices/virtual/block/odd");
        Link("7:9", "devices/virtual/block/odd");
        platform::SetSysfsRootForTest(root.string());
    }
    // The root is set through a free function and outlives the fixture object, so it is replaced
    // here to keep later tests off this tree.
    void TearDown() override { platform::SetSysfsRootForTest(""); }

    // Registers no device number; a caller that wants the disk looked up directly must also call
    // Link.
    void Disk(const std::string& dir, char rotational)
    {
        fs::create_directories(root / dir / "queue");
        std::ofstream(root / dir / "queue/rotational") << rotational << "\n";
    }
    // Writes no queue directory, so the rotational flag for sda/sda1 exists only one level up, in
    // sda/queue.
    void Partition(const std::string& dir, const std::string& number)
    {
        fs::create_directories(root / dir);
        std::ofstream(root / dir / "partition") << "1\n";
        Link(number, dir);
    }
    // Member paths are relative to devices: four steps up from dm-0/slaves lead there, which is
    // why callers leave out that prefix.
    void Volume(const std::string& name, const std::string& number,
                std::initializer_list<const char*> members)
    {
        const fs::path dir = root / "devices/virtual/block" / name;
        fs::create_directories(dir / "slaves");
        std::ofstream(dir / "queue/rotational") << "0\n";  // what device mapper reports
        for (const char* m : members)
            fs::create_directory_symlink(fs::path("../../../..") / m, dir / "slaves" / fs::path(m).filename());
        Link(number, "devices/virtual/block/" + name);
    }
    // The target is relative to dev/block, so two steps up reach root: 8:0 becomes
    // ../../devices/pci0000:00/ata1/block/sda.
    void Link(const std::string& number, const std::string& dir)
    {
        fs::create_directories(root / "dev/block");
        fs::create_directory_symlink(fs::path("../..") / dir, root / "dev/block" / number);
    }

    fs::path root;
};

TEST_F(RecordedSysfs, PartitionsVolumesAndUnknownDevices)
{
    // Numbers 9:9 and 0:42 are never linked in SetUp, so those rows expect a failed lookup to
    // report false.
    struct Case {
        unsigned major, minor;
        bool rotational;
        const char* what;
    } cases[] = {
        {8, 0, true, "spinning disk"},
        {8, 1, true, "partition of a spinning disk"},
        {259, 2, false, "partition of a solid-state disk"},
        {253, 0, true, "volume with one spinning member"},
        {253, 1, false, "volume on solid state only"},
        {7, 9, false, "device without a queue"},
        {254, 1, false, "partition of a virtio disk that claims to spin"},
        {8, 16, false, "emulated SCSI disk that claims to spin"},
        {9, 9, false, "device not in sysfs"},
        {0, 42, false, "anonymous device (tmpfs, network)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsRotationalDevice(c.major, c.minor), c.rotational) << c.what;
}

}  // namespace
