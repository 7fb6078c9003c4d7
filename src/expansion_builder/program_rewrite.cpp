// Keeping a track-data file true to the name it carries and to the samples
// beside it. A file in the writer's own layout gets a light rewrite (names,
// references, header); anything else is regenerated from its samples by the
// track-data writer. Either way the original is replaced only through a
// temporary file and a rename, and only when something changed, so repeated
// tidying of a finished kit leaves its files untouched.
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>

#include <utility>

#include "expansion_builder/detail.h"
#include "expansion_builder/tidy.h"
#include "mpc_exporter/mpc_exporter.h"
#include "text/text.h"

namespace expansion_builder {

using namespace detail;

namespace {

constexpr std::string_view kHeader16 = "ACVS\n0.1.0.956\nSerialisableTrackData\njson\nWindows\n";

std::optional<std::int64_t> as_integer(const boost::json::value* v) {
  if (!v) return std::nullopt;
  if (v->is_int64()) return v->get_int64();
  if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(v->get_uint64());
  return std::nullopt;
}

const boost::json::object* object_at(const boost::json::value* v) {
  return v && v->is_object() ? &v->get_object() : nullptr;
}
boost::json::object* object_at(boost::json::value* v) { return v && v->is_object() ? &v->get_object() : nullptr; }

const boost::json::object* member_object(const boost::json::object* o, std::string_view key) {
  return o ? object_at(o->if_contains(key)) : nullptr;
}
boost::json::object* member_object(boost::json::object* o, std::string_view key) {
  return o ? object_at(o->if_contains(key)) : nullptr;
}

const boost::json::object* data_of(const boost::json::value& doc) {
  return object_at(&doc) ? member_object(&doc.get_object(), "data") : nullptr;
}
boost::json::object* data_of(boost::json::value& doc) {
  return object_at(&doc) ? member_object(&doc.get_object(), "data") : nullptr;
}

const boost::json::object* program_of(const boost::json::value& doc) { return member_object(data_of(doc), "program"); }

const boost::json::array* instruments_of(const boost::json::value& doc) {
  const auto* drum = member_object(program_of(doc), "drum");
  if (!drum) return nullptr;
  const auto* v = drum->if_contains("instruments");
  return v && v->is_array() ? &v->get_array() : nullptr;
}
boost::json::array* instruments_of(boost::json::value& doc) {
  auto* drum = member_object(member_object(data_of(doc), "program"), "drum");
  if (!drum) return nullptr;
  auto* v = drum->if_contains("instruments");
  return v && v->is_array() ? &v->get_array() : nullptr;
}

std::optional<std::int64_t> program_version(const boost::json::value& doc) {
  const auto* program = program_of(doc);
  return program ? as_integer(program->if_contains("version")) : std::nullopt;
}

const boost::json::array* layers_of(const boost::json::object& instrument) {
  const auto* v = instrument.if_contains("layersv");
  return v && v->is_array() ? &v->get_array() : nullptr;
}

std::vector<LayerSampleRef> sampled_layers(const boost::json::value& instrument) {
  std::vector<LayerSampleRef> refs;
  const auto* inst = object_at(&instrument);
  if (!inst) return refs;
  if (const auto* layers = layers_of(*inst))
    for (const auto& layer : *layers)
      if (const auto* lo = object_at(&layer))
        if (auto ref = layer_sample_ref(*lo)) refs.push_back(std::move(*ref));
  return refs;
}

// The root note of each of those layers, in the same order: the note its
// sound was measured at, when the layer holds one (1 to 127; 0 is what a
// program without a measure writes).
std::vector<std::optional<std::uint8_t>> sampled_layer_roots(const boost::json::value& instrument) {
  std::vector<std::optional<std::uint8_t>> roots;
  const auto* inst = object_at(&instrument);
  if (!inst) return roots;
  if (const auto* layers = layers_of(*inst))
    for (const auto& layer : *layers)
      if (const auto* lo = object_at(&layer))
        if (layer_sample_ref(*lo)) {
          const auto n = as_integer(lo->if_contains("rootNote"));
          roots.push_back(n && *n >= 1 && *n <= 127 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*n))
                                                    : std::nullopt);
        }
  return roots;
}

bool string_equals(const boost::json::object* o, std::string_view key, std::string_view want) {
  if (!o) return false;
  const auto* v = o->if_contains(key);
  return v && v->is_string() && std::string_view(v->get_string()) == want;
}

// A present key keeps its place; a missing one is appended.
void set_name(boost::json::object* o, std::string_view name) {
  if (!o) return;
  if (auto* v = o->if_contains("name"))
    *v = name;
  else
    o->emplace("name", name);
}

bool is_link(const fs::path& p) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(p, ec));
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The program being rewritten on this thread, whose notes the relinking
// adds to.
thread_local const fs::path* t_program = nullptr;

