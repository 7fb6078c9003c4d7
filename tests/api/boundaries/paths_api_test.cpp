// Hostile path texts against the real engine, run with an address-space limit
// of 4 GB so that a walk without end dies quickly instead of filling the
// machine. Every route that takes a path or a folder gets texts that name no
// file: a NUL byte in the middle, a NUL after "/" (whose prefix names the whole
// disk), a NUL after a real folder or file (whose prefix names it), and a path
// through a link that points at itself. Each must answer the reply it has for
// a missing path, and neither the library nor the disk may change.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"
#include "kitgen/kit_editing.h"
#include "kitgen/kitgen.h"
#include "unit/audio/wav_fixture.h"

extern char** environ;

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr rlim_t kAddressSpace = 4ull << 30;

// Standard output only: the command-line cases read one JSON line from it.
testtool::Run run(std::vector<std::string> args, const std::string& input = {}) {
  return testtool::run(std::move(args), {.input = input, .with_stderr = false});
}

// The engine's process: the one whose working folder is the engine's own.
pid_t engine_pid(const api::Engine& e) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code lec;
    if (fs::read_symlink(it->path() / "cwd", lec) == e.root()) return std::stoi(name);
  }
  return -1;
}

std::string text_of(const bj::value& v) { return v.is_string() ? std::string(v.get_string()) : ""; }

std::string os_text(int err) { return std::error_code(err, std::system_category()).message(); }

// A path text and what the engine must take it for.
struct Value {
  std::string label;
  std::string text;
  bool names_no_file;  // a NUL byte; otherwise a real path that cannot be reached
};

// One route called with one value; expect() checks the reply.
struct Route {
  std::string name;
  bool file;      // the route takes a file (else a folder)
  bool nul_only;  // only texts with a NUL name nothing here (a folder to be written is created)
  std::function<api::Response(const std::string& v)> call;
  std::function<void(const Value& v, const api::Response& r)> expect;
};

class BoundaryPaths : public testing::Test {
 protected:
  static inline std::unique_ptr<api::Engine> engine;
  static inline fs::path tones, kick, loop, out, scratch;
  static inline std::string kit_name;

  static void SetUpTestSuite() {
    // The limit is set on this process only while the engine is started, which
    // inherits it; the test itself goes on without it.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    rlimit lim = old;
    lim.rlim_cur = std::min(kAddressSpace, old.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &lim), 0);
    engine = std::make_unique<api::Engine>();
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &old), 0);

    tones = engine->root() / "tones";
    int i = 0;
    for (const char* name : {"kick.wav", "snare.wav", "hat.wav", "sub/bass.wav"})
      fixture::write_file(tones / name, fixture::pcm_wav(fixture::sine(60.0 + 90 * i++, 44100, 4410), 1, 44100, 16));
    kick = tones / "kick.wav";
    loop = engine->root() / "loop";
    fs::create_symlink(loop, loop);
    out = engine->root() / "kits";
    fs::create_directories(out);
    // Where a kit whose sound cannot be reached may leave a partial folder:
    // the exporter creates the kit's folder before it copies the sounds.
    scratch = engine->root() / "scratch";
    kit_name = "Boundary " + std::to_string(::getpid());
  }
  static void TearDownTestSuite() { engine.reset(); }

  static fs::path db() { return engine->home() / ".local/share/mpc-pellucine/sound_library.db"; }
  static std::string rows() {
    auto r = run({"sqlite3", db().string(),
                  "SELECT (SELECT count(*) FROM sounds) || ' ' || (SELECT count(*) FROM scan_paths) || ' ' || "
                  "(SELECT count(*) FROM kit_history) || ' ' || (SELECT count(*) FROM kit_sounds);"});
    EXPECT_EQ(r.code, 0) << r.out;
    return r.out;
  }
  static std::size_t entries(const fs::path& dir) {
    std::size_t n = 0;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) ++n;
    return n;
  }

  static std::vector<Value> values(bool file) {
    // Texts whose part before the NUL names something real: the whole disk, a
    // folder with sounds, a sound.
    const std::string real = file ? kick.string() + "\0.wav"s : tones.string() + "\0junk"s;
    return {{"x\\u0000y", "x\0y"s, true},
            {"/\\u0000", "/\0"s, true},
            {"real prefix\\u0000", real, true},
            {"link loop", (loop / (file ? "kick.wav" : "tones")).string(), false}};
  }

  static bj::object sample(const fs::path& file, const std::string& category) {
    return bj::object{{"filepath", file.string()},
                      {"filename", file.filename().string()},
                      {"category_heuristic", category},
                      {"perc_type", nullptr},
                      {"duration", 0.1},
                      {"sample_rate", 44100},
                      {"channels", 1},
                      {"bit_depth", 16},
                      {"bpm", 0},
                      {"note", ""},
                      {"brightness", 0.0},
                      {"peak_db", -2.0},
                      {"rms_db", -5.0},
                      {"rating", 0}};
  }
  static bj::array pads(const std::string& first) {
    bj::array a;
    a.push_back(sample(first, "Kick"));
    for (int p = 1; p < 16; ++p) a.push_back(sample(tones / "snare.wav", "Snare"));
    return a;
  }
  static bj::array zones(const bj::array& pads) {
    bj::array z;
    for (int i = 0; i < 64; ++i) z.push_back(pads[i / 4]);
    return z;
  }
  static api::Response post(const std::string& route, const bj::object& body) {
    return engine->post_json(route, bj::serialize(body));
  }
  // A zone swap of zone 1 of pad 1 in a kit of one kick and fifteen snares,
  // with the given fields added.
  static api::Response swap_quadrant(bj::object fields) {
    const auto p = pads(kick);
    bj::object body{{"pad_index", 0}, {"quadrant_index", 1}, {"current_samples", p}, {"quadrant_samples", zones(p)}};
    for (auto& kv : fields) body[kv.key()] = kv.value();
    return post("/api/swap-quadrant", body);
  }
  static api::Response pick(const std::string& route, const std::string& v) {
    engine->script_dialogs(bj::serialize(bj::array{bj::object{{"paths", bj::array{bj::string(v)}}}}));
    return engine->get(route);
  }
};

