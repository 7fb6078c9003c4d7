// Signed updates: the release feed is a JSON manifest; a package is used only
// when its minisign signature verifies against the public key the program
// was built with. Plain functions over plain records, so that the page's
// commands and the tests drive the same code.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // release manifests, tried in order
  std::string pubkey;                  // Base64 of a minisign public-key file
  std::string current_version;
  std::string platform_key;            // key of the `platforms` map, e.g. "linux-x86_64"
};

struct UpdateInfo {
  std::string version;
  std::string date;       // the manifest's pub_date
  std::string body;       // release notes
  std::string raw_json;   // the manifest as fetched
  std::string url;        // the package for this platform
  std::string signature;  // Base64 of its minisign signature file
};

using Headers = std::map<std::string, std::string>;

// Whether a is a newer version than b (numeric major.minor.patch; a release
// is newer than a pre-release of the same numbers; a leading "v" is allowed).
// Nothing when either is not a version.
std::optional<bool> version_newer(std::string_view a, std::string_view b);

// Reads a release manifest: nothing when it offers no newer version.
std::expected<std::optional<UpdateInfo>, std::string> parse_manifest(std::string_view json,
                                                                     const UpdaterSettings& settings);

// Fetches the first manifest that answers, within timeout_ms.
std::expected<std::optional<UpdateInfo>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                       long timeout_ms, const Headers& headers = {});

// Verifies a minisign signature (Base64 of the .minisig text, or the text
// itself) of data against a public key (Base64 of the .pub text, or the text
// itself). Both the file signature and the trusted comment's are checked;
// returns the trusted comment.
std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                        std::string_view pubkey);

// The version a trusted comment names: its one word that reads as a version
// ("tessaloop 3.11.0", "version:3.11.0"). Refused when it names none or two.
std::expected<std::string, std::string> signed_version(std::string_view trusted_comment);

// Everything a package must pass before it is written: its signature, a
// trusted comment that names the very version the feed offered (a genuine but
// older package offered under a newer number is refused), and that version
// newer than the running one.
std::expected<void, std::string> verify_update(std::string_view package, const UpdateInfo& update,
                                               const UpdaterSettings& settings);

// Fetches the package of the update, with no overall limit but a stall limit.
std::expected<std::string, std::string> download_package(const UpdateInfo& update, const Headers& headers = {});

// How an installer is started: the path of the verified package.
using Launcher = std::function<std::expected<void, std::string>(const std::filesystem::path&)>;

// Verifies the package (verify_update) and, only then, writes it into folder (created 0700)
// through a temporary file and a rename, marks it executable for the user
// and starts it with launch. Returns the written path.
std::expected<std::filesystem::path, std::string> install_package(const std::string& package,
                                                                  const UpdateInfo& update,
                                                                  const UpdaterSettings& settings,
                                                                  const std::filesystem::path& folder,
                                                                  const Launcher& launch);

// Starts a program detached, with an argument vector (never through a shell).
std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv);

// The folder updates are written to: the user's cache folder, private.
std::filesystem::path update_folder();

}  // namespace shell
