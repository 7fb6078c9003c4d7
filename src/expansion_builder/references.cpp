// Where a program's sample reference finds its sound, for both program
// formats: a path into the kit (absolute, relative, from another machine or
// in another letter case) finds the kit's own file, a readable sound outside
// the kit is copied in, and anything else is a missing sample. The relinking
// also keeps what it did that the producer should hear about, per program.
#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"
#include "mpc_exporter/pad_room.h"
#include "platform/paths.h"

#include "text/card_names.h"
#include "text/text.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace expansion_builder::detail {

namespace {

bool is_regular_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

// Whether `inner` is `outer` or lies below it, by their texts.
bool lexically_within(const fs::path& inner, const fs::path& outer) {
  if (outer.empty()) return false;
  auto ai = inner.begin();
  for (auto bi = outer.begin(); bi != outer.end(); ++bi, ++ai) {
    if (bi->empty() && std::next(bi) == outer.end()) break;  // a trailing separator
    if (ai == inner.end() || *ai != *bi) return false;
  }
  return true;
}

struct RelinkState {
  fs::path source, source_canonical, stage;
  std::map<std::string, std::vector<RelinkNote>> notes;  // by program file
  std::set<fs::path> copied_from;
  std::vector<std::string> lines;
  // Sounds renamed for the card: by the path the kit gave them and by that
  // file name (the first in path order), their paths now, relative to the
  // stage.
  std::map<std::string, std::string> aliases, alias_by_name;
};
thread_local RelinkState* t_relink = nullptr;

// The kit's sounds by relative path, by that path in lower case, by file
// name and by file name in lower case (the first in path order for each).
struct KitIndex {
  std::set<std::string> exact;
  std::map<std::string, std::string> lower, by_name, by_lower_name;
  // Every sound of each file name, in path order.
  std::map<std::string, std::vector<std::string>> all_by_name;
  explicit KitIndex(const fs::path& kit) {
    for (const auto& rel : kit_sounds(kit)) {
      const std::string r = rel.native(), name = rel.filename().native();
      exact.insert(r);
      lower.emplace(text::to_lower(r), r);
      by_name.emplace(name, r);
      by_lower_name.emplace(text::to_lower(name), r);
      all_by_name[name].push_back(r);
    }
  }
};

// The path now of a sound of the stage that the kit named `rel`, when the
// card's names renamed it.
std::optional<std::string> alias_of(const fs::path& kit, const std::string& rel, bool by_name) {
  if (!t_relink || kit.lexically_normal() != t_relink->stage) return std::nullopt;
  const auto& map = by_name ? t_relink->alias_by_name : t_relink->aliases;
  const auto it = map.find(rel);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

thread_local std::map<std::string, KitIndex>* t_indexes = nullptr;

// The folders a program's bare names are looked for in first, held open
// while its references are looked up, so that each look names one entry of
// an open folder instead of walking the whole path again. Only folders that
// could be opened are held: one missing now may be made by a copy into it.
struct OpenFolders {
  std::map<std::string, int> fds;
  ~OpenFolders() {
    for (const auto& [path, fd] : fds) ::close(fd);
  }
};
thread_local OpenFolders* t_folders = nullptr;

// Whether `folder / name` (one entry name) is a regular file, the name's
// own entry (a link is a link).
bool regular_entry(const fs::path& folder, const std::string& name) {
  if (t_folders) {
    auto it = t_folders->fds.find(folder.native());
    if (it == t_folders->fds.end()) {
      const int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) it = t_folders->fds.emplace(folder.native(), fd).first;
    }
    if (it != t_folders->fds.end()) {
      struct stat st {};
      return ::fstatat(it->second, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
  }
  return is_regular_no_follow(folder / name);
}

std::string joined(const std::vector<std::string_view>& parts, std::size_t from) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}

}  // namespace

ReferenceLookups::ReferenceLookups() : owner_(!t_indexes) {
  if (!owner_) return;
  t_indexes = new std::map<std::string, KitIndex>();
  t_folders = new OpenFolders();
}
ReferenceLookups::~ReferenceLookups() {
  if (!owner_) return;
  delete t_indexes;
  t_indexes = nullptr;
  delete t_folders;
  t_folders = nullptr;
}

RelinkScope::RelinkScope(const fs::path& source, const fs::path& stage) {
  delete t_relink;
  t_relink = new RelinkState();
  t_relink->source = source.lexically_normal();
  std::error_code ec;
  t_relink->source_canonical = fs::canonical(source, ec);
  t_relink->stage = stage.lexically_normal();
}
RelinkScope::~RelinkScope() {
  delete t_relink;
  t_relink = nullptr;
}

std::vector<RelinkNote> RelinkScope::notes() const {
  std::vector<RelinkNote> out;
  if (!t_relink) return out;
  for (const auto& [file, notes] : t_relink->notes)
    if (is_regular_no_follow(file)) out.insert(out.end(), notes.begin(), notes.end());
  return out;
}

std::set<fs::path> RelinkScope::copied_from() const { return t_relink ? t_relink->copied_from : std::set<fs::path>{}; }
std::vector<std::string> RelinkScope::lines() const { return t_relink ? t_relink->lines : std::vector<std::string>{}; }

void note_card_aliases(std::vector<CardAlias> aliases) {
  if (!t_relink) return;
  std::sort(aliases.begin(), aliases.end(), [](const CardAlias& a, const CardAlias& b) { return a.from < b.from; });
  for (const auto& a : aliases) {
    t_relink->aliases.emplace(a.from.native(), a.to.native());
    t_relink->alias_by_name.emplace(a.from.filename().native(), a.to.native());
  }
}

bool building_a_kit() { return t_relink != nullptr; }

void note_build_line(std::string line) {
  if (t_relink) t_relink->lines.push_back(std::move(line));
}

std::string free_name(const fs::path& folder, std::string_view name) {
  const auto ext = raw_extension(name);
  const std::string stem(raw_stem(name));
  std::string candidate(name);
  for (unsigned n = 2; n < 100000; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / candidate, ec))) return candidate;
    const std::string tail = fmt::format(" {}{}{}", n, ext ? "." : "", ext ? *ext : std::string_view());
    candidate = fit_name(stem, 255 - tail.size()) + tail;
  }
  return candidate;
}

