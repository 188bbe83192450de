// Opening below a directory with and without openat2: links, other mounts (a bind mount of the
// same filesystem included), files mounted over files, and running out of descriptors.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drives_internal.h"
#include "platform/listing.h"
#include "platform/listing_internal.h"
#include "platform/process_limits.h"
#include "tests/support/bind_mount.h"
#include "tests/support/openat2_filter.h"
#include "tests/support/sandbox.h"

using namespace platform;
namespace fs = std::filesystem;
using tarnwell::test::RunWithOpenat2Failing;
using tarnwell::test::Sandbox;
using tarnwell::test::ScopedMount;
using tarnwell::test::WriteFile;

namespace {

using Mode = tarnwell::test::Openat2Mode;
// A reference to the support code's own table, so the tests that loop over kModes run whatever
// modes stand there.
constexpr const auto& kModes = tarnwell::test::kOpenat2Modes;

// Runs body as the mode says, checking that the walk was used without openat2; false (and a
// failure) when the filter cannot be set up.
bool RunIn(const Mode& mode, const std::function<void()>& body)
{
    // An ASSERT failing inside body returns from body alone, so the check after it still runs. The
    // question is put within the mode and after the opens body has made; a filter that let openat2
    // through would otherwise leave the walk untested while the test passed.
    return tarnwell::test::RunInOpenat2Mode(mode, [&] {
        body();
        if (mode.withoutOpenat2) {
            EXPECT_TRUE(OpenBeneathUsesWalk()) << "openat2 was not refused";
        }
    });
}

// Reads the listing to its end, so a second call on the same listing starts where this one
// stopped. Should a name come twice, the later entry replaces the earlier one in the map.
std::map<std::string, DirEntry> ListAll(DirectoryListing& listing)
{
    std::map<std::string, DirEntry> out;
    DirEntry e;
    while (listing.Next(e)) {
        DirEntry copy = e;
        // The name is kept as the map's key, a string of its own; the stored entry's name is
        // emptied so that it refers to nothing held by the listing.
        copy.name = {};
        out[std::string(e.name)] = copy;
    }
    return out;
}

// Makes root the drive C, so that "C:\\a\\" in a test means root/a, while outside belongs to no
// drive. Drives and mount id sources are state shared by the whole process, which is why TearDown
// resets both, also after a test that an ASSERT ended early.
class OpenBeneathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = Sandbox::MakeDir("beneath");
        outside = Sandbox::MakeDir("beneath-outside");
        ConfigureDrivesFromList("C=" + root.string());
    }
    void TearDown() override
    {
        // 0 lifts the restriction to particular sources; without this a test that forced one would
        // pass it on to the next.
        SetMountIdSourcesForTest(0);
        ResetDrivesForTest();
    }
    fs::path root, outside;
};

}  // namespace

TEST_F(OpenBeneathTest, EverySourceOfMountIdsAgrees)
{
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::map<unsigned, uint64_t> ids;
    for (unsigned source : {kMountIdFromStatx, kMountIdFromFdinfo, kMountIdFromHandle}) {
        SetMountIdSourcesForTest(source);
        uint64_t id = 0;
        // A source that gives no answer on this system is passed over, not counted as a failure;
        // the test only needs one that works. With a single answer the comparison below is
        // trivially true.
        if (MountIdOf(fd, id))
            ids[source] = id;
    }
    close(fd);
    ASSERT_FALSE(ids.empty());
    for (auto& [source, id] : ids)
        EXPECT_EQ(id, ids.begin()->second) << "source " << source;
}

