// The manifest text: a strict reader and the writer of the layout every suite
// shares.
//
// The reader runs the records' own field tables through the strict decoder, so
// a repeated key, a missing required key, a wrong type, a negative or
// fractional number or one beyond 64 bits fail exactly as they do in a request
// body. What differs from a body is the frame: only the object form is taken
// (hand-offs and their files), and nothing but white space may follow the
// array.
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <charconv>

#include "handoff/handoff_store.h"
#include "json/decode.h"
#include "json/writer.h"

namespace handoff {

namespace {

// The record reader also takes the array form; the manifest holds objects only.
// An array is refused as the wrong type, path and position included.
bool read_object(json::Reader& r, const json::RecordDesc& desc, void* rec) {
  if (r.peek() == '[') {
    std::string unused;
    r.read_string(unused, "a JSON object");
    return false;
  }
  return r.read_record(desc, rec);
}

bool read_files(json::Reader& r, void* rec) {
  auto& files = static_cast<HandoffPayload*>(rec)->files;
  files.clear();
  if (!r.begin_list()) return false;
  while (true) {
    bool more = false;
    if (!r.next_element(more)) return false;
    if (!more) break;
    r.push_index(files.size());
    HandoffItem item;
    if (!read_object(r, HandoffItem::schema(), &item)) return false;
    r.pop();
    files.push_back(std::move(item));
  }
  r.end_list();
  return true;
}

void append_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

// The manifest's layout: two spaces a level, one member a line. (A reply
// carries a hand-off compact, written by its record, records::HandoffPayload,
// with the same keys in the same order.)
class Out {
 public:
  using Kept = std::function<const KeptMembers*(const HandoffPayload&)>;
  Out(std::string& s, const Kept* kept) : s_(s), kept_(kept) {}

  void line(int level) {
    s_ += '\n';
    s_.append(static_cast<std::size_t>(level) * 2, ' ');
  }
  // A member of an object whose members stand at `level`.
  void key(std::string_view k, int level, bool first) {
    if (!first) s_ += ',';
    line(level);
    s_ += '"';
    s_ += k;
    s_ += "\": ";
  }
  void text(std::string_view v) { json::append_string(s_, v); }
  void opt_text(const std::optional<std::string>& v) {
    if (v)
      text(*v);
    else
      s_ += "null";
  }
  void number(std::uint64_t v) { append_u64(s_, v); }
  void opt_number(const std::optional<std::uint64_t>& v) {
    if (v)
      number(*v);
    else
      s_ += "null";
  }

  void raw_members(const std::vector<std::pair<std::string, std::string>>& members, int level) {
    for (const auto& [k, v] : members) {
      s_ += ',';
      line(level);
      json::append_string(s_, k);
      s_ += ": ";
      s_ += v;
    }
  }

  // An object standing at `level`; its members at level + 1.
  void item(const HandoffItem& f, int level, const std::vector<std::pair<std::string, std::string>>* extra) {
    s_ += '{';
    key("filepath", level + 1, true);
    text(f.filepath);
    key("filename", level + 1, false);
    text(f.filename);
    key("instrument", level + 1, false);
    opt_text(f.instrument);
    key("category", level + 1, false);
    opt_text(f.category);
    key("pad_index", level + 1, false);
    opt_number(f.pad_index);
    if (extra) raw_members(*extra, level + 1);
    line(level);
    s_ += '}';
  }

  void payload(const HandoffPayload& h, int level) {
    const int m = level + 1;
    const KeptMembers* kept = kept_ && *kept_ ? (*kept_)(h) : nullptr;
    s_ += '{';
    key("id", m, true);
    text(h.id);
    key("timestamp", m, false);
    number(h.timestamp);
    key("source_suite", m, false);
    text(h.source_suite);
    key("target_suite", m, false);
    text(h.target_suite);
    key("payload_type", m, false);
    text(h.payload_type);
    key("title", m, false);
    text(h.title);
    key("author", m, false);
    opt_text(h.author);
    key("kit_name", m, false);
    opt_text(h.kit_name);
    key("vibe", m, false);
    opt_text(h.vibe);
    key("files", m, false);
    if (h.files.empty()) {
      s_ += "[]";
    } else {
      s_ += '[';
      for (std::size_t i = 0; i < h.files.size(); ++i) {
        if (i) s_ += ',';
        line(m + 1);
        item(h.files[i], m + 1, kept && i < kept->files.size() ? &kept->files[i] : nullptr);
      }
      line(m);
      s_ += ']';
    }
    key("status", m, false);
    text(h.status);
    if (kept) raw_members(kept->members, m);
    line(level);
    s_ += '}';
  }