// Replies of the shapes the routes use.
void expect_json(const api::Response& r, int status, const bj::value& want) {
  EXPECT_EQ(r.status, status) << r.body;
  EXPECT_EQ(r.json(), want) << r.body;
}
void expect_error_message(const api::Response& r, const std::string& message) {
  expect_json(r, 200, bj::object{{"status", "error"}, {"message", message}});
}
// The system's text for a path that cannot be reached: no such file for a NUL,
// the loop for the link.
std::string os_missing(const Value& v) { return os_text(v.names_no_file ? ENOENT : ELOOP); }

TEST_F(BoundaryPaths, EveryPathRouteAnswersItsMissingPathReplyAndWritesNothing) {
  // The engine really runs under the limit.
  const pid_t pid = engine_pid(*engine);
  ASSERT_GT(pid, 0);
  {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line, found;
    while (std::getline(limits, line))
      if (line.starts_with("Max address space")) found = line;
    EXPECT_NE(found.find(std::to_string(kAddressSpace)), std::string::npos) << found;
  }

  const std::string before = rows();
  const std::size_t tones_before = entries(tones);
  const std::string missing = (engine->root() / "missing").string();

  const std::vector<Route> routes = {
      {"play", true, false,
       [](const std::string& v) { return engine->get("/api/play?filepath=" + api::url_encode(v)); },
       [](const Value&, const api::Response& r) {
         EXPECT_EQ(r.status, 404);
         EXPECT_EQ(r.body.substr(0, 64), "File not found");  // not the bytes of a file
       }},
      {"analyze-detail", true, false,
       [](const std::string& v) {
         return post("/api/analyze-detail", {{"filepath", v}});
       },
       [](const Value&, const api::Response& r) {
         expect_json(r, 404, bj::object{{"error", "File not found"}});
       }},
      {"scan", false, false,
       [](const std::string& v) {
         return post("/api/scan", {{"folder_path", v}});
       },
       [](const Value&, const api::Response& r) {
         expect_json(r, 200, bj::object{{"status", "error"}, {"detail", "Path does not exist"}});
       }},
      {"add-path", false, false,
       [](const std::string& v) {
         return post("/api/library/add-path", {{"folder_path", v}});
       },
       [](const Value& v, const api::Response& r) {
         expect_json(r, 200, bj::object{{"status", "error"}, {"detail", "Folder does not exist: " + v.text}});
       }},
      {"resume-scan", false, false,
       [](const std::string& v) {
         return post("/api/library/resume-scan", {{"folder_path", v}});
       },
       [](const Value& v, const api::Response& r) {
         expect_json(r, 200,
                     bj::object{{"status", "error"}, {"detail", "Folder does not exist or is offline: " + v.text}});
       }},
      {"remove-path", false, false,
       [](const std::string& v) {
         return post("/api/library/remove-path", {{"path", v}});
       },
       [](const Value&, const api::Response& r) {
         expect_json(r, 200, bj::object{{"status", "success"}});
       }},
      {"folder-details", false, false,
       [](const std::string& v) { return engine->get("/api/library/folder-details?path=" + api::url_encode(v)); },
       [](const Value& v, const api::Response& r) {
         expect_json(r, 200,
                     bj::object{{"status", "ok"},
                                {"path", v.text},
                                {"folder_info", nullptr},
                                {"sample_count", 0},
                                {"samples", bj::array{}}});
       }},
      {"generate folder_paths", false, false,
       [](const std::string& v) {
         return post("/api/generate", {{"model_name", "none"},
                                       {"base_url", "http://127.0.0.1:9"},
                                       {"output_dir", out.string()},
                                       {"folder_paths", bj::array{bj::string(v)}}});
       },
       [](const Value&, const api::Response& r) {
         expect_json(r, 200, bj::object{{"error", kitgen::kEmptyPoolError}});
       }},
      {"generate output_dir", false, true,
       [](const std::string& v) {
         return post("/api/generate", {{"model_name", "none"},
                                       {"base_url", "http://127.0.0.1:9"},
                                       {"output_dir", v},
                                       {"folder_paths", bj::array{bj::string(tones.string())}}});
       },
       [](const Value& v, const api::Response& r) {
         expect_json(r, 200, bj::object{{"error", "Failed to export kit: " + os_missing(v)}});
       }},
      {"generate pre_scanned_samples", true, true,
       [](const std::string& v) {
         return post("/api/generate", {{"model_name", "none"},
                                       {"base_url", "http://127.0.0.1:9"},
                                       {"output_dir", out.string()},
                                       {"pre_scanned_samples", bj::array{sample(v, "Kick")}}});
       },
       [](const Value&, const api::Response& r) {
         expect_json(r, 200, bj::object{{"error", kitgen::kEmptyPoolError}});
       }},
      {"swap-pad folder_paths", false, false,
       [](const std::string& v) {
         return post("/api/swap-pad",
                     {{"current_samples", pads(kick)}, {"pad_index", 0}, {"folder_paths", bj::array{bj::string(v)}}});
       },
       [](const Value&, const api::Response& r) {
         expect_json(r, 200, bj::object{{"error", kitgen::kNoPadCandidateError}});
       }},
      {"swap-pad output_dir", false, true,
       [](const std::string& v) {
         return post("/api/swap-pad", {{"current_samples", pads(kick)},
                                       {"pad_index", 0},
                                       {"pre_scanned_samples", bj::array{sample(tones / "hat.wav", "Kick")}},
                                       {"kit_name", kit_name},
                                       {"output_dir", v}});
       },
       [](const Value& v, const api::Response& r) {
         expect_json(r, 200, bj::object{{"error", "Failed to export kit: " + os_missing(v)}});
       }},
      {"swap-quadrant folder_paths", false, false,
       [](const std::string& v) {
         return swap_quadrant({{"folder_paths", bj::array{bj::string(v)}}});
       },
       [missing](const Value&, const api::Response& r) {
         // The same reply as for a folder that is not there.
         const auto want = swap_quadrant({{"folder_paths", bj::array{bj::string(missing)}}});
         expect_json(r, want.status, want.json());
       }},
      {"swap-quadrant output_dir", false, true,
       [](const std::string& v) {
         return swap_quadrant({{"pre_scanned_samples", bj::array{sample(tones / "hat.wav", "Kick")}},
                               {"kit_name", kit_name},
                               {"output_dir", v}});
       },
       [](const Value& v, const api::Response& r) {
         expect_json(r, 200, bj::object{{"error", "Failed to export kit: " + os_missing(v)}});
       }},
      {"sync-kit sound", true, false,
       [](const std::string& v) {
         return post("/api/sync-kit", {{"kit_name", kit_name},
                                       {"output_dir", scratch.string()},
                                       {"is_mpce", false},
                                       {"selected_samples", pads(v)}});
       },
       [](const Value& v, const api::Response& r) {
         EXPECT_EQ(r.status, 200);
         auto o = r.json().as_object();
         EXPECT_EQ(o["status"], "error") << r.body;
         const std::string m = text_of(o["message"]);
         EXPECT_TRUE(m.starts_with("Failed to sync kit: ")) << m;
         if (v.names_no_file) {
           EXPECT_EQ(m, "Failed to sync kit: " + os_text(ENOENT));
         }
       }},
      {"sync-kit output_dir", false, true,
       [](const std::string& v) {
         return post("/api/sync-kit",
                     {{"kit_name", kit_name}, {"output_dir", v}, {"is_mpce", false}, {"selected_samples", pads(kick)}});
       },
       [](const Value&, const api::Response& r) {
         expect_json(r, 200, bj::object{{"status", "error"}, {"message", "Failed to sync kit: " + os_text(ENOENT)}});
       }},
      {"download-kit", false, false,
       [](const std::string& v) { return engine->get("/api/download-kit?kit_dir=" + api::url_encode(v)); },
       [](const Value& v, const api::Response& r) {
         expect_json(r, 404, bj::object{{"status", "error"}, {"message", "Kit directory not found: " + v.text}});
       }},
      {"enhancer analyze", true, false,
       [](const std::string& v) {
         return post("/api/enhancer/analyze", {{"filepath", v}});
       },
       [](const Value&, const api::Response& r) { expect_error_message(r, "Audio file does not exist"); }},
      {"enhancer process", true, false,
       [](const std::string& v) {
         return post("/api/enhancer/process", {{"filepath", v}});
       },
       [](const Value&, const api::Response& r) { expect_error_message(r, "Source audio file does not exist"); }},
      {"enhancer process output_path", true, true,
       [](const std::string& v) {
         return post("/api/enhancer/process", {{"filepath", kick.string()}, {"output_path", v}});
       },
       [](const Value&, const api::Response& r) { expect_error_message(r, os_text(ENOENT)); }},
      {"enhancer round robin", true, false,
       [](const std::string& v) {
         return post("/api/enhancer/generate-round-robin", {{"filepath", v}});
       },
       [](const Value&, const api::Response& r) { expect_error_message(r, "Source file not found"); }},
      {"waveform-data", true, false,
       [](const std::string& v) {
         return post("/api/audio/waveform-data", {{"filepath", v}});
       },
       [](const Value&, const api::Response& r) { expect_error_message(r, "Audio file not found"); }},
      {"kit-formats export", true, false,
       [](const std::string& v) {
         return post("/api/kit-formats/export", {{"format_id", "mpc"},
                                                 {"kit_name", kit_name},
                                                 {"output_dir", out.string()},
                                                 {"sample_paths", bj::array{bj::string(v)}}});
       },
       [](const Value& v, const api::Response& r) { expect_error_message(r, os_missing(v)); }},
      {"kit-formats export output_dir", false, true,
       [](const std::string& v) {
         return post("/api/kit-formats/export", {{"format_id", "mpc"},
                                                 {"kit_name", kit_name},
                                                 {"output_dir", v},
                                                 {"sample_paths", bj::array{bj::string(kick.string())}}});
       },
       [](const Value&, const api::Response& r) { expect_error_message(r, os_text(ENOENT)); }},
      {"kit-formats import", false, false,
       [](const std::string& v) {
         return post("/api/kit-formats/import", {{"source_dir", v}});
       },
       [](const Value& v, const api::Response& r) { expect_error_message(r, os_missing(v)); }},
      // A dialog's answer that names no file is no choice; one that names a
      // file that cannot be reached is a choice like any other.
      {"pick-folder", false, false, [](const std::string& v) { return pick("/api/pick-folder", v); },
       [](const Value& v, const api::Response& r) {
         if (v.names_no_file)
           expect_json(r, 200, bj::object{{"status", "cancelled"}});
         else
           expect_json(r, 200, bj::object{{"status", "success"}, {"folder_path", v.text}});
       }},
      {"pick-file", true, false, [](const std::string& v) { return pick("/api/pick-file", v); },
       [](const Value& v, const api::Response& r) {
         EXPECT_EQ(r.status, 200);
         auto o = r.json().as_object();
         if (v.names_no_file) {
           EXPECT_EQ(o, (bj::object{{"status", "cancelled"}}));
         } else {
           EXPECT_EQ(o["status"], "success");
           EXPECT_EQ(o["file_path"], bj::value(v.text));
           EXPECT_EQ(o["sample"].at("filepath"), bj::value(v.text));
         }
       }},
      {"pick-multiple-files", true, false, [](const std::string& v) { return pick("/api/pick-multiple-files", v); },
       [](const Value& v, const api::Response& r) {
         EXPECT_EQ(r.status, 200);
         auto o = r.json().as_object();
         if (v.names_no_file) {
           EXPECT_EQ(o, (bj::object{{"status", "cancelled"}, {"file_paths", bj::array{}}, {"samples", bj::array{}}}));
         } else {
           EXPECT_EQ(o["status"], "success");
           EXPECT_EQ(o["file_paths"], (bj::array{bj::string(v.text)}));
         }
       }},
  };

  double slowest = 0;
  std::string slowest_case;
  for (const auto& route : routes)
    for (const auto& v : values(route.file)) {
      if (route.nul_only && !v.names_no_file) continue;
      SCOPED_TRACE(route.name + " with " + v.label);
      const auto t0 = std::chrono::steady_clock::now();
      const auto r = route.call(v.text);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms > slowest) {
        slowest = ms;
        slowest_case = route.name + " with " + v.label;
      }
      route.expect(v, r);
    }
  std::printf("[boundaries] slowest reply: %.1f ms (%s)\n", slowest, slowest_case.c_str());

  EXPECT_EQ(rows(), before);
  EXPECT_EQ(entries(tones), tones_before);  // "tones\0junk" names no folder to write into
  EXPECT_TRUE(fs::is_empty(out)) << "nothing exported into the output folder";
  EXPECT_FALSE(fs::exists(engine->root() / "x")) << "a text cut at its NUL would name x in the engine's folder";
  EXPECT_FALSE(fs::exists(fs::path("/") / kit_name)) << "\"/\\0\" cut at its NUL would name the disk's root";
  EXPECT_EQ(engine->get("/api/session/boot-id").status, 200);
  EXPECT_EQ(engine_pid(*engine), pid) << "the engine is the one that started";
}