// Where a program's references are looked for: the kit it belongs to, and
// its sample folder and its own folder relative to the kit; and whether the
// sample folder is a link.
struct ReferencePlace {
  fs::path sample_folder;
  bool linked = false;
  fs::path kit;
  std::vector<fs::path> bases;  // the sample folder, then the program's folder
};

ReferencePlace reference_place(const fs::path& sample_folder) {
  ReferencePlace out;
  out.sample_folder = sample_folder;
  out.linked = is_link(sample_folder);
  const fs::path program_folder =
      (sample_folder.has_parent_path() ? sample_folder.parent_path() : fs::path(".")).lexically_normal();
  out.kit = relink_root(program_folder).lexically_normal();
  const fs::path dir = program_folder.lexically_relative(out.kit).lexically_normal();
  out.bases = {(dir / sample_folder.filename()).lexically_normal(), dir};
  return out;
}

// The place of the program being rewritten on this thread, worked out for
// its first reference and kept for the others: nothing but the rewrite's own
// copies into the sample folder changes the folders meanwhile, and those
// never make it a link.
thread_local std::optional<ReferencePlace>* t_place = nullptr;

// The name a reference that copies its file takes in the sample folder:
// the kit's own sound (copied into the folder when it lies elsewhere in the
// kit) or a readable sound outside the kit, copied in. None keeps the
// reference as it was: one that finds no sound (the audit names it missing,
// and a program of another tool's layout keeps its layout until its sounds
// are there) and one to a file outside the kit that is no readable sound.
std::optional<std::string> sample_folder_name(const std::string& old, const fs::path& sample_folder) {
  const std::string part(bare_file_name(old));
  std::optional<ReferencePlace> own;
  std::optional<ReferencePlace>& held = t_place ? *t_place : own;
  if (!held || held->sample_folder != sample_folder) held = reference_place(sample_folder);
  const ReferencePlace& place = *held;
  // A linked sample folder is never written through.
  if (place.linked) return part;
  const fs::path& kit = place.kit;
  const fs::path& folder_rel = place.bases.front();
  // A kit being built has its bare names looked for anywhere in it: kits
  // keep their sounds in Samples/ or Sounds/ as often as beside the program.
  // A kit the engine wrote keeps its sounds where its programs name them.
  const SampleMatch match = find_sample(kit, place.bases, old, building_a_kit());
  auto note = [&](const std::string& name, std::string reason) {
    if (t_program) note_relinked(*t_program, old, name, std::move(reason));
  };
  switch (match.kind) {
    case SampleMatch::Kind::in_kit: {
      std::optional<std::string> name;
      if (match.file.parent_path() == folder_rel)
        name = match.file.filename().native();
      else
        name = place_in_sample_folder(kit / match.file, sample_folder, match.file.filename().native());
      if (!name) return part;
      if (match.by_case) note(*name, "the kit's sound of that name in another letter case");
      if (!match.same_name.empty()) note(*name, same_name_reason(match));
      return name;
    }
    case SampleMatch::Kind::outside: {
      auto name = place_in_sample_folder(match.file, sample_folder, match.file.filename().native());
      if (name) note(*name, "copied in from outside the kit");
      return name;
    }
    case SampleMatch::Kind::none:
      break;
  }
  // A bare name stays a bare name (trimmed); a path that finds nothing stays.
  if (std::string_view(old).find_first_of("/\\") == std::string_view::npos) return part;
  return std::nullopt;
}

struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  std::string name;
  bool operator==(const Stamp&) const = default;
};

thread_local std::map<std::string, Stamp>* t_consistent = nullptr;

std::optional<Stamp> stamp_of(const fs::path& file, std::string_view name) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, st.st_size,
               static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec, std::string(name)};
}

bool known_consistent(const fs::path& file, std::string_view name) {
  if (!t_consistent) return false;
  const auto it = t_consistent->find(file.native());
  return it != t_consistent->end() && stamp_of(file, name) == it->second;
}

void forget_written_references(const fs::path& file);

std::expected<void, std::string> remember(const fs::path& file, std::string_view name,
                                          std::expected<void, std::string> result) {
  if (t_consistent && result) {
    if (auto st = stamp_of(file, name)) (*t_consistent)[file.native()] = std::move(*st);
  }
  // Whatever wrote the file, references noted for an earlier file that had
  // the same stamp are not this file's.
  if (result) forget_written_references(file);
  return result;
}

// A program's text as read, with the layout of its JSON when the scan could
// describe it.
struct ProgramText {
  std::string text;  // header + JSON
  std::size_t brace = 0;
  std::optional<TrackLayout> layout;
  TrackPacking packing;
  ProgramText() = default;
  ProgramText(const ProgramText&) = delete;
  ProgramText& operator=(const ProgramText&) = delete;
  ~ProgramText() { recycle_text_buffer(std::move(text)); }
};

