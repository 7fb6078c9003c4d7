// Release feed, download and signature check.
#include "shell/updater.h"

#include <boost/json.hpp>
#include <curl/curl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

// Finds, downloads, checks and installs newer versions of the program. A check fetches a manifest
// from the first feed that answers and yields an UpdateInfo only if its version is newer than the
// running one; the package it points to is then downloaded into memory. install_package runs
// verify_update itself before it writes anything, so a package reaches the disk only after its
// signature, the version in its signed comment and the comparison with the running version have
// all passed. Failures travel back as readable text in std::expected. The network calls block, so
// they belong on a worker thread.
extern char** environ;

namespace shell {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- versions

namespace {

// A release has an empty pre. Build metadata is checked by parse_version but not kept, so
// "1.2.0+5" and "1.2.0+6" become equal records.
struct Version {
  long major = 0, minor = 0, patch = 0;
  std::string pre;
};

bool numeric_identifier(std::string_view id) {
  // The test for emptiness is needed because all_of is true for an empty range, which would make
  // "" a number.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Identifiers of a pre-release or build part: one or more, separated by
// dots, each of ASCII letters, digits and "-"; a number in a pre-release has
// no leading zero ("rc.01" is no version), one in build metadata may.
bool identifiers(std::string_view s, bool pre_release) {
  while (true) {
    const auto dot = s.find('.');
    const std::string_view id = s.substr(0, dot);
    // Catches a leading, doubled or trailing dot as well as an empty part: after "rc." the rest is
    // "", which comes round the loop as an empty identifier.
    if (id.empty()) return false;
    for (char c : id)
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-')) return false;
    // "0" passes by its length, "0a" because it is not a number; "01" fails.
    if (pre_release && numeric_identifier(id) && id.size() > 1 && id[0] == '0') return false;
    if (dot == std::string_view::npos) return true;
    s.remove_prefix(dot + 1);
  }
}

// A version by semantic versioning's grammar: MAJOR.MINOR.PATCH, each a number
// without leading zero, then optionally "-" and pre-release identifiers, then
// optionally "+" and build identifiers (which take no part in precedence).
// A release tag's leading "v" is allowed; nothing else is a version.
std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // The build part is cut off before the search for "-", because it may contain dashes itself: in
  // "1.2.3+a-b" the dash starts no pre-release.
  if (const auto plus = s.find('+'); plus != std::string_view::npos) {
    if (!identifiers(s.substr(plus + 1), false)) return std::nullopt;
    s = s.substr(0, plus);
  }
  Version v;
  // The first dash splits, so later ones stay in the pre-release: "1.0.0-rc-1" gives pre "rc-1"
  // and leaves "1.0.0" for the numbers.
  if (const auto dash = s.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(s.substr(dash + 1));
    if (!identifiers(v.pre, true)) return std::nullopt;
    s = s.substr(0, dash);
  }
  long* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = s.find('.');
    const auto piece = s.substr(0, dot);
    if (!numeric_identifier(piece) || (piece.size() > 1 && piece[0] == '0')) return std::nullopt;
    // The piece is known to be digits only, so what can still fail here is a number too large for
    // long; that is refused as no version rather than clamped.
    const auto [p, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), *parts[i]);
    if (ec != std::errc() || p != piece.data() + piece.size()) return std::nullopt;
    // The last piece has no dot after it. "1.2" ends at i == 1 and is refused; "1.2.3" ends at i
    // == 2 and is accepted.
    if (dot == std::string_view::npos) return i == 2 ? std::optional<Version>(v) : std::nullopt;
    s = s.substr(dot + 1);
  }
  return std::nullopt;  // more than three numbers
}

