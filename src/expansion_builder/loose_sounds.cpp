// Loose sounds in a built kit. The commonest kit is a folder of sounds with no
// program at all, and many kits keep the sounds a program names right beside
// it. The MPC plays a program's samples from the program's sample folder, so
// such sounds move there, and a kit without any program gets one that plays
// them; nothing the kit holds is dropped. This runs on the build's own copy
// of the kit, never on the producer's folder.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"
#include "mpc_exporter/mpc_exporter.h"
#include "text/text.h"

namespace expansion_builder {

namespace detail {

namespace {

constexpr std::string_view kSampleFolderSuffix = "_[TrackData]";
// The most pads a generated program gives one sound each; the rest of a
// large folder of sounds stays in the sample folder beside them.
constexpr std::size_t kMaxGeneratedPads = 128;

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

struct TopFiles {
  std::vector<fs::path> sounds;    // audio files, by name
  std::vector<fs::path> programs;  // track-data files, by name
};

TopFiles top_files(const fs::path& folder) {
  TopFiles out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!fs::is_regular_file(own_status(*it, sec)) || sec) continue;
    const std::string name = it->path().filename().native();
    if (is_junk_name(lossy_utf8(name))) continue;
    const auto ext = lower_extension(it->path());
    if (!ext) continue;
    if (is_sample_extension(*ext))
      out.sounds.push_back(it->path());
    else if (*ext == "xtd")
      out.programs.push_back(it->path());
  }
  std::sort(out.sounds.begin(), out.sounds.end());
  std::sort(out.programs.begin(), out.programs.end());
  return out;
}

// The references of a program that are bare file names already (a sound
// expected beside it or in its sample folder).
std::set<std::string> bare_references(const fs::path& program) {
  std::set<std::string> out;
  for_each_sample_reference_in(program, [&](std::string_view ref) {
    const std::string_view trimmed = text::trim(ref);
    if (!trimmed.empty() && trimmed.find_first_of("/\\") == std::string_view::npos) out.emplace(trimmed);
  });
  return out;
}

std::expected<void, std::string> into_folder(const fs::path& sound, const fs::path& folder, bool move) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", path_text(folder), ec.message()));
  const fs::path target = folder / sound.filename();
  if (move)
    fs::rename(sound, target, ec);
  else
    fs::copy_file(sound, target, fs::copy_options::none, ec);
  if (ec)
    return std::unexpected(fmt::format("cannot {} {} into {}: {}", move ? "move" : "copy",
                                       path_text(sound.filename()), path_text(folder), ec.message()));
  return {};
}

// A free name for a sound in the sample folder: its own, else "name 2.wav"...
fs::path free_sound_name(const fs::path& folder, const fs::path& sound) {
  const std::string name = sound.filename().native();
  const std::string free = free_name(folder, name);
  if (free != name)
    note_build_line(fmt::format("{} holds another sound named {}, so {} is there as {}", path_text(folder.filename()),
                                escaped_name(name), path_text(sound.lexically_relative(folder.parent_path())),
                                escaped_name(free)));
  return folder / free;
}

// A program of the kit's own name with one pad for each sound (up to the
// program's 128 pads), the sounds moved into its sample folder.
std::expected<void, std::string> program_for_sounds(const fs::path& kit_folder, const std::vector<fs::path>& sounds,
                                                    std::string_view program_name,
                                                    std::vector<records::LeftOutItem>& left_out) {
  const fs::path folder = kit_folder / (std::string(program_name) + std::string(kSampleFolderSuffix));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", path_text(folder.filename()), ec.message()));
  std::vector<mpc_exporter::TrackDataPad> pads;
  for (const auto& sound : sounds) {
    const fs::path target = sound.parent_path() == folder ? sound : free_sound_name(folder, sound);
    if (target != sound) {
      fs::rename(sound, target, ec);
      if (ec)
        return std::unexpected(fmt::format("cannot move {} into {}: {}", path_text(sound.filename()),
                                           path_text(folder.filename()), ec.message()));
    }
    if (pads.size() == kMaxGeneratedPads) {
      left_out.push_back({path_text(target.lexically_relative(kit_folder)),
                          fmt::format("on no pad: a program holds at most {} pads", kMaxGeneratedPads)});
      continue;
    }
    const std::string stem = lossy_utf8(raw_stem(target.filename().native()));
    SoundCategory c = sound_category(stem, target);
    pads.push_back({stem, path_text(target.filename()), std::move(c.label), c.family});
  }
  if (pads.empty()) return {};
  const fs::path program = kit_folder / (std::string(program_name) + ".xtd");
  const fs::path tmp = temporary_sibling(kit_folder, program_name);
  auto written = mpc_exporter::write_track_data_one_per_pad(program_name, pads, tmp);
  if (written) fs::rename(tmp, program, ec);
  if (!written || ec) {
    fs::remove(tmp, ec);
    return std::unexpected(
        fmt::format("cannot write the program {}: {}", path_text(program.filename()),
                    written ? std::string("rename failed") : written.error()));
  }
  return {};
}

}  // namespace