TEST_F(OpenBeneathTest, TheWalkRefusesLinksAndWaysOut)
{
    fs::create_directories(root / "a" / "b");
    fs::create_directories(outside / "b");
    fs::create_directory_symlink(outside, root / "link");
    // Unlike "link", this one points to a folder inside root. Its refusal shows that a link is
    // refused for being a link, wherever it leads.
    fs::create_directory_symlink(root / "a" / "b", root / "a" / "blink");
    // Passing into mounts on the way changes nothing of that.
    struct Opener {
        const char* name;
        int (*open)(int, const std::string&, int);
    } openers[] = {{"staying on the mount", OpenBeneath}, {"across mounts", OpenBeneathAcrossMounts}};
    for (const Mode& mode : kModes) {
        RunIn(mode, [&] {
            int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(top, 0);
            for (const Opener& opener : openers) {
                // The paths with ".." all climb above top: "a/../.." goes down to a, back to top,
                // then one further. "link/b" has the link in the middle, and a real folder b
                // behind it, so a check of the last name alone would let it through.
                for (const char* refused : {"link", "link/b", "a/blink", "a/../..", "..", "a/../../beneath-outside"}) {
                    int fd = opener.open(top, refused, O_RDONLY | O_DIRECTORY);
                    EXPECT_LT(fd, 0) << mode.name << ", " << opener.name << ": " << refused;
                    // A descriptor that should not have been given out is still closed, so one
                    // failure does not leak into the rounds that follow.
                    if (fd >= 0)
                        close(fd);
                }
                for (const char* allowed : {"a", "a/b", "./a/b"}) {
                    int fd = opener.open(top, allowed, O_RDONLY | O_DIRECTORY);
                    EXPECT_GE(fd, 0) << mode.name << ", " << opener.name << ": " << allowed;
                    if (fd >= 0)
                        close(fd);
                }
            }
            close(top);
        });
    }
}

TEST_F(OpenBeneathTest, ABindMountOfTheSameFilesystemIsNeverEntered)
{
    // The outside folder lies on the drive's own filesystem: same device, other mount.
    WriteFile(outside / "precious.txt", 6);
    fs::create_directories(root / "holder" / "mnt");
    fs::create_directories(root / "selected");
    ScopedMount below = ScopedMount::Bind(outside, root / "holder" / "mnt");
    // The first mount decides whether mounting is possible here at all, and skips if not. After it
    // has worked, a failure of the second is a real one, hence the ASSERT there.
    if (!below.Mounted())
        GTEST_SKIP() << below.WhyNot();
    ScopedMount selected = ScopedMount::Bind(outside, root / "selected");
    ASSERT_TRUE(selected.Mounted()) << selected.WhyNot();
    struct Source {
        const char* name;
        unsigned sources;
    } sources[] = {{"any", 0}, {"fdinfo", kMountIdFromFdinfo}, {"handle", kMountIdFromHandle}};
    for (const Mode& mode : kModes) {
        for (const Source& source : sources) {
            // Each source is forced in turn, since the device number cannot tell this mount from
            // the drive and the refusal has to come from something else.
            SetMountIdSourcesForTest(source.sources);
            RunIn(mode, [&] {
                std::string what = std::string(mode.name) + ", mount ids from " + source.name;
                // A mount point is met in two ways: as a child of a listing already open, and as
                // part of a full path. Both have to refuse it.
                DirectoryListing holder, child, direct;
                ASSERT_TRUE(holder.Open("C:\\holder\\")) << what;
                EXPECT_FALSE(child.OpenChild(holder, "mnt")) << what;
                EXPECT_EQ(child.Failure(), ListingFailure::CannotList) << what;
                EXPECT_FALSE(direct.Open("C:\\holder\\mnt\\")) << what;
                // Here the folder asked for is itself a mount point directly below the drive. The
                // failure read next belongs to this last Open, as direct is used twice.
                EXPECT_FALSE(direct.Open("C:\\selected\\")) << what;
                EXPECT_EQ(direct.Failure(), ListingFailure::CannotList) << what;
            });
        }
    }
}