// Pre-release precedence, identifier by identifier ("rc.10" after "rc.9",
// "beta.11" after "beta.2"): numbers compare as numbers and rank below words,
// words compare by their bytes, and a longer list wins when the shorter one is
// its start.
bool pre_release_newer(std::string_view a, std::string_view b) {
  while (true) {
    // The list that still has identifiers wins: "rc.1" against "rc" leaves "1" against "" and
    // gives true. Two equal lists run out together and give false, so equal is not newer.
    if (a.empty() || b.empty()) return !a.empty();
    const auto da = a.find('.'), db = b.find('.');
    const std::string_view ia = a.substr(0, da), ib = b.substr(0, db);
    const bool na = numeric_identifier(ia), nb = numeric_identifier(ib);
    // Numbers are compared as text, so their length cannot overflow anything: "10" beats "9" by
    // having more digits, and equal lengths compare digit by digit.
    if (na && nb) {
      // Leading zeros aside, the longer number is the larger.
      const auto ta = ia.substr(std::min(ia.find_first_not_of('0'), ia.size()));
      const auto tb = ib.substr(std::min(ib.find_first_not_of('0'), ib.size()));
      if (ta.size() != tb.size()) return ta.size() > tb.size();
      if (ta != tb) return ta > tb;
    } else if (na != nb) {
      // The kinds differ here, so b being the number means a is the word.
      return nb;  // a word ranks above a number
    } else if (ia != ib) {
      return ia > ib;
    }
    a = da == std::string_view::npos ? std::string_view() : a.substr(da + 1);
    b = db == std::string_view::npos ? std::string_view() : b.substr(db + 1);
  }
}

}  // namespace

std::optional<bool> version_newer(std::string_view a, std::string_view b) {
  const auto va = parse_version(a);
  const auto vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  if (va->major != vb->major) return va->major > vb->major;
  if (va->minor != vb->minor) return va->minor > vb->minor;
  if (va->patch != vb->patch) return va->patch > vb->patch;
  // With equal numbers the side without a pre-release is newer: "1.0.0" beats "1.0.0-rc.1". If
  // both or neither have one, pre_release_newer decides, and two empty ones give false.
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty();
  return pre_release_newer(va->pre, vb->pre);
}

// ---------------------------------------------------------------- manifest

namespace {

// A missing field and one of another type both come back as "", so callers need only test for
// emptiness.
std::string text_field(const boost::json::object& o, std::string_view key) {
  if (const auto* v = o.if_contains(key); v && v->is_string()) return std::string(v->as_string());
  return {};
}

}  // namespace

// There are three outcomes: an error text, an empty optional when the feed offers nothing newer,
// and a filled UpdateInfo. Callers must test the outer value before the inner one.
std::expected<std::optional<UpdateInfo>, std::string> parse_manifest(std::string_view json,
                                                                     const UpdaterSettings& settings) {
  boost::json::parse_options opts;
  opts.max_depth = 32;
  boost::system::error_code ec;
  const auto value = boost::json::parse(json, ec, {}, opts);
  if (ec || !value.is_object()) return std::unexpected("The release manifest is not a JSON object.");
  const auto& o = value.as_object();
  UpdateInfo info;
  info.version = text_field(o, "version");
  if (info.version.empty()) return std::unexpected("The release manifest has no version.");
  const auto newer = version_newer(info.version, settings.current_version);
  if (!newer) return std::unexpected("The release manifest's version is not a version: " + info.version);
  // Returns before the package fields are looked at, so a feed that repeats the running version
  // needs no address or signature.
  if (!*newer) return std::optional<UpdateInfo>{};
  info.date = text_field(o, "pub_date");
  info.body = text_field(o, "notes");
  info.raw_json = std::string(json);
  // Once a platforms object is present, its entry for this platform must exist; the top-level url
  // and signature are not used as a fallback. They count only in a manifest without such an
  // object.
  if (const auto* platforms = o.if_contains("platforms"); platforms && platforms->is_object()) {
    const auto* entry = platforms->as_object().if_contains(settings.platform_key);
    if (!entry || !entry->is_object())
      return std::unexpected("The release offers no package for " + settings.platform_key + ".");
    info.url = text_field(entry->as_object(), "url");
    info.signature = text_field(entry->as_object(), "signature");
  } else {
    info.url = text_field(o, "url");
    info.signature = text_field(o, "signature");
  }
  if (info.url.empty() || info.signature.empty())
    return std::unexpected("The release manifest has no package address or signature.");
  return std::optional<UpdateInfo>{std::move(info)};
}

