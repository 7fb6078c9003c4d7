// The command-line mode: read one request from standard input (at most 2 MiB,
// UTF-8), decode it with the same record definitions as the HTTP routes, run
// the portable exporter or importer, and print one compact JSON line. Every
// failure is that line too, with exit status 1; standard error stays silent.
// Nothing ends the process otherwise: exceptions become the error line, and a
// standard output that is closed or whose reader has gone loses the line but
// not the exit status.
#include "cli/cli.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <boost/json/object.hpp>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <expected>
#include <new>
#include <string>
#include <system_error>

#include "json/decode.h"
#include "json/writer.h"
#include "kit_formats/kit_formats.h"
#include "platform/paths.h"
#include "records/kit_format_requests.h"
#include "text/utf8.h"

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
  if (!::text::valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// The reply line of an outcome: its record, or the failure text.
template <class Record>
std::expected<boost::json::object, std::string> encoded(const std::expected<Record, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return outcome->serialize();
}

std::expected<boost::json::object, std::string> run_cli_command(std::string_view switch_name, std::string_view text) {
  if (switch_name == "--kit-format-export") {
    auto req = json::decode_record<records::ExportRequest>(text, json::DecodeMode::CommandLine);
    if (!req) return std::unexpected(req.error().text(false));
    // A path text that names no file is a missing path, as on the HTTP route.
    if (auto bad = platform::first_unnamed(req->sample_paths)) return std::unexpected(bad->message());
    if (auto bad = platform::first_unnamed({req->output_dir})) return std::unexpected(bad->message());
    return encoded(kit_formats::export_kit(std::move(*req)));
  }
  auto req = json::decode_record<records::ImportRequest>(text, json::DecodeMode::CommandLine);
  if (!req) return std::unexpected(req.error().text(false));
  if (auto bad = platform::first_unnamed({req->source_dir})) return std::unexpected(bad->message());
  return encoded(kit_formats::import_folder(req->source_dir));
}

void write_bytes(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody is listening: the line is lost
    done += static_cast<std::size_t>(n);
  }
}

void write_line(const boost::json::value& v) {
  std::string line = json::serialize(v);
  line.push_back('\n');
  write_bytes(line);
}

// A standard stream that is not open gets /dev/null, so that no file the
// exporter opens can take its number and receive stray output.
void keep_stream_open(int fd) {
  if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) return;
  const int n = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (n < 0 || n == fd) return;
  ::dup2(n, fd);
  ::close(n);
}

std::expected<boost::json::object, std::string> run_guarded(std::string_view switch_name) {
  try {
    auto text = read_request();
    if (!text) return std::unexpected(std::move(text.error()));
    return run_cli_command(switch_name, *text);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("Not enough memory to finish this request."));
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (...) {
    return std::unexpected(std::string("The request failed unexpectedly."));
  }
}

}  // namespace

int run_command_line(std::string_view switch_name) {
  // A reader that went away turns writes into EPIPE errors instead of a signal.
  ::signal(SIGPIPE, SIG_IGN);
  keep_stream_open(STDOUT_FILENO);
  keep_stream_open(STDERR_FILENO);
  try {
    auto result = run_guarded(switch_name);
    if (result) {
      write_line(*result);
      return 0;
    }
    boost::json::object err;
    err["status"] = "error";
    err["message"] = result.error();
    write_line(err);
  } catch (...) {
    // Not even the line could be built: a fixed one.
    write_bytes("{\"status\":\"error\",\"message\":\"Not enough memory to finish this request.\"}\n");
  }
  return 1;
}

}  // namespace cli