// While a ConsistentFiles is alive, the texts read on its thread, by what
// the file was when it was read (device, inode, size, modification time): a
// program renamed in between is the same file and is not inflated again. The
// texts held are bounded; past the bound the oldest are dropped.
struct ContentKey {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  auto operator<=>(const ContentKey&) const = default;
};
struct TextCache {
  static constexpr std::size_t kMaxBytes = 64u << 20;
  std::map<ContentKey, std::shared_ptr<const ProgramText>> texts;
  std::vector<ContentKey> order;  // oldest first
  std::size_t bytes = 0;
  // The sample references of the programs this thread wrote, in the order
  // for_each_sample_reference_in gives them, by what the written file is: the
  // audit after a rewrite reads them here instead of inflating and scanning
  // the new file again. A file changed since is another key.
  std::map<ContentKey, std::vector<std::string>> written_references;
};
thread_local TextCache* t_texts = nullptr;

std::optional<ContentKey> content_key(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return ContentKey{st.st_dev, st.st_ino, st.st_size,
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

void forget_written_references(const fs::path& file) {
  if (!t_texts || t_texts->written_references.empty()) return;
  if (const auto key = content_key(file)) t_texts->written_references.erase(*key);
}

std::expected<std::shared_ptr<const ProgramText>, TrackReadError> load_program(const fs::path& file) {
  const auto key = t_texts ? content_key(file) : std::nullopt;
  if (key)
    if (const auto it = t_texts->texts.find(*key); it != t_texts->texts.end()) return it->second;
  auto program = std::make_shared<ProgramText>();
  auto text = read_track_text(file, &program->packing);
  if (!text) return std::unexpected(std::move(text.error()));
  program->text = std::move(*text);
  program->brace = program->text.find('{');
  program->layout = scan_track_layout(std::string_view(program->text).substr(program->brace));
  // What an entry holds: its text and the file's compressed bytes.
  const auto held = [](const ProgramText& p) { return p.text.size() + p.packing.bytes.size(); };
  if (key && t_texts && held(*program) <= TextCache::kMaxBytes) {
    TextCache& cache = *t_texts;
    while (!cache.order.empty() && cache.bytes + held(*program) > TextCache::kMaxBytes) {
      cache.bytes -= held(*cache.texts.at(cache.order.front()));
      cache.texts.erase(cache.order.front());
      cache.order.erase(cache.order.begin());
    }
    cache.texts.emplace(*key, program);
    cache.order.push_back(*key);
    cache.bytes += held(*program);
  }
  return program;
}

thread_local std::map<std::string, std::vector<std::string>>* t_unresolved = nullptr;

// Adds a reference that relinking could not reduce to a bare name (it still
// names a file by a path) to the list, once.
void note_unflattened(std::vector<std::string>& out, const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || !v->is_string()) return;
  const std::string_view ref(v->get_string());
  if (text::trim(ref).find_first_of("/\\") == std::string_view::npos) return;
  if (std::find(out.begin(), out.end(), ref) == out.end()) out.emplace_back(ref);
}

std::vector<std::string> unflattened_references(const boost::json::value& doc) {
  std::vector<std::string> out;
  if (const auto* instruments = instruments_of(doc))
    for (const auto& inst : *instruments)
      if (const auto* io = object_at(&inst))
        if (const auto* layers = layers_of(*io))
          for (const auto& layer : *layers)
            if (const auto* lo = object_at(&layer)) note_unflattened(out, *lo, "sampleFile");
  if (const auto* data = data_of(doc))
    if (const auto* samples = data->if_contains("samples"); samples && samples->is_array())
      for (const auto& entry : samples->get_array())
        if (const auto* eo = object_at(&entry)) note_unflattened(out, *eo, "path");
  return out;
}

void note_unresolved(const fs::path& file, std::vector<std::string> refs) {
  if (!t_unresolved) return;
  if (refs.empty())
    t_unresolved->erase(file.native());
  else
    (*t_unresolved)[file.native()] = std::move(refs);
}

}  // namespace

namespace detail {

UnresolvedNotes::UnresolvedNotes() {
  if (!t_unresolved) t_unresolved = new std::map<std::string, std::vector<std::string>>();
}
UnresolvedNotes::~UnresolvedNotes() {
  delete t_unresolved;
  t_unresolved = nullptr;
}
std::vector<std::pair<fs::path, std::vector<std::string>>> UnresolvedNotes::notes() const {
  std::vector<std::pair<fs::path, std::vector<std::string>>> out;
  if (!t_unresolved) return out;
  for (const auto& [file, refs] : *t_unresolved)
    if (exists_no_follow(file)) out.emplace_back(fs::path(file), refs);
  return out;
}

}  // namespace detail

ConsistentFiles::ConsistentFiles() {
  if (!t_consistent) t_consistent = new std::map<std::string, Stamp>();
  if (!t_texts) t_texts = new TextCache();
}
ConsistentFiles::~ConsistentFiles() {
  delete t_consistent;
  t_consistent = nullptr;
  delete t_texts;
  t_texts = nullptr;
}

