// The drive routes against the real engine, with temporary folders standing in
// for mounted cards (the engine reads TESSALOOP_TEST_DRIVE_PARENTS).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "api/harness.h"

namespace {

namespace fs = std::filesystem;

// Builds temporary folders that stand for three mounted volumes, starts one engine pointed at
// their parent, and checks the JSON that the detect and audit routes return for them. The folders
// and the engine are made once and shared by both tests, which only read. CARD holds an Expansions
// folder, STICK a Programs folder and ZIP a plain file named Expansions, so the two routes must
// judge the same volumes differently. The tests pick volumes by position and so rely on the order
// CARD, STICK, ZIP.
class Drives : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device rd;
    // The random suffix keeps runs at the same time out of each other's folders.
    parent = new fs::path(fs::temp_directory_path() / ("tess-api-drives-" + std::to_string(rd())));
    fs::create_directories(*parent / "CARD" / "Expansions");
    fs::create_directories(*parent / "STICK" / "Programs");
    fs::create_directories(*parent / "ZIP");
    std::ofstream(*parent / "ZIP" / "Expansions") << "a file";
    // Started last, so the engine can never see a half-built tree.
    engine = new api::Engine({{"TESSALOOP_TEST_DRIVE_PARENTS", parent->string()}});
  }
  static void TearDownTestSuite() {
    delete engine;
    engine = nullptr;
    // With an error code, remove_all reports a failed removal here instead of throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(*parent, ec);
    delete parent;
  }
  static api::Engine* engine;
  static fs::path* parent;
};
api::Engine* Drives::engine = nullptr;
fs::path* Drives::parent = nullptr;

// Boost.JSON objects iterate in insertion order, so comparing this list checks the order of the
// fields in the reply as well as their names.
std::vector<std::string> keys(const boost::json::object& o) {
  std::vector<std::string> k;
  for (const auto& kv : o) k.emplace_back(kv.key());
  return k;
}

TEST_F(Drives, DetectRemovableDrives) {
  const auto r = engine->get("/api/mpc-310/detect-removable-drives");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json().as_object();
  EXPECT_EQ(keys(j), (std::vector<std::string>{"status", "drives"}));
  EXPECT_EQ(j.at("status").as_string(), "success");
  const auto& drives = j.at("drives").as_array();
  // Fatal on a mismatch, because the lines below index into the array.
  ASSERT_EQ(drives.size(), 3u);
  const auto& card = drives[0].as_object();
  EXPECT_EQ(keys(card), (std::vector<std::string>{"name", "mount_path", "total_bytes", "free_bytes", "free_formatted",
                                                  "fs_type", "is_writable", "has_mpc_structure",
                                                  "has_expansions_folder", "has_programs_folder"}));
  EXPECT_EQ(card.at("name").as_string(), "Drive (CARD)");
  EXPECT_EQ(card.at("mount_path").as_string(), (*parent / "CARD").string());
  // The size is that of the disk holding the temp folder, so only a lower bound can be checked.
  EXPECT_GT(card.at("total_bytes").to_number<double>(), 0.0);
  EXPECT_TRUE(card.at("has_expansions_folder").as_bool());
  EXPECT_TRUE(card.at("has_mpc_structure").as_bool());
  EXPECT_TRUE(card.at("is_writable").as_bool());
  EXPECT_TRUE(drives[1].at("has_programs_folder").as_bool());
  EXPECT_TRUE(drives[1].at("has_mpc_structure").as_bool());
  EXPECT_FALSE(drives[2].at("has_expansions_folder").as_bool());  // a file is no folder
}

TEST_F(Drives, AuditHardware) {
  const auto r = engine->get("/api/mpc-310/audit-hardware");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto j = r.json().as_object();
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"status", "mpc_hardware_detected", "volumes_scanned", "desktop_310_installed",
                                      "pairing_alert", "emergency_recovery_shortcut"}));
  // STICK is missing here although the detect route gives it has_mpc_structure: a Programs folder
  // alone does not count for the audit.
  EXPECT_EQ(j.at("mpc_hardware_detected"),
            (boost::json::array{(*parent / "CARD").string(), (*parent / "ZIP").string()}));
  const auto& vols = j.at("volumes_scanned").as_array();
  ASSERT_EQ(vols.size(), 3u);
  EXPECT_EQ(keys(vols[0].as_object()),
            (std::vector<std::string>{"name", "path", "is_mpc", "format_ok", "fs_type", "free_space_gb",
                                      "has_img_firmware", "firmware_files"}));
  EXPECT_TRUE(vols[0].at("is_mpc").as_bool());
  EXPECT_FALSE(vols[1].at("is_mpc").as_bool());
  EXPECT_TRUE(vols[2].at("is_mpc").as_bool());  // any entry named Expansions
  // Boost.JSON parses a number without fraction or exponent as an integer, so a bare 12 would fail
  // where 12.0 passes.
  EXPECT_TRUE(vols[0].at("free_space_gb").is_double());
  EXPECT_TRUE(j.at("desktop_310_installed").as_bool());
  EXPECT_EQ(
      j.at("pairing_alert").as_string(),
      "Pre-3.10 hardware firmware is invisible to MPC 3.10 Desktop. Always update hardware and Desktop together.");
  EXPECT_EQ(j.at("emergency_recovery_shortcut").as_string(),
            "BANK C + FULL LEVEL + ERASE while powering on (MPC Live III / XL)");
}

}  // namespace