// An entry hidden under a file mount has to stay in the listing, but with nothing of the mounted
// file in it: neither its size, nor its read-only state, nor its links. The two mounts differ in
// that the tmpfs has another device number, while the read-only file shares the drive's.
TEST_F(OpenBeneathTest, AFileMountedOverAFileCountsNothing)
{
    // A big file of a tmpfs and a read-only file of the drive's own filesystem, each mounted
    // over a small file of the tree.
    fs::create_directories(root / "over");
    WriteFile(root / "over" / "from-tmpfs", 3);
    WriteFile(root / "over" / "from-same-fs", 3);
    WriteFile(root / "over" / "plain", 5);
    fs::create_directories(outside / "tmp");
    ScopedMount tmpfs = ScopedMount::Tmpfs(outside / "tmp");
    if (!tmpfs.Mounted())
        GTEST_SKIP() << tmpfs.WhyNot();
    {
        std::ofstream big(outside / "tmp" / "big");
    }
    fs::resize_file(outside / "tmp" / "big", 7ull << 30);  // sparse: costs nothing
    WriteFile(outside / "readonly", 4096);
    chmod((outside / "readonly").c_str(), 0444);
    ScopedMount overTmpfs = ScopedMount::Bind(outside / "tmp" / "big", root / "over" / "from-tmpfs");
    ScopedMount overSameFs = ScopedMount::Bind(outside / "readonly", root / "over" / "from-same-fs");
    ASSERT_TRUE(overTmpfs.Mounted() && overSameFs.Mounted()) << overTmpfs.WhyNot() << overSameFs.WhyNot();

    // The last source stands for kernels before 5.8, whose statx knows no mount roots.
    for (const Mode& mode : kModes) {
        for (unsigned sources : {0u, kMountIdFromFdinfo | kMountIdFromHandle}) {
            SetMountIdSourcesForTest(sources);
            RunIn(mode, [&] {
                DirectoryListing listing;
                ASSERT_TRUE(listing.Open("C:\\over\\"));
                auto entries = ListAll(listing);
                for (const char* name : {"from-tmpfs", "from-same-fs"}) {
                    std::string what = std::string(mode.name) + ", sources " + std::to_string(sources) + ": " + name;
                    // Checked before the lookups below, because operator[] would insert a missing
                    // name as a fresh entry, whose zeros could pass for the right answer.
                    ASSERT_TRUE(entries.count(name)) << what;
                    EXPECT_EQ(entries[name].size, 0u) << what;
                    EXPECT_EQ(entries[name].attributes, FILE_ATTRIBUTE_NORMAL) << what;  // never made writable
                    EXPECT_EQ(entries[name].linkCount, 0u) << what;
                }
                // The counterpart: an ordinary file in the same folder keeps its real size, so the
                // zeros above are due to the mounts.
                EXPECT_EQ(entries["plain"].size, 5u);
            });
        }
    }
}

TEST_F(OpenBeneathTest, RunningOutOfDescriptorsIsNotAnUnreadableDirectory)
{
    fs::create_directories(root / "a" / "b");
    DirectoryListing a;
    ASSERT_TRUE(a.Open("C:\\a\\"));
    // The lowest free descriptor number as the limit: no new descriptor fits.
    int lowestFree = fcntl(a.Fd(), F_DUPFD, 0);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privilege.
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    DirectoryListing b, top;
    // Results are stored and the limit put back before anything is checked, since a failing ASSERT
    // in between would leave the whole process without descriptors.
    bool opened = b.OpenChild(a, "b");
    ListingFailure childFailure = b.Failure();
    bool openedTop = top.Open("C:\\a\\");
    ListingFailure topFailure = top.Failure();
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_FALSE(opened);
    EXPECT_EQ(childFailure, ListingFailure::OutOfDescriptors);
    EXPECT_FALSE(openedTop);
    EXPECT_EQ(topFailure, ListingFailure::OutOfDescriptors);
    // With room again it opens.
    EXPECT_TRUE(b.OpenChild(a, "b"));
    EXPECT_EQ(b.Failure(), ListingFailure::None);
}