std::optional<fs::path> track_data_folder(std::string_view program_name, const fs::path& parent) {
  if (parent.empty()) return std::nullopt;
  return parent / (std::string(program_name) + "_[TrackData]");
}

bool track_needs_rebuild(const boost::json::value& document, const boost::json::object& first) {
  if (!first.contains("synthSection")) return true;
  const std::int64_t version = as_integer(first.if_contains("version")).value_or(0);
  if (version == 15 && !first.contains("articulationType")) return true;
  if (version == 25) {
    const auto pv = program_version(document);
    if (!pv || *pv < 4 || !first.contains("chopProperties")) return true;
  }
  const auto* layers = layers_of(first);
  if (!layers || layers->empty()) return true;
  const auto* layer = object_at(&(*layers)[0]);
  if (!layer) return false;
  if (as_integer(layer->if_contains("version")) == 6) return true;
  if (layer_sample_ref(*layer)) {
    const auto* slice = member_object(layer, "sliceInfo");
    if (!slice) return true;
    const auto end = as_integer(slice->if_contains("End"));
    if (!end || *end <= 0) return true;
  }
  return false;
}

bool uses_64_zones(const boost::json::array& instruments) {
  const std::size_t n = std::min<std::size_t>(instruments.size(), 16);
  for (std::size_t i = 0; i < n; ++i) {
    const auto* inst = object_at(&instruments[i]);
    if (!inst) continue;
    if (as_integer(inst->if_contains("zonePlayTime")) == 3) return true;
    if (sampled_layers(instruments[i]).size() > 1) return true;
  }
  return false;
}

bool flatten_sample_reference(const std::optional<fs::path>& sample_folder, boost::json::value& value, bool copy_file) {
  if (!value.is_string()) return false;
  const std::string old(value.get_string());
  std::string part(bare_file_name(old));
  if (copy_file && sample_folder && !part.empty()) {
    auto name = sample_folder_name(old, *sample_folder);
    if (!name) return false;
    part = std::move(*name);
  }
  if (part == old) return false;
  value = std::string(part);
  return true;
}

namespace {

// The relinking of one layer: only its sampleFile, sampleName and active
// members are read or changed.
bool relink_layer(boost::json::object& lo, const std::optional<fs::path>& sample_folder) {
  bool changed = false;
  if (auto* f = lo.if_contains("sampleFile")) changed |= flatten_sample_reference(sample_folder, *f, true);
  if (auto* n = lo.if_contains("sampleName")) changed |= flatten_sample_reference(sample_folder, *n, false);
  // A layer without a sample that is switched off stays silent on the
  // MPC in a way that looks like a broken pad; switch it on.
  const auto* f = lo.if_contains("sampleFile");
  const bool has_file = f && f->is_string() && !text::trim(std::string_view(f->get_string())).empty();
  auto* active = lo.if_contains("active");
  if (!has_file && active && active->is_bool() && !active->get_bool()) {
    *active = true;
    changed = true;
  }
  return changed;
}

// The same for one data.samples entry (its path and name members).
bool relink_entry(boost::json::object& eo, const std::optional<fs::path>& sample_folder) {
  bool changed = false;
  if (auto* p = eo.if_contains("path")) changed |= flatten_sample_reference(sample_folder, *p, true);
  if (auto* n = eo.if_contains("name")) changed |= flatten_sample_reference(sample_folder, *n, false);
  return changed;
}

}  // namespace

bool relink_sample_references(boost::json::value& document, const std::optional<fs::path>& sample_folder) {
  bool changed = false;
  if (auto* instruments = instruments_of(document)) {
    for (auto& inst : *instruments) {
      auto* io = object_at(&inst);
      if (!io) continue;
      auto* layers = io->if_contains("layersv");
      if (!layers || !layers->is_array()) continue;
      for (auto& layer : layers->get_array())
        if (auto* lo = object_at(&layer)) changed |= relink_layer(*lo, sample_folder);
    }
  }
  if (auto* data = data_of(document)) {
    auto* samples = data->if_contains("samples");
    if (samples && samples->is_array())
      for (auto& entry : samples->get_array())
        if (auto* eo = object_at(&entry)) changed |= relink_entry(*eo, sample_folder);
  }
  return changed;
}

