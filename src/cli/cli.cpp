// The command-line mode: read one request from standard input (at most 2 MiB,
// UTF-8), decode it with the same record definitions as the HTTP routes, run
// the portable exporter or importer, and print one compact JSON line. Every
// failure is that line too, with exit status 1; standard error stays silent.
#include "cli/cli.h"

#include <unistd.h>

#include <boost/json/object.hpp>
#include <cerrno>
#include <cstdio>
#include <expected>
#include <string>
#include <system_error>

#include "json/decode.h"
#include "json/writer.h"
#include "kit_formats/kit_formats.h"
#include "platform/paths.h"
#include "records/kit_format_requests.h"

namespace cli {

namespace {

constexpr std::size_t kMaxRequestBytes = 2'097'152;

// Reads standard input to its end, or to the limit; bytes past the limit stay
// unread.
std::expected<std::string, std::string> read_request() {
  std::string text;
  text.resize(kMaxRequestBytes);
  std::size_t got = 0;
  while (got < kMaxRequestBytes) {
    const ssize_t n = ::read(STDIN_FILENO, text.data() + got, kMaxRequestBytes - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A closed or missing standard input reads as empty.
      if (errno == EBADF) break;
      return std::unexpected(std::error_code(errno, std::system_category()).message());
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  if (!kit_formats::valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<boost::json::object, std::string> run_cli_command(std::string_view switch_name, std::string_view text) {
  if (switch_name == "--kit-format-export") {
    auto req = json::decode_record<records::ExportRequest>(text, json::DecodeMode::CommandLine);
    if (!req) return std::unexpected(req.error().text(false));
    // A path text that names no file is a missing path, as on the HTTP route.
    if (auto bad = platform::first_unnamed(req->sample_paths)) return std::unexpected(bad->message());
    if (auto bad = platform::first_unnamed({req->output_dir})) return std::unexpected(bad->message());
    return kit_formats::export_kit(std::move(*req));
  }
  auto req = json::decode_record<records::ImportRequest>(text, json::DecodeMode::CommandLine);
  if (!req) return std::unexpected(req.error().text(false));
  if (auto bad = platform::first_unnamed({req->source_dir})) return std::unexpected(bad->message());
  return kit_formats::import_folder(req->source_dir);
}

void write_line(const boost::json::value& v) {
  std::string line = json::serialize(v);
  line.push_back('\n');
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody is listening: the line is lost
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int run_command_line(std::string_view switch_name) {
  std::expected<boost::json::object, std::string> result;
  if (auto text = read_request()) {
    result = run_cli_command(switch_name, *text);
  } else {
    result = std::unexpected(std::move(text.error()));
  }
  if (result) {
    write_line(*result);
    return 0;
  }
  boost::json::object err;
  err["status"] = "error";
  err["message"] = result.error();
  write_line(err);
  return 1;
}

}  // namespace cli
