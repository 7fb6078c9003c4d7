// Writes the files the agent manifest names that the engine itself holds, so
// that an install carries them exactly as the engine uses them:
//   skills/<id>.md  the sections of the drum-direction guidance every kit
//                   prompt carries, one skill per section, with LF line ends
//   formats.json    the kit-format catalogue, as GET /api/kit-formats lists it
//   branding.json   the studio identity, as GET /api/studio-branding serves it
// Usage: tessaloop-agent-files <output folder>
#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "kit_formats/kit_formats.h"
#include "records/encode.h"
#include "kitgen/kitgen.h"
#include "server/frame.h"

namespace fs = std::filesystem;

namespace {

// The guidance's sections in the order it carries them, by the skill each one is.
constexpr std::string_view kSectionSkills[] = {"drum-direction", "sample-curation", "kit-formats", "live-groove"};

bool write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// One text per level-1 heading, CR LF turned into LF, blank lines around trimmed.
std::vector<std::string> sections(const std::string& guidance) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < guidance.size()) {
    auto end = guidance.find('\n', at);
    if (end == std::string::npos) end = guidance.size();
    std::string line = guidance.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with("# ")) out.emplace_back();
    if (out.empty()) continue;
    out.back() += line;
    out.back() += '\n';
  }
  for (auto& s : out)
    while (s.size() >= 2 && s.ends_with("\n\n")) s.pop_back();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tessaloop-agent-files <output folder>\n";
    return 2;
  }
  const fs::path dir = argv[1];
  const auto parts = sections(kitgen::drum_guidance_text());
  if (parts.size() != std::size(kSectionSkills)) {
    std::cerr << "[agent-files] the guidance has " << parts.size() << " sections, not " << std::size(kSectionSkills)
              << "\n";
    return 1;
  }
  bool ok = true;
  for (std::size_t i = 0; i < parts.size(); ++i)
    ok &= write(dir / "skills" / (std::string(kSectionSkills[i]) + ".md"), parts[i]);
  boost::json::object formats;
  formats["formats"] = records::serialize_list(kit_formats::format_catalog());
  ok &= write(dir / "formats.json", boost::json::serialize(formats) + "\n");
  ok &= write(dir / "branding.json", server::handle_studio_branding().body + "\n");
  if (!ok) {
    std::cerr << "[agent-files] cannot write into " << dir << "\n";
    return 1;
  }
  return 0;
}