RegeneratedProgram regenerated_program(const boost::json::value& document,
                                       const std::optional<fs::path>& sample_folder) {
  RegeneratedProgram out;
  const boost::json::array empty;
  const boost::json::array& instruments = instruments_of(document) ? *instruments_of(document) : empty;
  // What each sound is: its name's role word, else what its file in the
  // sample folder measures.
  std::map<std::pair<std::string, std::string>, SoundCategory> known;  // a pad's zones repeat a sound
  auto entry_of = [&](std::string name, std::string file) {
    if (const auto it = known.find({name, file}); it != known.end())
      return ProgramEntry{std::move(name), std::move(file), it->second.label, it->second.family};
    std::optional<fs::path> on_disk;
    if (sample_folder && !file.empty()) on_disk = *sample_folder / fs::path(file).filename();
    if (on_disk && !is_audio_file(*on_disk)) on_disk.reset();
    SoundCategory c = sound_category(name.empty() ? file : name, on_disk);
    if (!c.family && !file.empty() && !name.empty()) c = sound_category(file, std::nullopt);
    known[{name, file}] = c;
    return ProgramEntry{std::move(name), std::move(file), std::move(c.label), c.family};
  };

  std::optional<std::int64_t> first_version;
  if (!instruments.empty())
    if (const auto* first = object_at(&instruments[0])) first_version = as_integer(first->if_contains("version"));
  const bool zones64 = first_version == 25 || uses_64_zones(instruments) || program_version(document) == 4;

  const std::size_t taken = std::min<std::size_t>(instruments.size(), zones64 ? 16 : 128);
  const std::size_t per_instrument = zones64 ? 4 : 1;
  for (std::size_t i = 0; i < taken; ++i) {
    const auto refs = sampled_layers(instruments[i]);
    const auto roots = sampled_layer_roots(instruments[i]);
    for (std::size_t j = 0; j < per_instrument; ++j) {
      if (refs.empty()) {
        out.entries.push_back(entry_of("", ""));
        continue;
      }
      const std::size_t k = j < refs.size() ? j : 0;
      ProgramEntry e = entry_of(refs[k].name, refs[k].file);
      e.root_note = roots[k];
      out.entries.push_back(std::move(e));
    }
  }
  if (!zones64)
    while (!out.entries.empty() && out.entries.back().sample_file.empty()) out.entries.pop_back();
  // A 64-zone list of silent pads holds no sample either; let the fall-backs
  // below look for the program's samples.
  if (std::none_of(out.entries.begin(), out.entries.end(),
                   [](const ProgramEntry& e) { return !e.sample_file.empty(); }))
    out.entries.clear();

  const boost::json::object* data = data_of(document);
  if (out.entries.empty() && data) {
    const auto* samples = data->if_contains("samples");
    if (samples && samples->is_array()) {
      for (const auto& entry : samples->get_array()) {
        const auto* eo = object_at(&entry);
        if (!eo) continue;
        const auto* p = eo->if_contains("path");
        if (!p || !p->is_string() || p->get_string().empty()) continue;
        std::string name;
        if (const auto* n = eo->if_contains("name"); n && n->is_string()) name = std::string(n->get_string());
        out.entries.push_back(entry_of(std::move(name), std::string(p->get_string())));
      }
    }
  }

  if (out.entries.empty() && sample_folder) {
    std::error_code ec;
    if (fs::is_directory(fs::status(*sample_folder, ec))) {
      std::vector<fs::path> files;
      fs::directory_iterator it(*sample_folder, ec);
      for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (is_audio_file(it->path())) files.push_back(it->path());
      if (!ec) {
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
          std::string stem = lossy_utf8(raw_stem(f.filename().native()));
          out.entries.push_back(entry_of(std::move(stem), path_text(f.filename())));
        }
      }
    }
  }

  out.zones64 = zones64 || out.entries.size() > 63;
  if (!zones64 && out.entries.size() <= 63 && data) {
    const auto* mode = data->if_contains("mpceMode");
    out.zones64 = mode && mode->is_bool() && mode->get_bool();
  }
  return out;
}