TEST_F(BoundaryPaths, RescanOfStoredFoldersThatNameNoFolderEndsAndAddsNothing) {
  // Rows that an engine before these checks could have stored.
  const auto hex = [](const std::string& s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) {
      std::snprintf(b, sizeof b, "%02X", c);
      h += b;
    }
    return h;
  };
  std::string insert;
  for (const auto& v : values(false))
    insert += "INSERT INTO scan_paths(path) VALUES (CAST(X'" + hex(v.text) + "' AS TEXT));";
  ASSERT_EQ(run({"sqlite3", db().string(), insert}).code, 0);
  const std::string before = rows();

  const auto r = engine->post_json("/api/library/rescan", "");
  expect_json(r, 200, bj::object{{"status", "success"}, {"total_found", 0}, {"pruned", 0}, {"unreadable", bj::array{}}});
  EXPECT_EQ(rows(), before);
  // Each stored row was rewritten in place as an empty, complete folder.
  const auto stored =
      run({"sqlite3", db().string(), "SELECT count(*) FROM scan_paths WHERE status = 'complete' AND total_files = 0;"});
  EXPECT_EQ(stored.out, std::to_string(values(false).size()) + "\n");
  ASSERT_EQ(run({"sqlite3", db().string(), "DELETE FROM scan_paths;"}).code, 0);
}