  void list(const std::vector<HandoffPayload>& hs) {
    if (hs.empty()) {
      s_ += "[]";
      return;
    }
    s_ += '[';
    for (std::size_t i = 0; i < hs.size(); ++i) {
      if (i) s_ += ',';
      line(1);
      payload(hs[i], 1);
    }
    line(0);
    s_ += ']';
  }

 private:
  std::string& s_;
  const Kept* kept_;
};

bool declared(const json::RecordDesc& desc, std::string_view key) {
  for (const auto& f : desc.fields)
    if (f.key == key) return true;
  return false;
}

std::vector<std::pair<std::string, std::string>> undeclared_of(const boost::json::object& o,
                                                               const json::RecordDesc& desc) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& m : o)
    if (!declared(desc, m.key())) out.emplace_back(std::string(m.key()), boost::json::serialize(m.value()));
  return out;
}

// A rough size of the text, so the output grows once.
std::size_t estimate(const std::vector<HandoffPayload>& hs) {
  std::size_t n = 2;
  for (const auto& h : hs) {
    n += 320 + h.id.size() + h.source_suite.size() + h.target_suite.size() + h.title.size();
    for (const auto& f : h.files) n += 160 + f.filepath.size() + f.filename.size();
  }
  return n;
}

}  // namespace

std::expected<std::vector<HandoffPayload>, std::string> read_manifest(std::string_view text) {
  // The payload's own field table, with its list of files held to objects.
  static const json::RecordDesc desc = [] {
    json::RecordDesc d = HandoffPayload::schema();
    for (auto& f : d.fields)
      if (f.key == "files") f.decode = read_files;
    return d;
  }();

  json::Reader r(text, json::DecodeMode::CommandLine);
  std::vector<HandoffPayload> out;
  auto fail = [&] { return std::unexpected(r.take_failure().text(true)); };
  if (!r.begin_list()) return fail();
  while (true) {
    bool more = false;
    if (!r.next_element(more)) return fail();
    if (!more) break;
    r.push_index(out.size());
    HandoffPayload h;
    if (!read_object(r, desc, &h)) return fail();
    r.pop();
    out.push_back(std::move(h));
  }
  r.end_list();
  if (!r.finish()) return fail();
  return out;
}

bool KeptMembers::empty() const {
  if (!members.empty()) return false;
  for (const auto& f : files)
    if (!f.empty()) return false;
  return true;
}

std::vector<KeptMembers> undeclared_members(std::string_view text) {
  std::vector<KeptMembers> out;
  boost::json::parse_options opts;
  opts.max_depth = 64;
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(text, ec, {}, opts);
  if (ec || !v.is_array()) return out;
  for (const auto& entry : v.get_array()) {
    KeptMembers k;
    if (const auto* o = entry.if_object()) {
      k.members = undeclared_of(*o, HandoffPayload::schema());
      if (const auto* files = o->if_contains("files"); files && files->is_array())
        for (const auto& f : files->get_array())
          k.files.push_back(f.is_object() ? undeclared_of(f.get_object(), HandoffItem::schema())
                                          : std::vector<std::pair<std::string, std::string>>{});
    }
    out.push_back(std::move(k));
  }
  return out;
}

std::string write_manifest(const std::vector<HandoffPayload>& handoffs,
                           const std::function<const KeptMembers*(const HandoffPayload&)>& kept) {
  std::string s;
  s.reserve(estimate(handoffs) * 3 / 2);
  Out(s, &kept).list(handoffs);
  return s;
}

std::string file_name_of(std::string_view path) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  std::size_t i = 0;
  // A Windows prefix carries no file name: a drive ("C:") or a share
  // ("\\server\share").
  if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
    i = 2;
    for (int part = 0; part < 2; ++part) {
      while (i < path.size() && !is_sep(path[i])) ++i;
      if (part == 0 && i < path.size()) ++i;
    }
  } else if (path.size() >= 2 && path[1] == ':' &&
             ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    i = 2;
  }
  std::string_view last;
  while (i < path.size()) {
    while (i < path.size() && is_sep(path[i])) ++i;
    const std::size_t start = i;
    while (i < path.size() && !is_sep(path[i])) ++i;
    const std::string_view part = path.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (last.empty() || last == "..") return "sample.wav";
  return std::string(last);
}

}  // namespace handoff