namespace {

// The header a program keeps: a 64-zone header on a program of the 16-pad
// version is put back to the 16-pad one.
std::string header_for(std::optional<std::int64_t> version, std::string_view header) {
  if ((!version || *version == 2) && header.find("3.6.0.") != std::string_view::npos) return std::string(kHeader16);
  return std::string(header);
}

std::optional<std::uint8_t> small_integer(const boost::json::value* v, std::int64_t most) {
  const auto n = as_integer(v);
  if (!n || *n < 0 || *n > most) return std::nullopt;
  return static_cast<std::uint8_t>(*n);
}

// How the program plays its first 16 pads, as far as the document says:
// each pad's note, its instrument's mute group and, in 64-zone form, its zone
// play and the velocity ranges of its sampled layers (in the order the
// regeneration takes them). None when the document says none of it, so that
// the writer's own defaults stand.
std::optional<mpc_exporter::ProgramLayout> held_layout(const boost::json::value& doc, bool zones64) {
  mpc_exporter::ProgramLayout out;
  bool any = false;
  const auto* notes = member_object(member_object(program_of(doc), "padNoteMap"), "noteForPad");
  const auto* instruments = instruments_of(doc);
  for (std::size_t i = 0; i < 16; ++i) {
    mpc_exporter::PadPlay& pad = out.pads[i];
    if (notes) pad.note = small_integer(notes->if_contains(fmt::format("value{}", i)), 127);
    const auto* inst = instruments && i < instruments->size() ? object_at(&(*instruments)[i]) : nullptr;
    if (inst) {
      pad.mute_group = small_integer(inst->if_contains("whichMuteGroup"), 32);
      if (zones64) {
        // The track data numbers the modes simultaneous 0, velocity 1,
        // random 2, cycle 3.
        using Z = mpc_exporter::ZonePlay;
        switch (as_integer(inst->if_contains("zonePlayTime")).value_or(-1)) {
          case 0: pad.play = Z::simultaneous; break;
          case 1: pad.play = Z::velocity; break;
          case 2: pad.play = Z::random; break;
          case 3: pad.play = Z::cycle; break;
          default: break;
        }
        std::vector<mpc_exporter::ZoneRange> ranges;
        bool whole = true;
        if (const auto* layers = layers_of(*inst))
          for (const auto& layer : *layers) {
            const auto* lo = object_at(&layer);
            if (!lo || !layer_sample_ref(*lo)) continue;
            const auto start = small_integer(lo->if_contains("velocityStart"), 127);
            const auto end = small_integer(lo->if_contains("velocityEnd"), 127);
            const auto* active = lo->if_contains("active");
            if (!start || !end || *end < *start) whole = false;
            if (whole && ranges.size() < 4)
              ranges.push_back({*start, *end, !active || !active->is_bool() || active->get_bool()});
          }
        if (whole && !ranges.empty()) {
          // Zones the regeneration fills with the first sound again stay
          // silent, as the layers the program did not have.
          std::array<mpc_exporter::ZoneRange, 4> zones{};
          for (std::size_t z = 0; z < 4; ++z)
            zones[z] = z < ranges.size() ? ranges[z] : mpc_exporter::ZoneRange{ranges[0].vel_start, ranges[0].vel_end,
                                                                                false};
          pad.zones = zones;
        }
      }
    }
    any = any || pad.note || pad.mute_group || pad.play || pad.zones;
  }
  if (!any) return std::nullopt;
  return out;
}

// The rewrite on the parsed document: the path for programs in another
// tool's layout and for texts the layout scan does not describe.
std::expected<void, std::string> rewrite_document(const fs::path& program_file, std::string_view program_name,
                                                  std::string header, boost::json::value doc,
                                                  const std::optional<fs::path>& sample_folder) {
  std::error_code ec;
  bool rebuild = false;
  if (const auto* instruments = instruments_of(doc); instruments && !instruments->empty()) {
    const auto* first = object_at(&(*instruments)[0]);
    rebuild = !first || track_needs_rebuild(doc, *first);
  }

  const fs::path parent = program_file.has_parent_path() ? program_file.parent_path() : fs::path(".");
  const bool relinked = relink_sample_references(doc, sample_folder);
  std::vector<std::string> left = unflattened_references(doc);
  const bool all_resolved = left.empty();
  note_unresolved(program_file, std::move(left));

  // The writer keeps only the last part of each reference, so a program that
  // still names a file outside the kit is not regenerated: the light rewrite
  // below fixes its names, header and every reference that could be fixed,
  // and leaves the others as they were. So is one that names no sample, which
  // the writer would turn into an empty program.
  if (rebuild && all_resolved) {
    const RegeneratedProgram plan = regenerated_program(doc, sample_folder);
    if (!plan.entries.empty()) {
      std::vector<mpc_exporter::TrackDataPad> pads;
      pads.reserve(plan.entries.size());
      for (const auto& e : plan.entries)
        pads.push_back({e.sample_name, e.sample_file, e.category, e.family, e.root_note});
      // The writer names the program after the file's stem, so the temporary
      // file keeps the stem and differs only in its extension.
      const fs::path tmp = temporary_sibling(parent, program_name);
      // The program goes on playing its pads as it did: their notes, mute
      // groups and velocity ranges are kept.
      const auto layout = held_layout(doc, plan.zones64);
      auto written = mpc_exporter::write_track_data(program_name, pads, tmp, plan.zones64, "3.10",
                                                    layout ? &*layout : nullptr);
      if (!written) {
        fs::remove(tmp, ec);
        return std::unexpected(fmt::format("Failed to write {}: {}", path_text(program_file), written.error()));
      }
      fs::rename(tmp, program_file, ec);
      if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return std::unexpected(fmt::format("Failed to replace {}: {}", path_text(program_file), ec.message()));
      }
      return remember(program_file, program_name, {});
    }
  }

  const bool unchanged = string_equals(data_of(std::as_const(doc)), "name", program_name) &&
                         string_equals(program_of(doc), "name", program_name) && !relinked;
  const std::string new_header = header_for(program_version(doc), header);
  // Inserting into an object may move its members, so each level is looked
  // up again after the one above it changed.
  set_name(data_of(doc), program_name);
  set_name(member_object(data_of(doc), "program"), program_name);

  if (unchanged && new_header == header) return remember(program_file, program_name, {});
  return remember(program_file, program_name, write_track_file(program_file, new_header, doc));
}

