/*
 * Installs kits on a custom folder, a fake MPC drive or a fake desktop home, and checks the
 * report, the files and the refusals. Most install tests build a real kit with make_kit(), take a
 * listing with tree(), call export_kit_to_target() and compare listings of source and destination
 * afterwards. Drives, home folder and application launcher are replaced by fakes, mostly scoped
 * objects that must stay alive during the call. The last tests cover the recursive copy and the
 * drive reports on their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "expansion_builder/tidy.h"
#include "mpc_exporter/mpc_exporter.h"
#include "platform/drives_fake.h"
#include "platform/home_fake.h"
#include "platform/launch_fake.h"
#include "build_in_place.h"
#include "support.h"

namespace mx = mpc_exporter;
namespace fs = std::filesystem;
using testsupport::Fmt;
using testsupport::TempDir;

namespace {

// Lists names relative to dir without contents, so equal sets mean the same layout and not the
// same bytes. Links to folders are listed but not entered, and a missing folder gives an empty
// set.
std::set<std::string> tree(const fs::path& dir) {
  std::set<std::string> s;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    s.insert(fs::relative(it->path(), dir).string());
  return s;
}

// A kit built by the exporter, so the tidying steps see a real kit.
fs::path make_kit(const fs::path& root, const std::string& name) {
  // One kick and one snare are written under root/lib, and the kit goes to root/kits. Tests rely
  // on that second path when they aim an install at the kit's own parent.
  std::vector<records::SampleInfo> samples(2);
  for (std::size_t i = 0; i < 2; ++i) {
    samples[i].filepath = (root / "lib" / fmt::format("s{}.wav", i)).string();
    samples[i].category_heuristic = i ? "Snare" : "Kick";
    testsupport::write_file(samples[i].filepath, testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 4410));
  }
  auto pkg = testsupport::build_in_place(name, samples, (root / "kits").string(), false, "3.10", std::nullopt, false);
  // ASSERT cannot be used in a function that returns a value, so a failed build is recorded here
  // and an empty path is returned.
  EXPECT_TRUE(pkg) << (pkg ? "" : pkg.error());
  return pkg ? pkg->kit_dir : fs::path();
}

}  // namespace

TEST(Install, CustomTargetCopiesAndReports) {
  TempDir t;
  const fs::path kit = make_kit(t.path(), "Deep House");
  // One listing serves three checks: the copy must match it, the source must still match it, and
  // the parent folder must hold exactly one entry more, the kit's folder itself.
  const auto before = tree(kit);
  auto r = mx::export_kit_to_target(kit.string(), "custom", (t / "Backup").string());
  ASSERT_TRUE(r) << r.error();
  const fs::path dest = t / "Backup" / "Deep House";
  EXPECT_TRUE(r->success);
  EXPECT_EQ(r->target_type, "custom");
  EXPECT_EQ(r->kit_name, "Deep House");
  EXPECT_EQ(r->destination_path, dest.string());
  EXPECT_EQ(r->message, "Exported 'Deep House' to " + dest.string());
  EXPECT_EQ(tree(dest), before);
  EXPECT_EQ(tree(kit), before);
  // Nothing staged is left beside the destination.
  EXPECT_EQ(tree(t / "Backup").size(), before.size() + 1);

  // A second install replaces the engine's first copy; a file the producer
  // put into it stays.
  testsupport::write_file(dest / "mine.wav", "the producer's");
  // The target now holds an earlier install plus a file that the kit does not have, so this call
  // takes the replacing path and not the first-time one.
  ASSERT_TRUE(mx::export_kit_to_target(kit.string(), "custom", (t / "Backup").string()));
  EXPECT_EQ(testsupport::read_file(dest / "mine.wav"), "the producer's");
  auto with_mine = before;
  // The expected set is the kit's own listing with one name added, which also shows that the
  // replacement left no stray entries behind.
  with_mine.insert("mine.wav");
  EXPECT_EQ(tree(dest), with_mine);
}

TEST(Install, TidiesTheCopyNotTheKit) {
  TempDir t;
  const fs::path kit = make_kit(t.path(), "Dust");
  // A 2.x program and its preview are added to a 3.10 kit by hand, to give the tidying steps
  // something to remove.
  testsupport::write_file(kit / "old.xpm", "<MPCVObject/>");
  testsupport::write_file(kit / "[Previews]" / "old.xpm.wav", testsupport::tone_wav(Fmt::Pcm16, 44100, 1, 441));
  const auto before = tree(kit);
  // The callback is handed the folder of the copy, which lets the caller tidy it as part of the
  // install. Had the steps been given the kit, the listing compared below would lose old.xpm.
  ASSERT_TRUE(mx::export_kit_to_target(kit.string(), "custom", (t / "Backup").string(), [](const fs::path& copy) {
    expansion_builder::normalize_kit_programs(copy);
    expansion_builder::prune_expansion_folder(copy);
  }));
  EXPECT_EQ(tree(kit), before);
  EXPECT_FALSE(fs::exists(t / "Backup" / "Dust" / "old.xpm"));
  EXPECT_FALSE(fs::exists(t / "Backup" / "Dust" / "[Previews]"));
}

TEST(Install, RefusalsChangeNothing) {
  TempDir t;
  const fs::path kit = make_kit(t.path(), "K");
  const auto before = tree(kit);
  // One refused call: the target type, the optional destination folder and the exact message
  // expected.
  struct Case {
    std::string target;
    std::optional<std::string> dest;
    std::string message;
  };
  // The last case shows that the kit's name is appended to the chosen folder before the check:
  // "sub" inside the kit becomes "sub/K", and that is the path in the message.
  const std::vector<Case> cases = {
      {"custom", std::nullopt, "Custom destination path was not provided"},
      {"Hardware", std::nullopt, "Unknown target type: Hardware"},
      {"custom", (kit / "sub").string(),
       "Cannot install the kit inside its own folder: " + (kit / "sub" / "K").string()},
  };
  for (const auto& c : cases) {
    auto r = mx::export_kit_to_target(kit.string(), c.target, c.dest);
    ASSERT_FALSE(r) << c.target;
    EXPECT_EQ(r.error(), c.message);
    // Checked after every refusal, so a refusal that had already created "sub" in the kit would be
    // caught at the case that caused it.
    EXPECT_EQ(tree(kit), before);
  }
  EXPECT_EQ(mx::export_kit_to_target((t / "nope").string(), "custom", t.path().string()).error(),
            "Source kit directory does not exist");

  // The root of the file system has no name: it would install as "DED_Ovo",
  // inside itself.
  auto root = mx::export_kit_to_target("/", "custom", (t / "x").string());
  // Every absolute path lies below "/", so the check for a destination inside the source applies
  // whichever folder is chosen.
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error(), "Cannot install the kit inside its own folder: " + (t / "x" / "DED_Ovo").string());

  // A destination that holds the kit.
  const fs::path nested = t / "A" / "Kit" / "Kit";
  // The source is A/Kit/Kit and the chosen folder is A, so the install would land on A/Kit, the
  // parent of the source. Replacing that folder would take the source away with it.
  fs::create_directories(nested);
  testsupport::write_file(nested / "Expansion.xml", "<expansion/>");
  auto holds = mx::export_kit_to_target(nested.string(), "custom", (t / "A").string());
  ASSERT_FALSE(holds);
  EXPECT_TRUE(holds.error().starts_with("Cannot install the kit over a folder that holds it"));
  EXPECT_TRUE(fs::exists(nested / "Expansion.xml"));

  // A folder of documents and a song is no kit, and a kit's file is no folder:
  // neither is installed anywhere.
  testsupport::write_file(t / "Docs" / "docs" / "readme.txt", "read me");
  testsupport::write_file(t / "Docs" / "song.wav", "RIFF");
  // Both kinds of wrong source get the same message, the folder without a kit in it and the plain
  // file.
  for (const fs::path& not_kit : {t / "Docs", t / "Docs" / "song.wav"}) {
    auto refused = mx::export_kit_to_target(not_kit.string(), "custom", (t / "Installed").string());
    ASSERT_FALSE(refused) << not_kit;
    EXPECT_EQ(refused.error(), mx::kNotAnMpcKit) << not_kit;
  }
  // The destination folder was never there, so its absence shows that the source is judged before
  // anything is created.
  EXPECT_FALSE(fs::exists(t / "Installed"));

  // A folder of the same name that is not an earlier install is not replaced.
  testsupport::write_file(t / "Other" / "K" / "letter.txt", "mine");
  auto foreign = mx::export_kit_to_target(kit.string(), "custom", (t / "Other").string());
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(),
            (t / "Other" / "K").string() + " already exists and is not an installed kit; choose another destination");
  // The message alone would not show that the refusal came before the replacement, so the file's
  // content is read back too.
  EXPECT_EQ(testsupport::read_file(t / "Other" / "K" / "letter.txt"), "mine");
}

// The chosen folder is the kit's own parent, so the destination works out to be the kit itself.
// The call succeeds and reports that path, as replacing a folder with a copy of itself could lose
// it.
TEST(Install, SameFolderSkipsTheCopy) {
  TempDir t;
  const fs::path kit = make_kit(t.path(), "Self");
  // A program of the older kind beside the .xtd is what an install might tidy away, so its
  // survival shows that the folder was left alone.
  testsupport::write_file(kit / "Self.xpm", "legacy program next to track data");
  auto r = mx::export_kit_to_target(kit.string(), "custom", (t / "kits").string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->destination_path, kit.string());
  EXPECT_TRUE(fs::exists(kit / "Self.xpm"));  // the kit's own folder is left as it is
  EXPECT_TRUE(fs::exists(kit / "Self.xtd"));
}

TEST(Install, FailedCopyKeepsTheEarlierInstall) {
  TempDir t;
  const fs::path kit = make_kit(t.path(), "Fifo");
  ASSERT_TRUE(mx::export_kit_to_target(kit.string(), "custom", (t / "Backup").string()));
  const fs::path dest = t / "Backup" / "Fifo";
  const auto installed = tree(dest);
  // A named pipe is neither a regular file nor a folder, and it makes the copy fail in a kit that
  // installed without trouble a moment before.
  ASSERT_EQ(::mkfifo((kit / "pipe").c_str(), 0600), 0);
  auto r = mx::export_kit_to_target(kit.string(), "custom", (t / "Backup").string());
  ASSERT_FALSE(r);
  // Only the opening of the message is fixed. The cause that follows the colon is shown on failure
  // but not compared.
  EXPECT_TRUE(r.error().starts_with("Failed to copy kit into " + dest.string() + ": ")) << r.error();
  // The listing was taken from the first install, so it has no "pipe". Equality means that the
  // failed copy left neither a part of itself nor a gap.
  EXPECT_EQ(tree(dest), installed);
  EXPECT_EQ(tree(t / "Backup").size(), installed.size() + 1);  // no staging folder left
}

TEST(Install, HardwareTargetUsesTheFirstMpcDrive) {
  TempDir t;
  const fs::path kit = make_kit(t.path(), "Card");
  // Two drives have an Expansions folder, and the one that sorts first is expected. A_PLAIN sorts
  // before both but has no such folder, so it must be passed over.
  fs::create_directories(t / "drives" / "C_CARD" / "Expansions");
  fs::create_directories(t / "drives" / "E_CARD" / "Expansions");
  fs::create_directories(t / "drives" / "A_PLAIN");
  {
    // The fake list of drives holds until the end of this block. The braces end it before the next
    // block sets up another.
    platform::ScopedDriveParents drives(t / "drives");
    auto r = mx::export_kit_to_target(kit.string(), "hardware", std::nullopt);
    ASSERT_TRUE(r) << r.error();
    const fs::path dest = t / "drives" / "C_CARD" / "Expansions" / "Card";
    EXPECT_EQ(r->destination_path, dest.string());
    EXPECT_EQ(r->message, "Successfully loaded 'Card' onto MPC hardware storage at " + dest.string());
    EXPECT_TRUE(fs::exists(dest / "Card.xtd"));
  }
  {
    // The parent is now A_PLAIN, which is empty, so the search finds no drive and the message has
    // to tell the user what to do next.
    platform::ScopedDriveParents drives(t / "drives" / "A_PLAIN");  // no sub-folders: no drives
    auto r = mx::export_kit_to_target(kit.string(), "hardware", std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              "No external MPC hardware USB drive or SD card detected. Connect your MPC drive or export to MPC 3 "
              "Desktop.");
  }
}

TEST(Install, DesktopTargetInstallsUnderHomeAndStartsTheApp) {
  TempDir t;
  const fs::path kit = make_kit(t.path(), "Desk");
  // Points the home folder at the temporary directory for the length of the test, so the install
  // cannot reach the real Music folder.
  platform::ScopedEnv env;
  env.home((t / "home").string());
  platform::RecordingLauncher launcher;
  const fs::path dest = t / "home" / "Music" / "MPC Expansions" / "Desk";

  // With an application path that does not exist, the install still succeeds and no launch is
  // recorded. The missing application is not an error.
  platform::set_mpc_desktop_application_for_tests(t / "no such app");
  auto r = mx::export_kit_to_target(kit.string(), "mpc3_desktop", std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->destination_path, dest.string());
  EXPECT_EQ(r->message, "Installed 'Desk' to MPC 3 Desktop at " + dest.string());
  EXPECT_TRUE(launcher.calls().empty());

  const fs::path app = t / "apps" / "mpc3";
  testsupport::write_file(app, "#!/bin/sh\n");
  // The file needs execute permission as well as existence to stand for an application that can be
  // started.
  fs::permissions(app, fs::perms::owner_all);
  platform::set_mpc_desktop_application_for_tests(app);
  ASSERT_TRUE(mx::export_kit_to_target(kit.string(), "mpc3_desktop", std::nullopt));
  const auto calls = launcher.calls();
  // A single call in total: the first install added none, and the second one, over the earlier
  // copy, added one.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].program, app.string());
  EXPECT_TRUE(calls[0].args.empty());
  // The override is set by a plain function and not by a scoped object, so it is cleared by hand
  // to keep it from reaching later tests.
  platform::set_mpc_desktop_application_for_tests({});
}

TEST(CopyDir, CopiesTheTreeAndRefusesItself) {
  TempDir t;
  testsupport::write_file(t / "src" / "a.txt", "a");
  testsupport::write_file(t / "src" / "sub" / "b.txt", "b");
  // The link leads to a folder that is copied anyway. The expected set has no "link" entry, so
  // links are left out and neither recreated nor followed.
  fs::create_directory_symlink(t / "src" / "sub", t / "src" / "link");
  ASSERT_TRUE(mx::copy_dir_recursive(t / "src", t / "dst"));
  EXPECT_EQ(tree(t / "dst"), (std::set<std::string>{"a.txt", "sub", "sub/b.txt"}));
  // A destination inside the source would be met again by the walk over the source. The refusal
  // has to come before "inner" is created, which the next line checks.
  EXPECT_FALSE(mx::copy_dir_recursive(t / "src", t / "src" / "inner"));
  EXPECT_FALSE(fs::exists(t / "src" / "inner"));
  EXPECT_FALSE(mx::copy_dir_recursive(t / "missing", t / "dst2"));
}

TEST(Drives, AuditAndListMeasureTheFakeDrives) {
  TempDir t;
  fs::create_directories(t / "drives" / "E_CARD" / "Expansions");
  fs::create_directories(t / "drives" / "F_PROGS" / "Programs");
  // An entry named Expansions that is a file separates the two reports: the audit counts it as an
  // MPC drive, while the drive list asks for a real folder.
  testsupport::write_file(t / "drives" / "G_FILE" / "Expansions", "a file, not a folder");
  fs::create_directories(t / "drives" / "H_RO");
  // A plain file among the drive folders must not be counted, which is why four volumes are
  // expected and not five.
  testsupport::write_file(t / "drives" / "not_a_drive.txt", "x");
  // Read and execute without write for everyone: the drive can still be listed and measured, but
  // must be reported as not writable.
  fs::permissions(t / "drives" / "H_RO", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  platform::ScopedDriveParents drives(t / "drives");

  const auto audit = mx::audit_mpc_hardware();
  EXPECT_EQ(audit.status, "success");
  ASSERT_EQ(audit.volumes_scanned.size(), 4u);
  // The expected order is by name, and the index checks below rely on it: 0 is E_CARD, 1 is
  // F_PROGS, 2 is G_FILE and 3 is H_RO.
  const std::vector<std::string> want_paths = {(t / "drives" / "E_CARD").string(), (t / "drives" / "F_PROGS").string(),
                                               (t / "drives" / "G_FILE").string(), (t / "drives" / "H_RO").string()};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& v = audit.volumes_scanned[i];
    EXPECT_EQ(v.path, want_paths[i]);
    EXPECT_EQ(v.name, want_paths[i]);
    EXPECT_FALSE(v.fs_type.empty());
    EXPECT_NE(v.fs_type, "unknown");
    EXPECT_GT(v.free_space_gb, 0.0);
    EXPECT_TRUE(v.format_ok);
  }
  EXPECT_TRUE(audit.volumes_scanned[0].is_mpc);
  // A Programs folder alone does not make a drive an MPC one in the audit, although the drive list
  // below gives the same drive has_mpc_structure.
  EXPECT_FALSE(audit.volumes_scanned[1].is_mpc);
  EXPECT_TRUE(audit.volumes_scanned[2].is_mpc);  // any entry named Expansions
  EXPECT_EQ(audit.mpc_hardware_detected, (std::vector<std::string>{want_paths[0], want_paths[2]}));
  EXPECT_EQ(
      audit.pairing_alert,
      "Pre-3.10 hardware firmware is invisible to MPC 3.10 Desktop. Always update hardware and Desktop together.");
  EXPECT_EQ(audit.emergency_recovery_shortcut, "BANK C + FULL LEVEL + ERASE while powering on (MPC Live III / XL)");
  const auto j = audit.serialize();
  // The serialized object keeps its insertion order, so the first key is fixed as part of the
  // output.
  EXPECT_EQ(j.begin()->key(), "status");

  const auto list = mx::list_removable_drives();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "Drive (E_CARD)");
  EXPECT_EQ(list[0].mount_path, want_paths[0]);
  EXPECT_TRUE(list[0].has_expansions_folder);
  EXPECT_TRUE(list[0].has_mpc_structure);
  EXPECT_TRUE(list[0].is_writable);
  EXPECT_GT(list[0].total_bytes, 0u);
  EXPECT_GT(list[0].free_bytes, 0u);
  EXPECT_TRUE(list[0].free_formatted.ends_with(" GB free"));
  EXPECT_TRUE(list[1].has_programs_folder && list[1].has_mpc_structure && !list[1].has_expansions_folder);
  EXPECT_FALSE(list[2].has_expansions_folder);
  EXPECT_FALSE(list[2].has_mpc_structure);
  EXPECT_FALSE(list[3].is_writable);
  EXPECT_TRUE(list[2].is_writable);
}