TEST_F(BoundaryPaths, CommandLineTakesATextWithANulForAMissingPath) {
  struct Case {
    std::string sw, input;
  };
  const Case cases[] = {
      {"--kit-format-import", R"({"source_dir":")" + tones.string() + R"(\u0000junk"})"},
      {"--kit-format-export", R"({"format_id":"mpc","kit_name":"K","output_dir":")" + out.string() +
                                  R"(","sample_paths":[")" + kick.string() + R"(\u0000.wav"]})"},
      {"--kit-format-export",
       R"({"format_id":"mpc","kit_name":"K","output_dir":"/\u0000","sample_paths":[")" + kick.string() + R"("]})"},
  };
  // The application and the headless engine run the same command line.
  for (const char* program : {TESS_PROGRAM, TESS_ENGINE_PROGRAM})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(program) + " " + c.input);
      const auto r = run({program, c.sw}, c.input);
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, R"({"status":"error","message":")" + os_text(ENOENT) + "\"}\n");
    }
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(fs::exists("/K - mpc"));
}

// Any other argument is refused by the headless engine, which then exits
// instead of serving on the usual port.
TEST_F(BoundaryPaths, TheHeadlessEngineRefusesAnArgumentItDoesNotKnow) {
  for (const std::string& arg : std::vector<std::string>{"--kit-format-exprot", "serve", std::string(5000, 'a')}) {
    const auto r = testtool::run({TESS_ENGINE_PROGRAM, arg}, {.input = "", .with_stderr = true});
    EXPECT_EQ(r.code, 2) << arg.substr(0, 40);
    EXPECT_NE(r.out.find("tessaloop-engine takes no argument but --kit-format-export or --kit-format-import"),
              std::string::npos)
        << r.out.substr(0, 300);
    EXPECT_LT(r.out.size(), 600u);
  }
}