// One value of the text: a plain string or a boolean directly, anything else
// through the parser.
std::optional<boost::json::value> value_of(std::string_view t) {
  if (t.size() >= 2 && t.front() == '"' && t.find('\\') == std::string_view::npos)
    return boost::json::value(boost::json::string(t.substr(1, t.size() - 2)));
  if (t == "true") return boost::json::value(true);
  if (t == "false") return boost::json::value(false);
  return parse_json_exact(t);
}

// The same rewrite on the text: the values that change are replaced where
// they stand (a missing name is added at the end of its object, where the
// document form puts it), so every other byte stays as it was. None when the
// program is in another tool's layout and the document path must decide.
std::optional<std::expected<void, std::string>> rewrite_values(const fs::path& program_file,
                                                               std::string_view program_name,
                                                               const ProgramText& program,
                                                               const std::optional<fs::path>& sample_folder) {
  const TrackLayout& layout = *program.layout;
  const std::string_view header = std::string_view(program.text).substr(0, program.brace);
  const std::string_view json = std::string_view(program.text).substr(program.brace);
  auto at = [&](TextSpan s) { return json.substr(s.begin, s.end - s.begin); };

  std::optional<boost::json::value> version;
  if (layout.program_version) {
    version = value_of(at(*layout.program_version));
    if (!version) return std::nullopt;
  }
  if (layout.has_instruments && layout.first_instrument) {
    const auto first = parse_json_exact(at(*layout.first_instrument));
    if (!first || !first->is_object()) return std::nullopt;
    boost::json::object program_part;
    if (version) program_part["version"] = *version;
    const boost::json::value outline = boost::json::object{{"data", boost::json::object{{"program", program_part}}}};
    if (track_needs_rebuild(outline, first->get_object())) return std::nullopt;
  }

  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  std::vector<Edit> edits;
  bool relinked = false;
  std::vector<std::string> left, left_entries;
  // Relinks one object's members as the document path would, from an object
  // that holds just those members, and notes the values that changed.
  // What the rewritten text holds as each layer's and entry's reference (the
  // first key), as the audit reads it: empty for one that is missing or not
  // a string.
  std::vector<std::string> references;
  auto relink_members = [&](const TrackLayout::Members& spans, std::span<const std::string_view> keys, auto relink,
                            std::string_view reference_key, std::vector<std::string>& unflattened) {
    boost::json::object members;
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (spans[k]) {
        auto v = value_of(at(*spans[k]));
        if (!v) return false;
        members.emplace(keys[k], std::move(*v));
      }
    const boost::json::object before = members;
    if (relink(members, sample_folder)) {
      relinked = true;
      for (std::size_t k = 0; k < keys.size(); ++k)
        if (spans[k] && members.at(keys[k]) != before.at(keys[k]))
          edits.push_back({spans[k]->begin, spans[k]->end, mpc_exporter::track_json_text(members.at(keys[k]))});
    }
    const boost::json::value* reference = spans[0] ? members.if_contains(keys[0]) : nullptr;
    references.emplace_back(reference && reference->is_string() ? std::string_view(reference->get_string())
                                                                : std::string_view());
    note_unflattened(unflattened, members, reference_key);
    return true;
  };
  static constexpr std::string_view kLayerKeys[] = {"sampleFile", "sampleName", "active"};
  static constexpr std::string_view kEntryKeys[] = {"path", "name"};
  // Most layers of a program hold no sample: an empty file and name, and
  // switched on (or no such members). The relinking leaves such a layer as
  // it is and reads its reference as empty, so it is known from its text
  // without building its members.
  auto silent_layer = [&](const TrackLayout::Members& spans) {
    auto is = [&](const std::optional<TextSpan>& s, std::string_view text) { return !s || at(*s) == text; };
    return is(spans[0], "\"\"") && is(spans[1], "\"\"") && is(spans[2], "true");
  };
  for (const auto& spans : layout.layers) {
    if (silent_layer(spans)) {
      references.emplace_back();
      continue;
    }
    if (!relink_members(spans, kLayerKeys, relink_layer, "sampleFile", left)) return std::nullopt;
  }
  for (const auto& spans : layout.entries)
    if (!relink_members(spans, kEntryKeys, relink_entry, "path", left_entries)) return std::nullopt;
  for (auto& ref : left_entries)
    if (std::find(left.begin(), left.end(), ref) == left.end()) left.push_back(std::move(ref));
  note_unresolved(program_file, std::move(left));

  const std::string name_text = mpc_exporter::track_json_text(boost::json::string(program_name));
  auto named = [&](const TrackLayout::Named& o) {
    if (!o.name) return false;
    const auto v = value_of(at(*o.name));
    return v && v->is_string() && std::string_view(v->get_string()) == program_name;
  };
  auto set_name_text = [&](const TrackLayout::Named& o) {
    if (o.name)
      edits.push_back({o.name->begin, o.name->end, name_text});
    else
      edits.push_back({o.close, o.close, std::string(o.empty ? "" : ",") + "\"name\":" + name_text});
  };
  const bool data_named = named(layout.data), program_named = named(layout.program);
  if (!data_named) set_name_text(layout.data);
  if (!program_named) set_name_text(layout.program);

  std::string new_header = header_for(version ? as_integer(&*version) : std::nullopt, header);
  if (data_named && program_named && !relinked && new_header == header)
    return remember(program_file, program_name, {});

  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  // The new text goes to the compressor as the pieces it is made of.
  std::vector<std::string_view> pieces{new_header};
  std::size_t from = 0;
  for (const auto& e : edits) {
    pieces.push_back(json.substr(from, e.begin - from));
    pieces.push_back(e.text);
    from = e.end;
  }

  // A rename changes only the first few kilobytes of a program. Where the
  // file has a block boundary with 32 KiB of unchanged text before it (the
  // track-data writer compresses in pieces that end so), only the text
  // before that boundary is compressed again and the blocks after it are
  // kept as they are.
  auto written = [&](std::expected<void, std::string> result) {
    result = remember(program_file, program_name, std::move(result));
    if (result && t_texts && layout.has_instruments)
      if (const auto key = content_key(program_file)) t_texts->written_references[*key] = std::move(references);
    return result;
  };
  const std::size_t changed_to = program.brace + from + 32 * 1024;
  for (const auto& point : program.packing.points) {
    if (point.text < changed_to) continue;
    std::vector<std::string_view> head = pieces;
    head.push_back(json.substr(from, point.text - program.brace - from));
    if (auto packed = spliced_gzip(head, program.packing, point, std::string_view(program.text).substr(point.text)))
      return written(write_track_bytes(program_file, *packed));
    break;
  }
  pieces.push_back(json.substr(from));
  return written(write_track_text(program_file, pieces));
}

}  // namespace