TEST_F(OpenBeneathTest, OpenBelowAndOpenParentOfFindOnlyTheDirectoryExpected)
{
    // Deeper than one path the kernel takes at once: 40 levels of 200-byte names.
    const std::string name(200, 'n');
    // Each level adds 201 bytes with its separator, 8040 in all, against the 4096 of PATH_MAX. The
    // tree can therefore only be made one level at a time, relative to an open directory.
    constexpr int kDepth = 40;
    std::vector<DirIdentity> ids;
    std::string relative;
    DirectoryListing top;
    ASSERT_TRUE(top.Open("C:\\"));
    {
        DirectoryListing walk;
        ASSERT_TRUE(walk.Open("C:\\"));
        for (int i = 0; i < kDepth; ++i) {
            ASSERT_EQ(mkdirat(walk.Fd(), name.c_str(), 0755), 0);
            DirectoryListing next;
            ASSERT_TRUE(next.OpenChild(walk, name));
            walk = std::move(next);
            // ids[i] belongs to level i + 1: ids.back() is the deepest directory and ids[kDepth -
            // 2] its parent.
            ids.push_back(walk.Identity());
            relative += name + "\\";
        }
    }
    for (const Mode& mode : kModes) {
        RunIn(mode, [&] {
            DirectoryListing deep, other, parent;
            ASSERT_TRUE(deep.OpenBelow(top, relative, ids.back())) << mode.name;
            EXPECT_EQ(deep.Identity(), ids.back());
            // The same path without its last backslash has to lead to the same directory.
            EXPECT_TRUE(other.OpenBelow(top, relative.substr(0, relative.size() - 1), ids.back()));
            // Not the one expected, or nothing known to expect: refused.
            EXPECT_FALSE(other.OpenBelow(top, relative, ids[kDepth - 2]));
            EXPECT_EQ(other.Failure(), ListingFailure::CannotList);
            EXPECT_FALSE(other.OpenBelow(top, relative, DirIdentity{}));
            EXPECT_TRUE(parent.OpenParentOf(deep, ids[kDepth - 2]));
            EXPECT_FALSE(other.OpenParentOf(deep, ids.back()));
            EXPECT_FALSE(other.OpenParentOf(deep, DirIdentity{}));
        });
    }
    // Replaced by a new directory of the same name: not the one listed.
    std::string upper = relative.substr(0, relative.size() - name.size() - 1);
    DirectoryListing upperListing;
    ASSERT_TRUE(upperListing.OpenBelow(top, upper, ids[kDepth - 2]));
    // Moved aside instead of removed: while the old directory exists, the new one cannot be given
    // its inode number and be taken for it.
    ASSERT_EQ(renameat(upperListing.Fd(), name.c_str(), upperListing.Fd(), "moved"), 0);
    ASSERT_EQ(mkdirat(upperListing.Fd(), name.c_str(), 0755), 0);
    DirectoryListing replaced;
    EXPECT_FALSE(replaced.OpenBelow(top, relative, ids.back()));
}

TEST_F(OpenBeneathTest, OpenBeneathGivesUpOnARacingOpenat2)
{
    // openat2 answering EAGAIN every time: bounded, then the walk answers for that call.
    fs::create_directories(root / "a" / "b");
    std::string whyNot;
    // Both start with the value that fails the test, so a body that never ran cannot pass for a
    // good result.
    bool opened = false, walkForGood = true;
    bool ran = RunWithOpenat2Failing(
        EAGAIN,
        [&] {
            DirectoryListing a, b;
            opened = a.Open("C:\\a\\") && b.OpenChild(a, "b");
            // False is wanted: EAGAIN does not mean that openat2 is missing, so falling back for
            // one call must not switch later calls to the walk.
            walkForGood = OpenBeneathUsesWalk();
        },
        whyNot);
    ASSERT_TRUE(ran) << whyNot;
    EXPECT_TRUE(opened);
    EXPECT_FALSE(walkForGood);
}

TEST(OpenFileLimit, TheSoftLimitIsRaisedToTheHardOne)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // Starts from a low soft limit so that there is something to raise. With a hard limit of 1024
    // or less the two are equal already, and the call has nothing to change.
    low.rlim_cur = std::min<rlim_t>(old.rlim_max, 1024);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    unsigned long raised = RaiseOpenFileLimit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    setrlimit(RLIMIT_NOFILE, &old);
    // The raise stops at 1048576: a hard limit of 4096 gives 4096, an unlimited one gives 1048576.
    rlim_t expected = std::min<rlim_t>(old.rlim_max, rlim_t(1) << 20);
    EXPECT_EQ(now.rlim_cur, expected);
    EXPECT_EQ(raised, expected);
    EXPECT_EQ(now.rlim_max, old.rlim_max);  // the hard limit stays
}