void program_renamed(const fs::path& from, const fs::path& to) {
  if (!t_relink) return;
  auto node = t_relink->notes.extract(from.native());
  if (node.empty()) return;
  for (auto& n : node.mapped()) n.program = to;
  node.key() = to.native();
  t_relink->notes.insert(std::move(node));
}

void note_relinked(const fs::path& program, std::string reference, std::string sample, std::string reason) {
  if (!t_relink) return;
  auto& notes = t_relink->notes[program.native()];
  for (const auto& n : notes)
    if (n.reference == reference) return;
  notes.push_back({program, std::move(reference), std::move(sample), std::move(reason)});
}

bool names_file_outside(std::string_view reference) {
  const std::string_view t = text::trim(reference);
  if (t.empty() || t.front() != '/') return false;
  const auto p = platform::path_from_text(t);
  std::error_code ec;
  return p && fs::is_regular_file(fs::status(*p, ec));
}

fs::path relink_root(const fs::path& program_folder) {
  if (t_relink && lexically_within(program_folder.lexically_normal(), t_relink->stage)) return t_relink->stage;
  return program_folder;
}

SampleMatch find_sample(const fs::path& kit, const std::vector<fs::path>& bases, std::string_view reference,
                        bool bare_names_anywhere) {
  SampleMatch out;
  const std::string_view t = text::trim(reference);
  if (t.empty()) return out;
  std::optional<KitIndex> index_storage;
  auto index = [&]() -> const KitIndex& {
    if (t_indexes) return t_indexes->try_emplace(kit.native(), kit).first->second;
    if (!index_storage) index_storage.emplace(kit);
    return *index_storage;
  };
  auto found = [&](const fs::path& rel, bool by_case) {
    out.kind = SampleMatch::Kind::in_kit;
    out.file = rel;
    out.by_case = by_case;
    return out;
  };
  // A name that is already the kit's file where the program looks first
  // needs no walk of the kit.
  if (t.find_first_of("/\\") == std::string_view::npos && !bases.empty() &&
      regular_entry(kit / bases.front(), std::string(t)))
    return found((bases.front() / std::string(t)).lexically_normal(), false);

  const bool posix_absolute = t.front() == '/';
  // A sound the card's names renamed, named as the kit named it (a "\" in
  // such a name is part of the name).
  if (!posix_absolute)
    for (const auto& base : bases)
      if (const auto now = alias_of(kit, (base / std::string(t)).lexically_normal().native(), false))
        return found(*now, false);
  // A program's text is outside input: it names a path only as the platform
  // reads one (a NUL byte names none).
  const auto named = platform::path_from_text(t);
  if (!named) return out;
  if (posix_absolute) {
    const fs::path p = named->lexically_normal();
    // The kit's old place (the producer's folder the stage was copied from)
    // or the kit itself.
    const fs::path* roots[] = {t_relink ? &t_relink->source : nullptr,
                               t_relink ? &t_relink->source_canonical : nullptr, &kit};
    for (const fs::path* root : roots) {
      if (!root || root->empty() || !lexically_within(p, *root)) continue;
      const fs::path rel = p.lexically_relative(*root);
      if (index().exact.contains(rel.native())) return found(rel, false);
      if (const auto now = alias_of(kit, rel.native(), false)) return found(*now, false);
    }
    const bool inside = lexically_within(p, kit) ||
                        (t_relink && (lexically_within(p, t_relink->source) ||
                                      (!t_relink->source_canonical.empty() &&
                                       lexically_within(p, t_relink->source_canonical))));
    std::error_code ec;
    if (!inside && fs::is_regular_file(fs::status(p, ec))) {
      out.kind = SampleMatch::Kind::outside;
      out.file = p;
      return out;
    }
  } else if (t_relink && !bases.empty()) {
    // A relative path that climbs out of the kit is read from where the kit
    // came from.
    const fs::path rel = (bases.back() / std::string(t)).lexically_normal();
    if (!rel.empty() && *rel.begin() == "..") {
      const fs::path p = (t_relink->source / rel).lexically_normal();
      std::error_code ec;
      if (!lexically_within(p, t_relink->source) && fs::is_regular_file(fs::status(p, ec))) {
        out.kind = SampleMatch::Kind::outside;
        out.file = p;
        return out;
      }
    }
  }

  // The path's parts, without a drive or share; a path from another machine
  // names the kit's file by its last parts.
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (from <= t.size()) {
    const std::size_t sep = t.find_first_of("/\\", from);
    const std::string_view part = t.substr(from, sep == std::string_view::npos ? std::string_view::npos : sep - from);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (sep == std::string_view::npos) break;
    from = sep + 1;
  }
  if (!parts.empty() && parts.front().size() == 2 && parts.front()[1] == ':') parts.erase(parts.begin());
  std::size_t climbs = 0;
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i] == "..") climbs = i + 1;
  if (climbs >= parts.size()) return out;

  for (const bool by_case : {false, true}) {
    for (std::size_t first = climbs; first < parts.size(); ++first) {
      const std::string suffix = joined(parts, first);
      for (const auto& base : bases) {
        const std::string rel = (base / suffix).lexically_normal().native();
        if (!by_case && index().exact.contains(rel)) return found(rel, false);
        if (!by_case)
          if (const auto now = alias_of(kit, rel, false)) return found(*now, false);
        if (by_case)
          if (const auto it = index().lower.find(text::to_lower(rel)); it != index().lower.end())
            return found(it->second, true);
      }
    }
    // A bare name is the program's own: only a path says where in the kit
    // the sound was, unless the program format finds names anywhere.
    if (parts.size() == 1 && t.find_first_of("/\\") == std::string_view::npos && !bare_names_anywhere) continue;
    const std::string name(parts.back());
    if (!by_case)
      if (const auto it = index().by_name.find(name); it != index().by_name.end()) {
        // Several sounds of that name: the first plays, and all are named.
        const auto& all = index().all_by_name.at(name);
        if (all.size() > 1) out.same_name.assign(all.begin(), all.end());
        return found(it->second, false);
      }
    if (!by_case)
      if (const auto now = alias_of(kit, name, true)) return found(*now, false);
    if (by_case)
      if (const auto it = index().by_lower_name.find(text::to_lower(name)); it != index().by_lower_name.end())
        return found(it->second, true);
  }
  return out;
}

