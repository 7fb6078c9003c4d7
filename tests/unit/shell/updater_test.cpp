// Signed updates: manifests, minisign signatures made by the real minisign
// tool, and a fake release feed on loopback.
#include <gtest/gtest.h>
#include <sodium.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "fixtures.h"
#include "shell/updater.h"

namespace fs = std::filesystem;
// Follows an update from version comparison and manifest parsing through signature checking and
// download to the started installer. Signed makes the keys and signed packages once per suite with
// the minisign tool, and FakeFeed adds a served folder for each test. The feed tests publish a
// manifest, check, download and then install, in that order, because the result of the check
// carries the address and signature that the later steps use. Tests on these two fixtures are
// skipped without minisign; the version and manifest tests need neither the tool nor a server.
extern char** environ;

namespace {

using fixtures::b64;
using fixtures::read_file;
using fixtures::write_file;

// A minisign key pair and a package signed with it, in a temporary folder.
class Signed : public ::testing::Test {
 protected:
  // FakeFeed inherits this, so it runs once for each of the two suites and refills the same static
  // members. That works because GoogleTest finishes one suite, including its tear-down, before it
  // starts the next.
  static void SetUpTestSuite() {
    if (sodium_init() < 0) FAIL();
    dir_ = fs::temp_directory_path() / ("tess-update-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    // Making the first key pair doubles as the probe for the tool: run_quiet gives a non-zero
    // result when minisign cannot be started.
    have_minisign_ = fixtures::make_keys(dir_, "key");
    if (!have_minisign_) return;
    // Nothing is signed with this pair; its public half serves as the wrong key.
    fixtures::make_keys(dir_, "other");
    // When run, the script leaves a file named "ran" in its own folder, which is how a test can
    // tell that the installed copy was started.
    std::string package = "#!/bin/sh\necho installed > \"$(dirname \"$0\")/ran\"\n";
    package += "# " + std::string(4096, 'p') + "\n";
    write_file(dir_ / "tessaloop-3.11.0.run", package);
    // The last argument becomes the trusted comment. It has to name the version, because
    // installing compares that with the version the feed offers.
    fixtures::sign(dir_, "key", dir_ / "tessaloop-3.11.0.run", "tessaloop 3.11.0");
    // the older, non-prehashed form
    write_file(dir_ / "legacy.bin", "legacy package");
    fixtures::sign(dir_, "key", dir_ / "legacy.bin", "legacy", true);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  void SetUp() override {
    // Skipping here, not in the suite's set-up, reports each test as skipped.
    if (!have_minisign_) GTEST_SKIP() << "minisign is not installed";
  }
  static std::string pubkey() { return b64(read_file(dir_ / "key.pub")); }
  static std::string package() { return read_file(dir_ / "tessaloop-3.11.0.run"); }
  // Base64 of the whole .minisig text, the form a manifest carries.
  static std::string signature() { return b64(read_file(dir_ / "tessaloop-3.11.0.run.minisig")); }

  // Static because GoogleTest builds a new fixture object for each test, while the keys and
  // packages are made once.
  static inline fs::path dir_;
  static inline bool have_minisign_ = false;
};

TEST_F(Signed, AcceptsTheSignedPackageAndRefusesOneFlippedByte) {
  // The untouched package has to pass first, so that the refusal below can only come from the
  // flipped bit.
  ASSERT_TRUE(shell::verify_minisign(package(), signature(), pubkey()).has_value());
  std::string tampered = package();
  // The two script lines and the "# " take 51 bytes, so index 100 lies in the padding and one 'p'
  // becomes a 'q'.
  tampered[100] ^= 0x01;
  const auto refused = shell::verify_minisign(tampered, signature(), pubkey());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "The update's signature does not match its contents.");
}

TEST_F(Signed, RefusesAnotherKeyAnAlteredTrustedCommentAndGarbage) {
  EXPECT_EQ(shell::verify_minisign(package(), signature(), b64(read_file(dir_ / "other.pub"))).error(),
            "The update was signed with another key.");
  std::string sig = read_file(dir_ / "tessaloop-3.11.0.run.minisig");
  const auto at = sig.find("tessaloop 3.11.0");
  ASSERT_NE(at, std::string::npos);
  // The replacement has the same 16 characters in length, so only the version changes. The
  // package's own signature still matches; minisign covers the trusted comment with a second
  // signature, and that is the one that fails.
  sig.replace(at, 16, "tessaloop 9.99.0");
  EXPECT_EQ(shell::verify_minisign(package(), b64(sig), pubkey()).error(),
            "The update signature's trusted comment was altered.");
  EXPECT_FALSE(shell::verify_minisign(package(), "bm90IGEgc2lnbmF0dXJl", pubkey()).has_value());
  EXPECT_FALSE(shell::verify_minisign(package(), signature(), "garbage").has_value());
}

TEST_F(Signed, AcceptsThePlainTextFormsAndTheNonPrehashedAlgorithm) {
  // Both the signature and the key are accepted as the plain text of their files as well as in
  // Base64.
  EXPECT_TRUE(shell::verify_minisign(package(), read_file(dir_ / "tessaloop-3.11.0.run.minisig"),
                                     read_file(dir_ / "key.pub"))
                  .has_value());
  EXPECT_TRUE(shell::verify_minisign(read_file(dir_ / "legacy.bin"), b64(read_file(dir_ / "legacy.bin.minisig")),
                                     pubkey())
                  .has_value());
}

TEST(UpdateVersions, NumericComparison) {
  // The third value is empty when either side is not a version, which differs from false, the
  // answer for an equal or older one. In the last row 2 is below 10 as a number, although text
  // order would put "10" first.
  const std::tuple<const char*, const char*, std::optional<bool>> cases[] = {
      {"3.11.0", "3.10.0", true},
      {"3.10.0", "3.10.0", false},
      {"3.9.9", "3.10.0", false},
      {"v4.0.0", "3.10.0", true},
      {"3.10.1", "3.10.0", true},
      {"3.10.0", "3.10.0-beta.1", true},
      {"3.10.0-rc.1", "3.10.0", false},
      {"10.0.0", "9.99.99", true},
      {"3.10", "3.10.0", std::nullopt},
      {"three", "3.10.0", std::nullopt},
      {"3.10.0.1", "3.10.0", std::nullopt},
      // pre-releases: identifier by identifier, numbers as numbers
      {"1.0.0-rc.10", "1.0.0-rc.9", true},
      {"1.0.0-rc.9", "1.0.0-rc.10", false},
      {"2.0.0-beta.11", "2.0.0-beta.2", true},
      {"2.0.0-beta.2", "2.0.0-beta.11", false},
      {"1.0.0-alpha.1", "1.0.0-alpha", true},
      {"1.0.0-alpha", "1.0.0-alpha.1", false},
      {"1.0.0-alpha.beta", "1.0.0-alpha.1", true},
      {"1.0.0-beta", "1.0.0-alpha.beta", true},
      {"1.0.0-rc.1", "1.0.0-beta.11", true},
      {"1.0.0-rc.01", "1.0.0-rc.1", std::nullopt},
      {"1.0.0-rc.1", "1.0.0-rc.1", false},
      {"1.0.0-2", "1.0.0-10", false},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_EQ(shell::version_newer(a, b), expected) << a << " vs " << b;
}

// What semantic versioning's grammar does not produce is no version: it
// neither compares nor is offered, whatever it is next to.
TEST(UpdateVersions, OnlyTheGrammarsVersionsAreVersions) {
  // Only having an answer matters here, not which: 0.0.0 is older than 0.0.1 and still counts as a
  // version.
  const char* const versions[] = {"0.0.0",       "1.0.0-0",          "1.0.0-rc.1",   "1.0.0-x-y.z--1", "1.0.0+build",
                                  "1.0.0+001.-", "1.0.0-rc.1+b.001", "10.20.30",     "1.0.0-0a.00a",   "v1.0.0",
                                  "1.0.0-a.b.c", "99999.0.0-alpha",  "3.11.0-beta-2"};
  for (const char* v : versions) EXPECT_TRUE(shell::version_newer(v, "0.0.1").has_value()) << v;
  // "+1.0.0" and "1.-0.0" are here because a lenient number parser would take the signs.
  // Identifiers allow ASCII letters, digits and hyphens only, which rules out the accented and
  // Greek letters and the underscore.
  const char* const not_versions[] = {
      "1.0.0-rc..1",    "1.0.0-rc.",      "1.0.0-rc.01", "01.0.0",     "1.01.0",
      "1.0.01",         "1.0.0-",         "1.0.0+",      "1.0.0+a..b", "1.0.0-r\xC3\xA9",
      "1.0.0-\xCE\xB1", "1.0.0+\xC3\xA9", "1.0.0-rc_1",  "1.0.0 ",     " 1.0.0",
      "1.0.0-00",       "+1.0.0",         "1.-0.0",      "1.0",        ""};
  for (const char* v : not_versions) {
    // Tried on both sides, since either the feed's version or the running one could be malformed.
    EXPECT_EQ(shell::version_newer(v, "0.0.1"), std::nullopt) << v;
    EXPECT_EQ(shell::version_newer("0.0.1", v), std::nullopt) << v;
  }
  // Build metadata takes no part in precedence.
  EXPECT_EQ(shell::version_newer("1.0.0+b.2", "1.0.0+b.1"), false);
}

// The braces fill the settings by position. Tests that use this helper run as version 3.10.0 on
// linux-x86_64, so 3.11.0 is an update and 3.10.0 is not.
shell::UpdaterSettings settings_with(std::string pubkey, std::vector<std::string> endpoints = {}) {
  return {std::move(endpoints), std::move(pubkey), "3.10.0", "linux-x86_64"};
}

TEST(UpdateManifest, PlatformEntryTopLevelFormAndRefusals) {
  const auto s = settings_with("key");
  const auto found = shell::parse_manifest(
      R"({"version":"3.11.0","notes":"Faster scans","pub_date":"2026-11-20T10:00:00Z",
          "platforms":{"windows-x86_64":{"url":"https://x/w.exe","signature":"sw"},
                       "linux-x86_64":{"url":"https://x/l.run","signature":"sl"}}})",
      s);
  // There are two layers: the outer result says whether the manifest could be used, the inner one
  // whether it offers something newer.
  ASSERT_TRUE(found.has_value()) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->version, "3.11.0");
  EXPECT_EQ((*found)->body, "Faster scans");
  EXPECT_EQ((*found)->date, "2026-11-20T10:00:00Z");
  // The Windows entry comes first in the text, so this shows that the entry is chosen by platform
  // name and not by position.
  EXPECT_EQ((*found)->url, "https://x/l.run");
  EXPECT_EQ((*found)->signature, "sl");

