// The library the quick builder's API tests scan: sounds sox makes in every
// encoding the pad writer meets, named so the classifier sorts them into each
// drum role a kit asks for.
#pragma once

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "api/harness.h"
#include "api/tool_run.h"

namespace quicklib {

// sox encodes every sound: 8, 16 and 24-bit integer, 32-bit float, mono and
// stereo, at 44.1 and 48 kHz (rates the pad writer copies unchanged, so a pad
// file is the polished file itself).
struct Sound {
  std::string name;
  std::vector<std::string> format;  // sox output options
  std::vector<std::string> synth;   // sox synth effect arguments
};

inline std::vector<Sound> library_sounds() {
  const std::vector<std::string> b8{"-b", "8", "-e", "unsigned-integer"}, b16{"-b", "16"}, b24{"-b", "24"},
      f32{"-b", "32", "-e", "floating-point"};
  std::vector<Sound> v;
  auto add = [&](std::string name, std::vector<std::string> fmt, std::vector<std::string> synth, bool stereo = false,
                 const char* rate = "44100") {
    fmt.insert(fmt.end(), {"-r", rate, "-c", stereo ? "2" : "1"});
    v.push_back({std::move(name), std::move(fmt), std::move(synth)});
  };
  const std::vector<std::string> thump{"0.4", "sine", "60"}, noise{"0.25", "whitenoise"}, tone{"0.6", "sine", "220"};
  add("kick_8bit.wav", b8, thump);
  add("kick_24bit.wav", b24, thump, false, "48000");
  add("kick_stereo.wav", b16, thump, true);
  add("snare_16.wav", b16, noise);
  add("snare_float.wav", f32, noise, true);
  add("clap_24.wav", b24, noise);
  add("clap_16.wav", b16, noise, true, "48000");
  add("sub_808_float.wav", f32, {"0.9", "sine", "45"});
  add("sub_808_16.wav", b16, {"0.9", "sine", "41"});
  for (int i = 0; i < 3; ++i) add("hihat_" + std::to_string(i) + ".wav", i == 1 ? b24 : b16, {"0.15", "whitenoise"});
  for (const char* p : {"shaker", "conga", "tom", "bongo", "rim", "clave"})
    add(std::string(p) + "_perc.wav", b16, {"0.3", "pinknoise"}, std::string(p) == "conga");
  add("crash_1.wav", b24, {"1.0", "whitenoise"}, true);
  add("ride_1.wav", b16, {"1.0", "whitenoise"});
  add("vox_chant_C.wav", b16, {"0.6", "sine", "261.6"});
  add("vox_hey_A.wav", f32, tone);
  add("riser_fx.wav", b16, {"0.8", "sine", "300-900"});
  add("synth_fx_stab.wav", b24, {"0.5", "square", "330"}, true);
  return v;
}

inline void make_sound(const std::filesystem::path& path, const Sound& s) {
  std::vector<std::string> args{"sox", "-n"};
  args.insert(args.end(), s.format.begin(), s.format.end());
  args.push_back(path.string());
  args.push_back("synth");
  args.insert(args.end(), s.synth.begin(), s.synth.end());
  args.insert(args.end(), {"fade", "0", "0", "0.02"});
  const auto r = testtool::run(args);
  ASSERT_EQ(r.code, 0) << r.out;
}

// Makes the library's sounds in `folder` and has the engine scan it.
inline void add_library(const api::Engine& engine, const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& s : library_sounds()) make_sound(folder / s.name, s);
  const auto r = engine.post_json("/api/library/add-path",
                                  boost::json::serialize(boost::json::object{{"folder_path", folder.string()}}));
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.json().at("files_found").as_int64(), static_cast<std::int64_t>(library_sounds().size())) << r.body;
}

}  // namespace quicklib