// A FIFO, a socket and a device named like sounds are missing files to the
// routes that read a sound, which answer at once instead of waiting for a
// writer that never comes.
TEST_F(BoundaryPaths, SpecialFilesNamedLikeSoundsAreNotFound) {
  const fs::path fifo = engine->root() / "pipe.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path dev = engine->root() / "zero.wav";
  fs::create_symlink("/dev/zero", dev);
  for (const fs::path& p : {fifo, dev}) {
    SCOPED_TRACE(p.string());
    expect_json(post("/api/analyze-detail", {{"filepath", p.string()}}), 404, bj::object{{"error", "File not found"}});
    expect_error_message(post("/api/enhancer/analyze", {{"filepath", p.string()}}), "Audio file does not exist");
    expect_error_message(post("/api/audio/waveform-data", {{"filepath", p.string()}}), "Audio file not found");
    expect_error_message(post("/api/enhancer/process", {{"filepath", p.string()}}), "Source audio file does not exist");
    const auto play = engine->get("/api/play?filepath=" + api::url_encode(p.string()));
    EXPECT_EQ(play.status, 404);
    EXPECT_EQ(play.body, "File not found");
  }
  // A folder passes the file check of the analysis, and then no decoder
  // reads it.
  const auto folder = post("/api/analyze-detail", {{"filepath", tones.string()}});
  expect_json(folder, 422,
              bj::object{{"status", "error"}, {"detail", "Could not decode " + tones.filename().string() + "."}});
}

// The playback route follows its own list: the name before a trailing "/"
// decides the extension, and a folder is no file.
TEST_F(BoundaryPaths, PlayTakesAFolderWithASoundNameForNoFile) {
  fs::create_directories(engine->root() / "kicks.wav");
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {(engine->root() / "kicks.wav").string(), 404, "File not found"},
      {(engine->root() / "kicks.wav").string() + "/", 404, "File not found"},
      {(engine->root() / "kicks.wav").string() + "//", 404, "File not found"},
      {kick.string() + "/", 404, "File not found"},
      {tones.string() + "/", 403, "Only audio and image files can be played"},
      {"/", 403, "Only audio and image files can be played"},
      {"/etc/passwd\0.wav"s, 404, "File not found"},
  };
  for (const auto& c : cases) {
    const auto r = engine->get("/api/play?filepath=" + api::url_encode(c.path));
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
  }
  const auto ok = engine->get("/api/play?filepath=" + api::url_encode(kick.string()));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.header("content-type"), "audio/wav");
  EXPECT_EQ(ok.body.size(), fs::file_size(kick));
}

}  // namespace