namespace detail {

bool for_each_sample_reference_in(const fs::path& program_file, const std::function<void(std::string_view)>& f) {
  if (t_texts && !t_texts->written_references.empty())
    if (const auto key = content_key(program_file))
      if (const auto it = t_texts->written_references.find(*key); it != t_texts->written_references.end()) {
        for (const auto& ref : it->second) f(ref);
        return true;
      }
  auto loaded = load_program(program_file);
  if (!loaded) return false;
  const ProgramText& program = **loaded;
  if (!program.layout) {
    auto parsed = parse_track_text(program.text);
    return parsed && for_each_sample_reference(parsed->document, f);
  }
  const TrackLayout& layout = *program.layout;
  if (!layout.has_instruments) return false;
  const std::string_view json = std::string_view(program.text).substr(program.brace);
  std::vector<boost::json::value> refs;
  auto collect = [&](const std::optional<TextSpan>& span) -> bool {
    std::optional<boost::json::value> v;
    if (span) {
      v = value_of(json.substr(span->begin, span->end - span->begin));
      if (!v) return false;
    }
    refs.push_back(v ? std::move(*v) : boost::json::value());
    return true;
  };
  for (const auto& members : layout.layers)
    if (!collect(members[0])) return false;
  for (const auto& members : layout.entries)
    if (!collect(members[0])) return false;
  for (const auto& v : refs) f(v.is_string() ? std::string_view(v.get_string()) : std::string_view());
  return true;
}

}  // namespace detail

std::expected<void, std::string> rewrite_program_file(const fs::path& program_file, std::string_view program_name) {
  std::error_code ec;
  if (!fs::exists(fs::status(program_file, ec))) return {};
  // A linked program is someone else's file: it is neither read nor replaced.
  if (is_link(program_file)) return {};
  if (known_consistent(program_file, program_name)) return {};

  auto loaded = load_program(program_file);
  if (!loaded) {
    if (loaded.error().kind == ReadFailure::Io) return std::unexpected(loaded.error().message);
    return {};  // not a track-data file we understand: leave it as it is
  }
  const ProgramText& program = **loaded;
  const fs::path parent = program_file.has_parent_path() ? program_file.parent_path() : fs::path(".");
  const auto sample_folder = track_data_folder(program_name, parent);
  const ReferenceLookups lookups;
  struct CurrentProgram {
    const fs::path* before;
    std::optional<ReferencePlace>* place_before;
    std::optional<ReferencePlace> place;
    explicit CurrentProgram(const fs::path& p) : before(t_program), place_before(t_place) {
      t_program = &p;
      t_place = &place;
    }
    ~CurrentProgram() {
      t_program = before;
      t_place = place_before;
    }
    CurrentProgram(const CurrentProgram&) = delete;
    CurrentProgram& operator=(const CurrentProgram&) = delete;
  } current(program_file);
  if (program.layout)
    if (auto done = rewrite_values(program_file, program_name, program, sample_folder)) return std::move(*done);

  auto parsed = parse_track_text(program.text);
  if (!parsed) return {};
  return rewrite_document(program_file, program_name, std::move(parsed->header), std::move(parsed->document),
                          sample_folder);
}

}  // namespace expansion_builder