// ---------------------------------------------------------------- transfers

namespace {

void curl_global() {
  // Checks and downloads run on several threads, and libcurl's global set-up must not run twice at
  // once, hence the once flag.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_loopback_url(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view rest = url.substr(scheme + 3);
  const auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host;
  if (!authority.empty() && authority[0] == '[') {
    // The brackets stay in the host, to match "[::1]". Without a closing bracket npos + 1 wraps to
    // 0, the host is empty and the answer is false.
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

size_t collect(char* data, size_t size, size_t n, void* user) {
  // libcurl may call this many times for one transfer. Returning anything but the byte count
  // received would make it abort.
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// A GET with libcurl. Anything but HTTPS is refused unless the address is on
// this machine (a test feed), and redirects may not leave HTTPS either.
std::expected<std::string, std::string> http_get(const std::string& url, long timeout_ms, const Headers& headers) {
  const bool loopback = is_loopback_url(url);
  if (!loopback && url.rfind("https://", 0) != 0) return std::unexpected("Update addresses must use HTTPS: " + url);
  curl_global();
  CURL* curl = curl_easy_init();
  if (!curl) return std::unexpected("Cannot start a download.");
  std::string body;
  curl_slist* list = nullptr;
  for (const auto& [k, v] : headers) list = curl_slist_append(list, (k + ": " + v).c_str());
  const char* protocols = loopback ? "http,https" : "https";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
  // This holds for a loopback address too: a local feed may be read over plain HTTP but may
  // redirect only to HTTPS.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  // Without this libcurl may use signals for its time limits, which does not work in a program
  // with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Makes a status of 400 or above a failed transfer. Otherwise a server's error page would come
  // back as if it were the manifest or the package.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessaloop-updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  if (timeout_ms > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout_ms);
  } else {
    // no overall limit for a large package, but a stalled one gives up
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  }
  const CURLcode rc = curl_easy_perform(curl);
  // libcurl keeps only a pointer to the header list, so it can be freed only after the transfer.
  curl_slist_free_all(list);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return std::unexpected(std::string("Download failed: ") + curl_easy_strerror(rc));
  return body;
}

}  // namespace

// Moves on to the next endpoint only when a transfer fails. The first body received settles the
// result, even if parse_manifest rejects it. The time limit applies to each endpoint separately,
// and a limit of zero or less becomes 30 seconds.
std::expected<std::optional<UpdateInfo>, std::string> check_for_update(const UpdaterSettings& settings,
                                                                       long timeout_ms, const Headers& headers) {
  if (settings.endpoints.empty() || settings.pubkey.empty())
    return std::unexpected("Updates are not configured for this build.");
  std::string last_error = "No release feed answered.";
  for (const auto& endpoint : settings.endpoints) {
    auto body = http_get(endpoint, timeout_ms > 0 ? timeout_ms : 30000, headers);
    if (!body) {
      last_error = body.error();
      continue;
    }
    return parse_manifest(*body, settings);
  }
  return std::unexpected(last_error);
}

std::expected<std::string, std::string> download_package(const UpdateInfo& update, const Headers& headers) {
  // A limit of 0 selects the stall limit in http_get. The bytes returned are still unchecked; they
  // have to go through verify_update.
  return http_get(update.url, 0, headers);
}

// ---------------------------------------------------------------- minisign

namespace {

std::optional<std::string> base64_decode(std::string_view b64) {
  // Base64 turns four characters into three bytes, so a buffer as long as the input is large
  // enough. It is cut to the real length at the end.
  std::string out(b64.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), b64.data(), b64.size(),
                        " \r\n\t", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // With <= a last line without a newline is still taken, and text ending in a newline adds one
  // empty line, which is removed below. "a\r\nb\n" gives "a" and "b".
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    std::string line(text.substr(start, nl - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Configured values are Base64 of the file's text; the text itself is accepted too.
std::string file_text(std::string_view value) {
  // A colon cannot occur in Base64, so a value containing "comment:" must be the plain text.
  if (value.find("comment:") != std::string_view::npos) return std::string(value);
  if (auto decoded = base64_decode(value); decoded && decoded->find("comment:") != std::string::npos) return *decoded;
  // Neither form was recognised, so the value passes unchanged. That lets a public key given as
  // its bare Base64 line through, since verify_minisign does not insist on a comment line above a
  // key.
  return std::string(value);
}

}  // namespace

std::expected<std::string, std::string> verify_minisign(std::string_view data, std::string_view signature,
                                                        std::string_view pubkey) {
  // sodium_init returns 1 when it has already run, so repeated calls are fine; only a negative
  // result is a failure.
  if (sodium_init() < 0) return std::unexpected("The signature library cannot start.");

  const auto key_lines = lines_of(file_text(pubkey));
  std::optional<std::string> key;
  for (const auto& line : key_lines) {
    if (line.rfind("untrusted comment:", 0) == 0 || line.empty()) continue;
    key = base64_decode(line);
    break;
  }
  // The decoded key is 2 bytes of algorithm, 8 of key id and 32 of Ed25519 key, 42 in all. The
  // fixed offsets 2 and 10 used below rely on this check.
  if (!key || key->size() != 2 + 8 + crypto_sign_PUBLICKEYBYTES || key->compare(0, 2, "Ed") != 0)
    return std::unexpected("The update public key is not a minisign public key.");

  const auto sig_lines = lines_of(file_text(signature));
  if (sig_lines.size() < 4 || sig_lines[0].rfind("untrusted comment:", 0) != 0 ||
      sig_lines[2].rfind("trusted comment: ", 0) != 0)
    return std::unexpected("The update signature is not a minisign signature.");
  const auto sig = base64_decode(sig_lines[1]);
  const auto global = base64_decode(sig_lines[3]);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return std::unexpected("The update signature is not a minisign signature.");
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected("The update signature uses an unknown algorithm.");
  // The key id only tells which key was used, which allows a clearer message. The proof is the
  // signature check that follows.
  if (sig->compare(2, 8, *key, 2, 8) != 0)
    return std::unexpected("The update was signed with another key.");

  const auto* pk = reinterpret_cast<const unsigned char*>(key->data() + 10);
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  int rc;
  // "ED" signs the 64-byte BLAKE2b hash of the data and "Ed" signs the data itself, so the
  // algorithm decides which bytes are verified.
  if (alg == "ED") {
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    rc = crypto_sign_verify_detached(sig_bytes, hash, sizeof hash, pk);
  } else {
    rc = crypto_sign_verify_detached(sig_bytes, reinterpret_cast<const unsigned char*>(data.data()), data.size(), pk);
  }
  if (rc != 0) return std::unexpected("The update's signature does not match its contents.");

  // The second signature covers the 64 bytes of the first one followed by the comment without its
  // prefix. This ties the comment to this package: one taken from another signature file would
  // fail, and signed_version relies on its text.
  const std::string trusted = sig_lines[2].substr(std::string_view("trusted comment: ").size());
  std::string signed_comment(sig->substr(10));
  signed_comment += trusted;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  pk) != 0)
    return std::unexpected("The update signature's trusted comment was altered.");
  return trusted;
}

namespace {

bool is_version(std::string_view s) { return version_newer(s, s).has_value(); }

bool same_version(std::string_view a, std::string_view b) {
  // Two versions are the same when neither is newer, so "v1.2.0" equals "1.2.0+5". If either text
  // is no version the answer is false.
  const auto ab = version_newer(a, b), ba = version_newer(b, a);
  return ab && ba && !*ab && !*ba;
}

}  // namespace

std::expected<std::string, std::string> signed_version(std::string_view comment) {
  std::optional<std::string> named;
  std::size_t at = 0;
  while (at < comment.size()) {
    const auto end = std::min(comment.find_first_of(" \t", at), comment.size());
    std::string_view word = comment.substr(at, end - at);
    // Skips the separator. Two separators in a row give an empty word, which is no version and is
    // passed over.
    at = end + 1;
    if (word.starts_with("version:")) word.remove_prefix(std::string_view("version:").size());
    if (!is_version(word)) continue;
    // Naming the same version twice is accepted, as in "3.11.0 version:v3.11.0", and the first
    // spelling is returned. Two different versions are refused, since neither could be preferred.
    if (named && !same_version(*named, word))
      return std::unexpected("The update's signature names two versions, " + *named + " and " + std::string(word) +
                             "; nothing was installed.");
    if (!named) named = std::string(word);
  }
  if (!named) return std::unexpected("The update's signature names no version; nothing was installed.");
  return *named;
}

std::expected<void, std::string> verify_update(std::string_view package, const UpdateInfo& update,
                                               const UpdaterSettings& settings) {
  auto comment = verify_minisign(package, update.signature, settings.pubkey);
  if (!comment) return std::unexpected(comment.error());
  auto named = signed_version(*comment);
  if (!named) return std::unexpected(named.error());
  if (!same_version(*named, update.version))
    return std::unexpected("The package is signed as version " + *named + ", but the release feed offers " +
                           update.version + "; nothing was installed.");
  // Comparing the optional with true also refuses the case where either text is no version,
  // because an empty optional is not equal to true.
  if (version_newer(*named, settings.current_version) != true)
    return std::unexpected("Version " + *named + " is not newer than the running version " + settings.current_version +
                           "; nothing was installed.");
  return {};
}

// ---------------------------------------------------------------- install

std::expected<void, std::string> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected("Nothing to start.");
  std::vector<char*> args;
  // The array points into the caller's strings, which must live until posix_spawn returns. The
  // closing null marks its end.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A session of its own detaches the child from this program's terminal, so it can go on after
  // the program ends.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error number
  // instead of setting errno.
  const int rc = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected("Cannot start " + argv[0] + ".");
  // Reap the child whenever it ends, so that it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return {};
}

fs::path update_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  fs::path base;
  // A relative XDG_CACHE_HOME is ignored, as the XDG rules ask; otherwise the folder would depend
  // on the working directory.
  if (cache && *cache == '/') {
    base = cache;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = fs::path(home) / ".cache";
  } else {
    base = fs::temp_directory_path();
  }
  return base / "com.tessaloop.design" / "updates";
}

namespace {

std::string package_name(const UpdateInfo& update) {
  std::string name = update.url;
  const auto q = name.find_first_of("?#");
  if (q != std::string::npos) name.resize(q);
  const auto slash = name.rfind('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  std::string safe;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    safe += ok ? c : '_';
  }
  while (!safe.empty() && safe.front() == '.') safe.erase(safe.begin());
  if (safe.empty()) safe = "tessaloop-update";
  return safe;
}

}  // namespace

std::expected<fs::path, std::string> install_package(const std::string& package, const UpdateInfo& update,
                                                     const UpdaterSettings& settings, const fs::path& folder,
                                                     const Launcher& launch) {
  if (auto ok = verify_update(package, update, settings); !ok) return std::unexpected(ok.error());
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected("Cannot create the update folder: " + ec.message());
  // Replaces the permissions of a folder that already existed too, since create_directories leaves
  // those alone.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  const fs::path target = folder / package_name(update);
  std::random_device rd;
  // The temporary file lies in the same folder, so the rename stays within one file system and the
  // final name shows either the old file or the complete new one.
  const fs::path tmp = folder / (".part-" + std::to_string(rd()));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(package.data(), static_cast<std::streamsize>(package.size()));
    // Flushing first makes a late write error, such as a full disk, show in the stream's state
    // tested next. The enclosing block then closes the file before it is started; Linux refuses to
    // run a file still open for writing.
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      return std::unexpected("Cannot write the update package.");
    }
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec,
                  fs::perm_options::replace, ec);
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return std::unexpected("Cannot place the update package.");
  }
  // If the launch fails, the package stays in the folder under its final name.
  if (auto started = launch(target); !started) return std::unexpected(started.error());
  return target;
}

}  // namespace shell