std::string same_name_reason(const SampleMatch& match) {
  std::string all;
  for (const auto& p : match.same_name) all += (all.empty() ? "" : ", ") + path_text(p);
  return fmt::format("the first of the kit's {} sounds of that name ({}); choose another in the program if it is not "
                     "this one",
                     match.same_name.size(), all);
}

namespace {

bool same_content(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const auto na = fs::file_size(a, ec1), nb = fs::file_size(b, ec2);
  if (ec1 || ec2 || na != nb) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  char ba[65536], bb[65536];
  while (fa && fb) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    if (fa.gcount() != fb.gcount() || !std::equal(ba, ba + fa.gcount(), bb)) return false;
  }
  return fa.eof() && fb.eof();
}

}  // namespace

std::optional<std::string> place_in_sample_folder(const fs::path& source, const fs::path& sample_folder,
                                                  std::string_view asked) {
  if (asked.empty() || asked == "." || asked == "..") return std::nullopt;
  // A sound from outside the kit may carry a name no card holds.
  const std::string card = text::card_name(asked);
  const std::string_view name = card;
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(sample_folder, ec))) return std::nullopt;
  if (!fs::is_regular_file(fs::status(source, ec)) || sound_refusal(source)) return std::nullopt;
  // Gigabytes no pad can load are not copied in for a reference either.
  if (mpc_exporter::no_pad_holds(source)) return std::nullopt;
  fs::create_directories(sample_folder, ec);
  if (ec) return std::nullopt;
  // A card tells names apart without their letter case: "Kick.wav" beside
  // "kick.wav" would be one file there.
  std::map<std::string, std::string> keys;
  for (fs::directory_iterator it(sample_folder, ec), end; !ec && it != end; it.increment(ec))
    keys.emplace(text::card_key(it->path().filename().native()), it->path().filename().native());
  const auto ext = raw_extension(name);
  const std::string stem(raw_stem(name));
  for (unsigned n = 1; n < 1000; ++n) {
    std::string candidate(name);
    if (n > 1) {
      const std::string tail = fmt::format(" {}{}{}", n, ext ? "." : "", ext ? *ext : std::string_view());
      candidate = fit_name(stem, 255 - tail.size()) + tail;
    }
    const fs::path target = sample_folder / candidate;
    const auto st = fs::symlink_status(target, ec);
    if (fs::exists(st)) {
      if (fs::is_regular_file(st) && same_content(source, target)) return candidate;
      continue;
    }
    if (keys.contains(text::card_key(candidate))) continue;
    if (n > 1)
      note_build_line(fmt::format("{} holds another sound named {}, so {} is there as {}",
                                  path_text(sample_folder.filename()), escaped_name(name), path_text(source.filename()),
                                  escaped_name(candidate)));
    fs::copy_file(source, target, fs::copy_options::none, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(target, ignored);
      return std::nullopt;
    }
    // The stage's own copy that the sample folder now holds again may go
    // once nothing plays it; a file outside the stage is never touched.
    if (t_relink && lexically_within(source.lexically_normal(), t_relink->stage))
      t_relink->copied_from.insert(source.lexically_normal());
    return candidate;
  }
  return std::nullopt;
}

}  // namespace expansion_builder::detail
