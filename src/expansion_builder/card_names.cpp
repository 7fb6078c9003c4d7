// Names a memory card can hold, for a kit being built. Expansions go onto
// FAT32 and exFAT cards, which cannot store some names at all and quietly
// change others, and then a program plays nothing where it named a sound.
// Every file and folder of the copy whose name a card cannot hold is given
// the name text::card_name makes of it, names that only differ in letter
// case are told apart, a program's sample folder follows its program, and
// the relinking is told the old names, so that every reference to a renamed
// sound finds it under its new name.
#include "text/card_names.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"

namespace expansion_builder::detail {

namespace {

constexpr std::string_view kSampleFolderSuffix = "_[TrackData]";

struct Entry {
  std::string name;
  bool folder = false;
  bool program = false;
  std::string wanted;  // empty: keeps its name
};

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// "stem N.ext" for the first N from 2 whose card key is not taken.
std::string numbered(std::string_view wanted, const std::set<std::string>& taken) {
  const auto ext = raw_extension(wanted);
  const std::string stem(raw_stem(wanted));
  for (unsigned n = 2;; ++n) {
    const std::string tail = fmt::format(" {}{}{}", n, ext ? "." : "", ext ? *ext : std::string_view());
    std::string candidate = fit_name(stem, 255 - tail.size()) + tail;
    if (!taken.contains(text::card_key(candidate))) return candidate;
  }
}

class CardPass {
 public:
  CardPass(const fs::path& kit, std::vector<records::CardRename>& renames, std::vector<CardAlias>& aliases)
      : kit_(kit), renames_(renames), aliases_(aliases) {}

  // `old_rel` is the folder's path as the kit named it, `rel` its path now.
  void folder(const fs::path& old_rel, const fs::path& rel) {
    const fs::path here = kit_ / rel;
    std::vector<Entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(here, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      const auto st = own_status(*it, sec);
      if (sec || fs::is_symlink(st)) continue;
      Entry e;
      e.name = it->path().filename().native();
      e.folder = fs::is_directory(st);
      const auto ext = lower_extension(it->path());
      e.program = !e.folder && ext && is_program_extension(*ext);
      entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

    // The names a card holds already keep them, the first of each letter
    // case; every other name is decided after them.
    std::set<std::string> taken;
    std::vector<Entry*> later;
    for (auto& e : entries) {
      const std::string key = text::card_key(e.name);
      if (text::card_holds(e.name) && !taken.contains(key) && !follows_program(e, entries)) {
        taken.insert(key);
        continue;
      }
      later.push_back(&e);
    }
    // Programs first, so that their sample folders can follow them.
    std::stable_partition(later.begin(), later.end(), [](const Entry* e) { return e->program; });
    std::map<std::string, std::string> program_stems;  // old stem -> new stem
    for (Entry* e : later) {
      std::string wanted;
      if (const auto stem = sample_folder_stem(*e); stem && program_stems.contains(*stem))
        wanted = program_stems.at(*stem) + std::string(kSampleFolderSuffix);
      else
        wanted = text::card_name(e->name);
      if (taken.contains(text::card_key(wanted))) wanted = numbered(wanted, taken);
      while (wanted != e->name && exists_no_follow(here / wanted)) {
        taken.insert(text::card_key(wanted));
        wanted = numbered(wanted, taken);
      }
      taken.insert(text::card_key(wanted));
      e->wanted = wanted;
      if (e->program) program_stems[std::string(raw_stem(e->name))] = std::string(raw_stem(wanted));
    }
    for (Entry* e : later) {
      if (e->wanted == e->name) continue;
      fs::rename(here / e->name, here / e->wanted, ec);
      if (ec) {
        e->wanted = e->name;
        continue;
      }
      renames_.push_back({path_text(old_rel / e->name), path_text(fs::path(e->wanted))});
      if (e->program) program_renamed(here / e->name, here / e->wanted);
    }
    for (const auto& e : entries) {
      const std::string now = e.wanted.empty() ? e.name : e.wanted;
      if (e.folder)
        folder(old_rel / e.name, rel / now);
      else if (now != e.name || old_rel != rel)
        aliases_.push_back({(old_rel / e.name).lexically_normal(), (rel / now).lexically_normal()});
    }
  }

 private:
  // The program stem a sample folder belongs to, when the folder is one.
  static std::optional<std::string> sample_folder_stem(const Entry& e) {
    if (!e.folder || !e.name.ends_with(kSampleFolderSuffix)) return std::nullopt;
    return e.name.substr(0, e.name.size() - kSampleFolderSuffix.size());
  }
  // Whether the entry is the sample folder of a program that is renamed.
  static bool follows_program(const Entry& e, const std::vector<Entry>& entries) {
    const auto stem = sample_folder_stem(e);
    if (!stem) return false;
    return std::any_of(entries.begin(), entries.end(), [&](const Entry& p) {
      return p.program && raw_stem(p.name) == *stem && !text::card_holds(p.name);
    });
  }

  const fs::path& kit_;
  std::vector<records::CardRename>& renames_;
  std::vector<CardAlias>& aliases_;
};

}  // namespace

std::vector<records::CardRename> fit_names_to_card(const fs::path& kit) {
  std::vector<records::CardRename> renames;
  std::vector<CardAlias> aliases;
  CardPass(kit, renames, aliases).folder({}, {});
  note_card_aliases(std::move(aliases));
  return renames;
}

}  // namespace expansion_builder::detail