void fit_program_names(const fs::path& kit_folder) {
  std::vector<fs::path> long_ones;
  std::error_code ec;
  for (fs::directory_iterator it(kit_folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (!fs::is_regular_file(own_status(*it, sec)) || sec) continue;
    const auto ext = lower_extension(it->path());
    if (ext && is_program_extension(*ext) && raw_stem(it->path().filename().native()).size() > kMaxProgramStem)
      long_ones.push_back(it->path());
  }
  std::sort(long_ones.begin(), long_ones.end());
  for (const auto& program : long_ones) {
    const std::string name = program.filename().native();
    const std::string stem(raw_stem(name));
    const std::string ext(raw_extension(name).value_or(""));
    std::string shorter;
    for (unsigned n = 1; n < 1000; ++n) {
      const std::string tail = n == 1 ? std::string() : fmt::format(" {}", n);
      const std::string candidate = fit_name(stem, kMaxProgramStem - tail.size()) + tail;
      if (!exists_no_follow(kit_folder / (candidate + "." + ext)) &&
          !exists_no_follow(kit_folder / (candidate + std::string(kSampleFolderSuffix)))) {
        shorter = candidate;
        break;
      }
    }
    if (shorter.empty()) continue;
    fs::rename(program, kit_folder / (shorter + "." + ext), ec);
    if (ec) continue;
    program_renamed(program, kit_folder / (shorter + "." + ext));
    const fs::path samples = kit_folder / (stem + std::string(kSampleFolderSuffix));
    if (stem.size() + kSampleFolderSuffix.size() <= 255 && exists_no_follow(samples))
      fs::rename(samples, kit_folder / (shorter + std::string(kSampleFolderSuffix)), ec);
    note_build_line(fmt::format("the program name {} is too long for its sample folder on the MPC; the program is "
                                "{}.{}",
                                escaped_name(name), escaped_name(shorter), escaped_name(ext)));
  }
}

std::expected<void, std::string> place_loose_sounds(const fs::path& kit_folder, std::string_view program_name,
                                                    std::vector<records::LeftOutItem>& left_out) {
  if (count_kit_files(kit_folder).programs == 0) {
    // Kits keep their sounds in folders such as Kicks/ and Snares/ as often
    // as at the top.
    std::vector<fs::path> sounds;
    for (const auto& rel : kit_sounds(kit_folder)) sounds.push_back(kit_folder / rel);
    return program_for_sounds(kit_folder, sounds, program_name, left_out);
  }
  const TopFiles top = top_files(kit_folder);
  if (top.sounds.empty()) return {};

  std::vector<std::pair<fs::path, std::set<std::string>>> programs;
  for (const auto& p : top.programs) {
    const auto stem = utf8_stem(p);
    if (!stem) continue;
    programs.emplace_back(kit_folder / (*stem + std::string(kSampleFolderSuffix)), bare_references(p));
  }
  for (const auto& sound : top.sounds) {
    const std::string name = sound.filename().native();
    std::vector<fs::path> wanting;
    for (const auto& [folder, refs] : programs)
      if (refs.contains(name) && !exists_no_follow(folder / name)) wanting.push_back(folder);
    // Each program but the last gets a copy; the last takes the sound itself.
    for (std::size_t i = 0; i < wanting.size(); ++i)
      if (auto r = into_folder(sound, wanting[i], i + 1 == wanting.size()); !r) return r;
  }
  return {};
}

}  // namespace detail

}  // namespace expansion_builder
