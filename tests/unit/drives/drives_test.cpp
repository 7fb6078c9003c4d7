// Drive detection over mount tables, kit names of paths, and the folder copy's
// rule for links (the copy that carries kits onto drives).
#include "drives/drives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kitgen/shared_services.h"
#include "platform/drives.h"

namespace {

namespace fs = std::filesystem;

// Text in the layout of /proc/filesystems: types listed after "nodev" have no block device behind
// them, so a mount of such a type is not a drive. "fuseblk" stands without "nodev" and therefore
// counts, as the /mnt/x\y row needs.
constexpr const char* kFilesystems =
    "nodev\tsysfs\nnodev\ttmpfs\nnodev\tproc\nnodev\toverlay\nnodev\tcgroup2\nnodev\tnfs4\nnodev\tfuse\n"
    "\text4\n\tvfat\n\texfat\nfuseblk\n";

// Tables go in as plain strings, so no real mount is needed. The whole vector is compared, order
// included: the first row lists STICK second in its table but expects it last, in path order.
TEST(DriveDetection, MountTableCases) {
  // A drive is a direct child of one of these. /mnt/usb counts, while /mnt itself, /mnt/usb/inner
  // and the mere prefix match /mntx/card do not.
  const std::vector<std::string> parents{"/mnt", "/media/ana", "/run/media/ana"};
  struct Case {
    const char* what;
    std::string mounts;
    std::vector<std::string> drives;
  };
  // Mount tables write special characters as a backslash and three octal digits: \040 is a space
  // and \134 a backslash. In the last row one field is too few, but device, folder and type are
  // enough.
  const std::vector<Case> cases{
      {"a card below each parent",
       "/dev/sdb1 /media/ana/CARD vfat rw 0 0\n/dev/sdc1 /run/media/ana/STICK exfat rw 0 0\n"
       "/dev/sdd1 /mnt/usb ext4 rw 0 0\n",
       {"/media/ana/CARD", "/mnt/usb", "/run/media/ana/STICK"}},
      {"the parent itself and deeper mounts are no drives",
       "/dev/sdb1 /mnt ext4 rw 0 0\n/dev/sdc1 /mnt/usb/inner vfat rw 0 0\n/dev/sdd1 /media/ana ext4 rw 0 0\n",
       {}},
      {"memory, kernel, overlay and network file systems are no drives",
       "tmpfs /mnt/ram tmpfs rw 0 0\nproc /mnt/proc proc rw 0 0\noverlay /mnt/ov overlay rw 0 0\n"
       "cgroup2 /mnt/cg cgroup2 rw 0 0\nsrv:/x /mnt/net nfs4 rw 0 0\n/dev/sdb1 /mnt/card vfat rw 0 0\n",
       {"/mnt/card"}},
      {"a deep tmpfs counts no more than a shallow one", "tmpfs /mnt/a/b/c tmpfs rw 0 0\n", {}},
      {"another user's media and other places are no drives",
       "/dev/sdb1 /media/bo/CARD vfat rw 0 0\n/dev/sdc1 /home/ana/usb vfat rw 0 0\n/dev/sda1 / ext4 rw 0 0\n"
       "/dev/sdd1 /mntx/card vfat rw 0 0\n",
       {}},
      {"escaped names are read back, repeats listed once",
       "/dev/sdb1 /media/ana/MY\\040CARD vfat rw 0 0\n/dev/sdb1 /media/ana/MY\\040CARD vfat rw 0 0\n"
       "/dev/sdc1 /mnt/x\\134y fuseblk rw 0 0\n",
       {"/media/ana/MY CARD", "/mnt/x\\y"}},
      {"short and empty lines are skipped", "\n/dev/sdb1\n/dev/sdc1 /mnt/ok vfat\n", {"/mnt/ok"}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::drive_mounts_in(c.mounts, kFilesystems, parents), c.drives) << c.what;
}

// Trailing slashes and "." are stepped over, so "Dusty/." still gives Dusty. ".." is not resolved,
// and a name of invalid UTF-8 bytes is not usable, so both fall back to the second argument.
TEST(KitNames, LastUsableComponent) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"/home/ana/Kits/Dusty", "Dusty"},
      {"/home/ana/Kits/Dusty/", "Dusty"},
      {"Dusty/.", "Dusty"},
      {"/", "MyKit"},
      {"", "MyKit"},
      {".", "MyKit"},
      {"Kits/..", "MyKit"},
      {"/a/\xff\xfe", "MyKit"},
      {"My Kit", "My Kit"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(drives::kit_name_of(path, "MyKit"), name) << path;
}

class CopyLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Process id plus a random number keeps runs at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("tess-unit-drives-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(root / "Kit" / "Kit_[TrackData]");
    fs::create_directories(root / "Elsewhere");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // test copies them.
    std::ofstream(root / "Kit" / "Kit_[TrackData]" / "a.wav") << "inside";
    std::ofstream(root / "Elsewhere" / "secret.txt") << "outside";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload does not throw on a file system error. Symbolic links are removed
    // themselves, not followed.
    fs::remove_all(root, ec);
  }
  fs::path root;
};

TEST_F(CopyLinks, OnlyLinksToFilesOfTheKitAreCopied) {
  const fs::path kit = root / "Kit";
  // A relative target is resolved from the folder of the link, here the kit, so this one reaches
  // a.wav inside it.
  fs::create_symlink("Kit_[TrackData]/a.wav", kit / "inner.wav");
  fs::create_symlink(root / "Elsewhere" / "secret.txt", kit / "outer.wav");
  fs::create_symlink(root / "Elsewhere", kit / "folder_link");
  fs::create_symlink("Kit_[TrackData]", kit / "inner_folder_link");
  fs::create_symlink("missing.wav", kit / "broken.wav");
  // Neither Drive nor Expansions exists yet, so the copy has to make the parents too.
  const fs::path dest = root / "Drive" / "Expansions" / "Kit";
  ASSERT_TRUE(kitgen::copy_dir_all(kit, dest));
  // symlink_status does not follow links, so a link carried over as a link would fail here; the
  // sound itself must have been written.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest / "inner.wav")));
  std::ifstream in(dest / "inner.wav");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "inside");
  // Unfollowed status again: a copied broken link would look absent to a plain exists().
  for (const char* skipped : {"outer.wav", "folder_link", "inner_folder_link", "broken.wav"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest / skipped))) << skipped;
  EXPECT_TRUE(fs::is_regular_file(dest / "Kit_[TrackData]" / "a.wav"));
}

TEST_F(CopyLinks, DestinationInsideTheKitIsRefusedBeforeAnythingIsMade) {
  const fs::path kit = root / "Kit";
  const auto r = kitgen::copy_dir_all(kit, kit / "Expansions" / "Kit");
  ASSERT_FALSE(r);
  // Expansions is the outermost folder the copy would have to make, so its absence shows that the
  // refusal came first.
  EXPECT_FALSE(fs::exists(kit / "Expansions"));
}

}  // namespace