  const auto top = shell::parse_manifest(R"({"version":"3.12.0","url":"https://x/p","signature":"s"})", s);
  ASSERT_TRUE(top.has_value() && top->has_value());
  EXPECT_EQ((*top)->url, "https://x/p");

  // A manifest for the running version is a success that holds no update, not an error.
  const auto same = shell::parse_manifest(R"({"version":"3.10.0","url":"https://x/p","signature":"s"})", s);
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE(same->has_value());

  // Each of these must be an error and not "no update". The darwin entry has no counterpart for
  // the platform in the settings, and the last manifest offers a newer version without a
  // signature.
  for (const char* bad : {"not json", "[]", R"({"url":"u"})", R"({"version":"soon"})",
                          R"({"version":"3.11.0-rc..1","url":"https://x/p","signature":"s"})",
                          R"({"version":"03.11.0","url":"https://x/p","signature":"s"})",
                          R"({"version":"3.11.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
                          R"({"version":"3.11.0","url":"https://x/p"})"})
    EXPECT_FALSE(shell::parse_manifest(bad, s).has_value()) << bad;
}

// A release feed of our own: Python's standard HTTP server on a free
// loopback port, serving a folder.
class FakeFeed : public Signed {
 protected:
  void SetUp() override {
    Signed::SetUp();
    // GTEST_SKIP only leaves the base class's SetUp. Without this check the copy below would
    // throw, because no package was made.
    if (IsSkipped()) return;
    // Lies inside the suite's folder, so TearDownTestSuite removes it along with the rest.
    root_ = dir_ / ("feed-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_);
    // The server gets a copy, so a test can damage the served file while package() still reads the
    // original.
    fs::copy_file(dir_ / "tessaloop-3.11.0.run", root_ / "tessaloop-3.11.0.run");
    server_ = std::make_unique<fixtures::FeedServer>(root_);
    ASSERT_TRUE(server_->ok());
    base_ = server_->base();
  }
  // Destroying the server ends its process and waits for it, so none outlives its test.
  void TearDown() override { server_.reset(); }
  void publish(const std::string& version, const std::string& signature_b64) {
    fixtures::publish(root_, base_, version, base_ + "/tessaloop-3.11.0.run", signature_b64);
  }
  std::string feed() const { return base_ + "/releases/latest/download/latest.json"; }

  fs::path root_;
  std::string base_;
  std::unique_ptr<fixtures::FeedServer> server_;
};

TEST_F(FakeFeed, ChecksDownloadsVerifiesAndStartsTheInstaller) {
  publish("3.11.0", signature());
  // The first address answers with an error, so the check has to move on to the second to find the
  // release.
  const auto settings = settings_with(pubkey(), {base_ + "/missing.json", feed()});
  const auto check = shell::check_for_update(settings, 15000);
  ASSERT_TRUE(check.has_value()) << check.error();
  ASSERT_TRUE(check->has_value());
  EXPECT_EQ((*check)->version, "3.11.0");
  const auto bytes = shell::download_package(**check);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(*bytes, package());

  std::vector<fs::path> launched;
  const fs::path folder = root_ / "installs";
  // This launcher only records the path and reports success, so the test sees what would be
  // started without running it.
  const auto placed = shell::install_package(*bytes, **check, settings, folder, [&](const fs::path& p) {
    launched.push_back(p);
    return std::expected<void, std::string>{};
  });
  ASSERT_TRUE(placed.has_value()) << placed.error();
  EXPECT_EQ(launched, std::vector<fs::path>{folder / "tessaloop-3.11.0.run"});
  EXPECT_EQ(read_file(*placed), package());
  // Comparing all permission bits means that any access for group or others fails the test, not
  // just a missing owner bit.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_NE(fs::status(*placed).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(FakeFeed, SpawnedInstallerRuns) {
  publish("3.11.0", signature());
  const auto settings = settings_with(pubkey(), {feed()});
  const auto check = shell::check_for_update(settings, 15000);
  ASSERT_TRUE(check.has_value() && check->has_value());
  const fs::path folder = root_ / "installs";
  const auto placed = shell::install_package(*shell::download_package(**check), **check, settings, folder,
                                             [](const fs::path& p) { return shell::spawn_detached({p.string()}); });
  ASSERT_TRUE(placed.has_value()) << placed.error();
  // The launch does not wait for the script to finish, so the test polls for its file. The limit
  // is 4800 times 25 ms, or two minutes, and only matters when the script never runs.
  for (int i = 0; i < 4800 && !fs::exists(folder / "ran"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(read_file(folder / "ran"), "installed\n");
}

TEST_F(FakeFeed, APackageWithOneFlippedByteIsNeitherWrittenNorStarted) {
  publish("3.11.0", signature());
  std::string tampered = package();
  // Index 7 is the 's' of "sh" in the first line, which becomes 'S'. The published signature still
  // belongs to the original bytes.
  tampered[7] ^= 0x20;
  write_file(root_ / "tessaloop-3.11.0.run", tampered);
  const auto settings = settings_with(pubkey(), {feed()});
  const auto check = shell::check_for_update(settings, 15000);
  ASSERT_TRUE(check.has_value() && check->has_value());
  const auto bytes = shell::download_package(**check);
  // The download itself succeeds: the signature is checked in install_package, before anything is
  // written or launched.
  ASSERT_TRUE(bytes.has_value());
  bool launched = false;
  const fs::path folder = root_ / "installs";
  const auto placed = shell::install_package(*bytes, **check, settings, folder, [&](const fs::path&) {
    launched = true;
    return std::expected<void, std::string>{};
  });
  EXPECT_FALSE(placed.has_value());
  EXPECT_FALSE(launched);
  EXPECT_FALSE(fs::exists(folder / "tessaloop-3.11.0.run"));
}

TEST(UpdateSignedVersion, TheOneVersionATrustedCommentNames) {
  // The second value is either the version found or the exact error text, since the loop compares
  // whichever came back. Naming one version twice is fine and gives the first spelling, "v3.11.0",
  // while the 3.11.0 inside a file name does not count.
  const std::pair<const char*, const char*> cases[] = {
      {"tessaloop 3.11.0", "3.11.0"},
      {"version:3.12.0\tbuild 77", "3.12.0"},
      {"v3.11.0 tessaloop 3.11.0", "v3.11.0"},
      {"tessaloop 3.11.0 after 3.9.0",
       "The update's signature names two versions, 3.11.0 and 3.9.0; nothing was installed."},
      {"timestamp:1700000000\tfile:tessaloop-3.11.0.run",
       "The update's signature names no version; nothing was installed."},
      {"", "The update's signature names no version; nothing was installed."},
  };
  for (const auto& [comment, want] : cases) {
    const auto got = shell::signed_version(comment);
    EXPECT_EQ(got ? *got : got.error(), want) << comment;
  }
}

// A genuine package of the release key is installed only under the version its
// signature names, and only when that one is newer than the running 3.10.0.
TEST_F(FakeFeed, ThePackageMustBeSignedAsTheNewerVersionTheFeedOffers) {
  // When refusal is empty the package must be installed and launched; otherwise it is the exact
  // error expected.
  struct Case {
    const char* what;
    std::string comment, offered, refusal;
  } cases[] = {
      {"an older release offered as newer", "tessaloop 3.9.0", "3.12.0",
       "The package is signed as version 3.9.0, but the release feed offers 3.12.0; nothing was installed."},
      {"signed for another newer version", "tessaloop 3.13.0", "3.12.0",
       "The package is signed as version 3.13.0, but the release feed offers 3.12.0; nothing was installed."},
      {"minisign's own comment", "timestamp:1700000000\tfile:tessaloop.run", "3.12.0",
       "The update's signature names no version; nothing was installed."},
      {"the newer release", "version:3.12.0", "3.12.0", ""},
  };
  const auto settings = settings_with(pubkey(), {feed()});
  for (const auto& c : cases) {
    const fs::path file = root_ / "tessaloop.run";
    write_file(file, "#!/bin/sh\nexit 0\n# " + c.comment + "\n");
    // Each round signs the same path again, so the .minisig read below belongs to the current
    // case. The signature is genuine every time, which leaves only the version rules to refuse the
    // package.
    ASSERT_TRUE(fixtures::sign(dir_, "key", file, c.comment)) << c.what;
    fixtures::publish(root_, base_, c.offered, base_ + "/tessaloop.run", b64(read_file(file.string() + ".minisig")));
    const auto check = shell::check_for_update(settings, 15000);
    ASSERT_TRUE(check.has_value() && check->has_value()) << c.what;
    const auto bytes = shell::download_package(**check);
    ASSERT_TRUE(bytes.has_value()) << c.what;
    const fs::path folder = root_ / "installs";
    // Clears what an earlier round may have installed, so the exists() check below speaks for this
    // round alone.
    fs::remove_all(folder);
    bool launched = false;
    const auto placed = shell::install_package(*bytes, **check, settings, folder, [&](const fs::path&) {
      launched = true;
      return std::expected<void, std::string>{};
    });
    EXPECT_EQ(placed ? std::string() : placed.error(), c.refusal) << c.what;
    EXPECT_EQ(launched, c.refusal.empty()) << c.what;
    EXPECT_EQ(fs::exists(folder / "tessaloop.run"), c.refusal.empty()) << c.what;
  }

  // A feed that offers the running version is up to date; handed in anyway,
  // the package is still refused.
  shell::UpdateInfo same{.version = "3.10.0", .url = base_ + "/tessaloop.run"};
  // The last round's file is signed again as 3.10.0. Signature, signed version and offered version
  // now agree, so the only reason left to refuse is that the version is not newer.
  const fs::path file = root_ / "tessaloop.run";
  ASSERT_TRUE(fixtures::sign(dir_, "key", file, "tessaloop 3.10.0"));
  same.signature = b64(read_file(file.string() + ".minisig"));
  EXPECT_EQ(shell::verify_update(read_file(file), same, settings).error(),
            "Version 3.10.0 is not newer than the running version 3.10.0; nothing was installed.");
}

TEST_F(FakeFeed, NoNewerReleaseAnUnreachableFeedAndPlainHttpElsewhere) {
  publish("3.10.0", signature());
  const auto none = shell::check_for_update(settings_with(pubkey(), {feed()}), 15000);
  ASSERT_TRUE(none.has_value()) << none.error();
  EXPECT_FALSE(none->has_value());

  // With no other address to try, a missing manifest is an error, unlike the up-to-date answer
  // above.
  EXPECT_FALSE(shell::check_for_update(settings_with(pubkey(), {base_ + "/nothing-here.json"}), 15000).has_value());
  const auto plain = shell::check_for_update(settings_with(pubkey(), {"http://releases.example.invalid/latest.json"}), 15000);
  ASSERT_FALSE(plain.has_value());
  // The message has to mention HTTPS, because the .invalid name can never resolve and a failed
  // lookup would also give an error. Plain HTTP does work for the loopback feed in these tests.
  EXPECT_NE(plain.error().find("HTTPS"), std::string::npos);
  EXPECT_FALSE(shell::check_for_update(settings_with("", {feed()}), 15000).has_value());
}

}  // namespace
