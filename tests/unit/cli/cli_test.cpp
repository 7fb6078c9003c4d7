/*
 * Runs the real program as a child process and checks what a caller can observe: its output line,
 * its standard error, its exit status or signal, and the files it leaves. A test builds its sounds
 * with wav(), writes a JSON request and hands both to run(), which forks, redirects the
 * descriptors, executes the program and waits for it. The captured files are then read into an
 * Outcome. Everything lives under dir_, a new folder for each test, and the capture files there
 * are reused by each run, so their contents are copied out before run() returns.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "json/writer.h"
#include "kit_formats/kit_formats.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
  std::string out, err;
  int status = -1;  // -1 when the program did not exit by itself
  // Stays 0 unless a signal ended the program. A death by SIGPIPE would give -1 above and 13 here,
  // an ordinary exit with 1 gives 1 and 0.
  int signal = 0;
};

// Where the program's standard output goes.
enum class Stdout { File, Closed, PipeWithoutReader };

struct Conditions {
  // Applies to the whole process, program code and libraries included, so a useful value is the
  // size at start plus some headroom.
  std::optional<rlim_t> address_space = std::nullopt;  // bytes
  Stdout out = Stdout::File;
};

// Returns the bytes unchanged. A file that is empty or cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random numbers keep test processes that run side by side out of each other's folders.
    dir_ = fs::temp_directory_path() / ("cli-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the program with `args`; standard input is `input` (or closed when
  // nothing is given), standard output and error are captured in files.
  Outcome run(const std::vector<std::string>& args, const std::optional<std::string>& input,
              const Conditions& when = {}) {
    const fs::path in = dir_ / "stdin", out = dir_ / "stdout", err = dir_ / "stderr";
    if (input) std::ofstream(in, std::ios::binary) << *input;
    // Emptied before each run because the child opens this file only for Stdout::File. In the
    // other modes slurp() would otherwise return the output of an earlier run.
    std::ofstream(out, std::ios::trunc);
    // Stays at -1 unless a pipe is made, which tells the parent below whether there is an end to
    // close.
    int deaf[2] = {-1, -1};
    if (when.out == Stdout::PipeWithoutReader) {
      EXPECT_EQ(::pipe(deaf), 0);
      ::close(deaf[0]);  // the reader is gone before the program starts
    }
    const pid_t pid = fork();
    if (pid == 0) {
      // The default action, whatever the test runner chose for itself.
      ::signal(SIGPIPE, SIG_DFL);
      if (when.address_space) {
        // The limit survives execv, so it already holds while the program is being loaded. Setting
        // the hard limit too keeps an unprivileged program from raising it again.
        const rlimit lim{*when.address_space, *when.address_space};
        ::setrlimit(RLIMIT_AS, &lim);
      }
      if (input) {
        const int fd = ::open(in.c_str(), O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
      } else {
        ::close(0);
      }
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(e, 2);
      if (when.out == Stdout::File) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(o, 1);
      } else if (when.out == Stdout::Closed) {
        ::close(1);
      } else {
        ::dup2(deaf[1], 1);
      }
      ::setenv("USERPROFILE", dir_.c_str(), 1);
      // execv takes pointers to non-const char but does not write through them, hence the casts.
      // The list must end with a null pointer.
      std::vector<char*> argv{const_cast<char*>(TESS_PROGRAM)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(TESS_PROGRAM, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffers copied from the
      // test runner, and 127 then shows up as the status.
      _exit(127);
    }
    if (deaf[1] >= 0) ::close(deaf[1]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    Outcome r;
    // The files are read only after waitpid, when the program has ended and its output is
    // complete.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  // Writes a 16-bit PCM file with the same sine on each channel and returns its path. For 48000
  // Hz, 2 channels and 0.5 seconds that is 24000 frames and 96000 bytes of data.
  std::string wav(const std::string& name, std::uint32_t rate, std::uint16_t channels, double seconds) {
    const std::size_t frames = static_cast<std::size_t>(seconds * rate);
    std::string b = "RIFF";
    // WAV numbers are little-endian: 48000 is 0xBB80 and is written as 80 BB 00 00.
    const auto p32 = [&](std::uint32_t v) {
      for (int s = 0; s < 32; s += 8) b.push_back(static_cast<char>(v >> s));
    };
    const auto p16 = [&](std::uint16_t v) {
      b.push_back(static_cast<char>(v));
      b.push_back(static_cast<char>(v >> 8));
    };
    const std::uint32_t data = static_cast<std::uint32_t>(frames * channels * 2);
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk and
    // 8 for the data chunk's header make 36, to which the samples are added.
    p32(36 + data);
    b += "WAVEfmt ";
    p32(16);
    p16(1);
    p16(channels);
    p32(rate);
    p32(rate * channels * 2);
    p16(channels * 2);
    p16(16);
    b += "data";
    p32(data);
    // The peak of 8000 is well inside the 16-bit range. Going through int16_t first keeps the bit
    // pattern of negative values, so -1 becomes FF FF.
    for (std::size_t n = 0; n < frames; ++n)
      for (int c = 0; c < channels; ++c)
        p16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(n * 0.05))));
    const fs::path p = dir_ / "src" / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << b;
    return p.string();
  }

  // The program's address space when it has started and waits for its
  // request: what any limit is measured from.
  static rlim_t address_space_at_start() {
    // The pipe is held open without a byte in it, so the program blocks in its first read. The
    // child has to close its copy of the write end, or it would never see the end of input and the
    // final waitpid would hang.
    int in[2];
    if (::pipe(in) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
      // Whatever the program prints about its empty request is kept out of the test's own output.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(TESS_PROGRAM, TESS_PROGRAM, "--kit-format-import", static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(in[0]);
    // Blocked in read(0, ...): system call 0 on descriptor 0.
    const std::string proc = "/proc/" + std::to_string(pid);
    rlim_t size = 0;
    // Polls for about ten seconds at most. If the program is never seen waiting, the result stays
    // 0, which the caller has to check.
    for (int i = 0; i < 10'000 && size == 0; ++i) {
      std::string call;
      std::getline(std::ifstream(proc + "/syscall"), call);
      if (call.starts_with("0 0x0 ")) {
        std::ifstream status(proc + "/status");
        // VmSize is given in kB, so "VmSize: 5000 kB" becomes 5,120,000 bytes.
        for (std::string line; std::getline(status, line);)
          if (line.starts_with("VmSize:")) size = std::stoull(line.substr(7)) * 1024;
      } else {
        ::usleep(1000);
      }
    }
    ::close(in[1]);
    ::waitpid(pid, nullptr, 0);
    return size;
  }

  // A directory that does not exist gives an empty list, the same as one without leftovers.
  static std::vector<std::string> stage_folders(const fs::path& dir) {
    std::vector<std::string> found;
    if (fs::exists(dir))
      for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with(".kit-stage-")) found.push_back(e.path().filename().string());
    return found;
  }

  // The string as a JSON literal, quotes included, ready to be joined into a request or an
  // expected line.
  static std::string q(std::string_view s) {
    std::string out;
    json::append_string(out, s);
    return out;
  }

  fs::path dir_;
};

// The whole expected output, line end included. Comparing it for equality also proves that nothing
// else was printed.
std::string error_line(std::string_view message) {
  std::string out = "{\"status\":\"error\",\"message\":";
  json::append_string(out, message);
  return out + "}\n";
}

}  // namespace

TEST_F(Cli, EmptyOrMissingInputIsAnErrorLineOnStandardOutputOnly) {
  // An empty file and no input at all must give the same line; column 0 says that not one byte was
  // read.
  for (const auto& input : {std::optional<std::string>(""), std::optional<std::string>()}) {
    const auto r = run({"--kit-format-export"}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, error_line("EOF while parsing a value at line 1 column 0"));
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Cli, ExportWritesAPackageAndPrintsOneLine) {
  const auto a = wav("Kick.wav", 48000, 2, 0.5), b = wav("Snare.wav", 96000, 1, 0.25);
  const std::string out_dir = (dir_ / "out").string();
  // The unknown member "extra" with its nested array must be skipped, not refused.
  const std::string req = "{\"format_id\":\"op1\",\"kit_name\":\"Night Kit\",\"output_dir\":" + q(out_dir) +
                          ",\"sample_paths\":[" + q(a) + "," + q(b) + "],\"extra\":{\"ignored\":[1,2]}}";
  const auto r = run({"--kit-format-export"}, req);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  // The folder name is the kit name and the format id joined by " - ".
  const fs::path kit = dir_ / "out" / "Night Kit - op1";
  const auto op1 = *kit_formats::find_format("op1");
  EXPECT_EQ(r.out, "{\"status\":\"success\",\"output_folder\":" + q(kit.string()) +
                       ",\"format_id\":\"op1\",\"delivery\":\"AIFF sample-import package\",\"native_preset\":false,"
                       "\"sample_count\":2,\"instructions\":" +
                       q(op1.instructions) + ",\"files\":[\"IMPORT.txt\",\"Samples/\",\"kit.json\",\"pad-map.csv\"]}\n");
  // The sources are 48000 Hz stereo and 96000 Hz mono, so both the mixing to one channel and the
  // change of rate are exercised.
  for (const char* f : {"001_Kick.aif", "002_Snare.aif"}) {
    const auto snd = kit_formats::decode_aiff(kit / "Samples" / f);
    ASSERT_TRUE(snd.has_value()) << snd.error();
    EXPECT_EQ(snd->channels, 1);
    EXPECT_EQ(snd->sample_rate, 44100u);
  }
  // A second opinion from a reader outside this program, taken only where soxi is installed. Half
  // a second at 44100 Hz is 22050 samples.
  if (std::system("command -v soxi >/dev/null 2>&1") == 0) {
    const std::string cmd = "soxi '" + (kit / "Samples" / "001_Kick.aif").string() + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::string info;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) info += buf;
    pclose(p);
    EXPECT_NE(info.find("Channels       : 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;
    EXPECT_NE(info.find("Duration       : 00:00:00.50 = 22050 samples"), std::string::npos) << info;
  }
  // Again: the next free name; and the import of it reads the same sounds back.
  const auto again = run({"--kit-format-export"}, req);
  ASSERT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("Night Kit - op1 - "), std::string::npos);
  // kit is still the first package, which the second export left in place. Arguments after the
  // switch are ignored.
  const auto im = run({"--kit-format-import", "--ignored", "args"}, "{\"source_dir\":" + q(kit.string()) + "}");
  ASSERT_EQ(im.status, 0) << im.out;
  EXPECT_EQ(im.out, "{\"status\":\"success\",\"kit_name\":\"Night Kit\",\"format_id\":\"op1\",\"sample_paths\":[" +
                        q((kit / "Samples" / "001_Kick.aif").string()) + "," +
                        q((kit / "Samples" / "002_Snare.aif").string()) + "]}\n");
}

TEST_F(Cli, RefusedExportLeavesNoStageFolder) {
  // One second over the limit; the low rate keeps the file at about 208 kB.
  const auto a = wav("Long.wav", 8000, 1, 13.0);
  const std::string out_dir = (dir_ / "out").string();
  const auto r = run({"--kit-format-export"}, "{\"format_id\":\"op1\",\"kit_name\":\"K\",\"output_dir\":" + q(out_dir) +
                                                  ",\"sample_paths\":[" + q(a) + "]}");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, error_line(a + " exceeds the 12-second limit for OP-1. Trim it before export; source audio was "
                                  "preserved."));
  // The output folder itself is created and stays. is_empty also sees names that start with a dot,
  // so a forgotten stage folder would fail here.
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(Cli, DecodingFailuresCarryTheReaderText) {
  // The cases go from decoding errors to refusals by the kit code. A request may also be an array
  // with its values in field order, and output_dir may be left out but not be null: the "MPC" case
  // has none and still gets as far as the format check.
  struct Case {
    std::string sw, input, message;
  } cases[] = {
      {"--kit-format-export", "{\"format_id\":\"op1\",\"sample_paths\":[]}", "missing field `kit_name`"},
      {"--kit-format-import", "{\"source_dir\":\"/tmp\"} x", "trailing characters"},
      {"--kit-format-import", "{\"source_dir\":\"/tmp\",\"source_dir\":\"/\"}", "duplicate field `source_dir`"},
      {"--kit-format-import", "{\"source_dir\":null}", "invalid type: null, expected a string"},
      {"--kit-format-export", "{\"format_id\":\"op1\",\"kit_name\":\"K\",\"output_dir\":null,\"sample_paths\":[]}",
       "invalid type: null, expected a string"},
      {"--kit-format-import", "[\"/nonexistent\"]", "No such file or directory"},
      {"--kit-format-export", "[\"live\",\"K\",\"\",[]]",
       "Select 1\u2013128 sounds. Split larger collections into kits."},
      {"--kit-format-export", "{\"format_id\":\"MPC\",\"kit_name\":\"K\",\"sample_paths\":[\"x\"]}",
       "Unknown kit format."},
      {"--kit-format-import", "{\"source_dir\":\"\xFF\"}", "stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    const auto r = run({c.sw}, c.input);
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');
    // Together with the check above, this allows exactly one line end, the last byte.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    const auto v = boost::json::parse(r.out);
    EXPECT_EQ(v.at("status").as_string(), "error");
    // Only a part is compared, since a message may carry more, such as the position in the input.
    EXPECT_NE(std::string(v.at("message").as_string()).find(c.message), std::string::npos)
        << c.input << " -> " << r.out;
  }
}

TEST_F(Cli, InputIsReadUpToTwoMebibytes) {
  const std::string req = "{\"source_dir\":" + q(dir_.string()) + "}";
  // A whole document padded with white space beyond the limit still decodes.
  auto r = run({"--kit-format-import"}, req + std::string(2'097'152, ' '));
  // This message comes from the search of the folder, so the request was decoded although its
  // padding was cut off.
  EXPECT_EQ(r.out, error_line("No WAV or PCM AIFF samples found in this folder."));
  // A document that runs past the limit is cut there and is incomplete.
  const std::string long_req = "{\"source_dir\":\"" + std::string(2'097'152, 'a') + "\"}";
  r = run({"--kit-format-import"}, long_req);
  EXPECT_EQ(r.status, 1);
  // The column equals the number of bytes read, 2 * 1024 * 1024, which shows where the cut fell.
  EXPECT_NE(r.out.find("EOF while parsing a string at line 1 column 2097152"), std::string::npos)
      << r.out.substr(0, 200);
  // A cut inside a multi-byte character leaves invalid UTF-8.
  r = run({"--kit-format-import"}, "{\"source_dir\":\"" + std::string(2'097'152 - 16, 'a') + "\xC3\xA9\"}");
  // The opening of the request takes 15 bytes and the letters 2,097,136, so C3 is byte 2,097,152,
  // the last one read, and its partner A9 is lost.
  EXPECT_EQ(r.out, error_line("stream did not contain valid UTF-8"));
}

TEST_F(Cli, MessagesWithQuotesAndLineBreaksStayOnOneLine) {
  fs::create_directories(dir_ / "kit");
  // In the file the name is escaped JSON; decoded it holds a real quote, backslash and line break,
  // which the program has to escape again.
  std::ofstream(dir_ / "kit" / "kit.json") << "{\"pads\":[{\"file\":\"a\\\"b\\\\c\\nd.wav\"}]}";
  const auto r = run({"--kit-format-import"}, "{\"source_dir\":" + q((dir_ / "kit").string()) + "}");
  EXPECT_EQ(r.status, 1);
  // Spelled out by hand instead of with error_line(), so the escaping is not checked against the
  // writer that produces it.
  EXPECT_EQ(r.out, "{\"status\":\"error\",\"message\":\"Missing sample: a\\\"b\\\\c\\nd.wav\"}\n");
}

TEST_F(Cli, UnderAnAddressSpaceLimitAnEndlessSourceIsOneErrorLine) {
  const rlim_t base = address_space_at_start();
  ASSERT_GT(base, 0u);
  fs::create_directories(dir_ / "src");
  // /dev/zero never ends and reports no size, so only a limit on the bytes actually read can stop
  // it.
  fs::create_symlink("/dev/zero", dir_ / "src" / "x.aif");
  const std::string req = "{\"format_id\":\"live\",\"kit_name\":\"K\",\"output_dir\":" + q((dir_ / "out").string()) +
                          ",\"sample_paths\":[" + q((dir_ / "src" / "x.aif").string()) + "]}";
  struct Case {
    // Added to the measured size at start, which keeps the cases independent of how large the
    // program and its libraries are.
    rlim_t headroom;
    std::string message;
  } cases[] = {
      // Room for the size limit: reading stops one byte past it.
      {512u << 20, "x.aif: One sound exceeds the 64 MB import limit."},
      // No room for it: the failed allocation is the line, and the stage goes.
      {16u << 20, "Not enough memory to finish this request."},
  };
  for (const auto& c : cases) {
    const auto r = run({"--kit-format-export"}, req, {.address_space = base + c.headroom});
    // An allocation failure that nobody catches would abort the program, and that would show as a
    // signal here.
    EXPECT_EQ(r.signal, 0) << c.message;
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, error_line(c.message));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(stage_folders(dir_ / "out").empty()) << c.message;
  }
}

TEST_F(Cli, AClosedOrDeafStandardOutputStillEndsWithAStatus) {
  const auto a = wav("Kick.wav", 22050, 1, 0.1);
  // Gives each mode its own output folder, so the package checked below cannot be one left by the
  // previous round.
  int n = 0;
  for (const Stdout out : {Stdout::Closed, Stdout::PipeWithoutReader}) {
    const fs::path out_dir = dir_ / ("out" + std::to_string(n++));
    const auto exported = run({"--kit-format-export"},
                              "{\"format_id\":\"live\",\"kit_name\":\"K\",\"output_dir\":" + q(out_dir.string()) +
                                  ",\"sample_paths\":[" + q(a) + "]}",
                              {.out = out});
    // run() resets SIGPIPE to its default, which kills, so a signal of 0 with the readerless pipe
    // means that the program deals with the failed write itself.
    EXPECT_EQ(exported.signal, 0);
    // The status reports the export, which succeeded, and not the line that could not be
    // delivered.
    EXPECT_EQ(exported.status, 0);
    EXPECT_TRUE(fs::exists(out_dir / "K - live" / "kit.json"));
    EXPECT_TRUE(stage_folders(out_dir).empty());
    // A refusal keeps its status of 1 as well. Its message cannot be compared, because nothing is
    // captured in these modes.
    const auto refused = run({"--kit-format-import"}, "{\"source_dir\":\"/no/such/folder\"}", {.out = out});
    EXPECT_EQ(refused.signal, 0);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "");
  }
}
