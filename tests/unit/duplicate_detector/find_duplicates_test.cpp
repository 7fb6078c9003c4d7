// Duplicate detection over real files in a temporary folder: the match rules
// as a table of pairs, the grouping rules, and the report against a plain
// pair-by-pair run over a larger corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "duplicate_detector/duplicate_detector.h"
#include "text/text.h"
#include "unit/sample_enhancer/fixtures.h"

namespace {

using namespace enhancer_test;
using records::SampleInfo;

SampleInfo sample(const fs::path& file, const std::string& category, float duration, float brightness = 1000,
                  float rms = -12, const std::string& note = "", std::optional<std::uint64_t> pad = {}) {
  SampleInfo s;
  s.filepath = file.string();
  s.filename = file.filename().string();
  s.category_heuristic = category;
  s.duration = duration;
  s.brightness = brightness;
  s.rms_db = rms;
  s.note = note;
  s.pad_index = pad;
  return s;
}

// A decaying noise burst of 0.5 s, the same one for a seed, at a gain.
void write_burst(const fs::path& p, unsigned seed, float gain, int rate = 44100) {
  auto x = noise(static_cast<std::size_t>(rate / 2), 0.9f, seed);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] *= gain * std::exp(-8.0f * static_cast<float>(i) / rate);
  write_wav(p, x, rate, 1, SF_FORMAT_PCM_16);
}

TEST(FindDuplicates, PairRules) {
  TempDir dir;
  write_bytes(dir / "a.wav", std::string(5000, 'a'));
  write_bytes(dir / "copy.wav", std::string(5000, 'a'));
  // The same first 4 KiB, different afterwards: the fold agrees, the bytes not.
  write_bytes(dir / "head.wav", std::string(4096, 'a') + std::string(904, 'b'));
  // Two bytes swapped 16 places apart inside the first block, and the same size.
  std::string swapped(5000, 'a');
  swapped[10] = 'x';
  std::string swapped2(5000, 'a');
  swapped2[26] = 'x';
  write_bytes(dir / "sw1.wav", swapped);
  write_bytes(dir / "sw2.wav", swapped2);
  write_bytes(dir / "Kick_01.wav", "short");
  write_bytes(dir / "kick_01.WAV", "longer one");
  // One sound, its copy 6 dB down (so no byte copy), and another sound of the
  // same kind and length.
  write_burst(dir / "twin1.wav", 1, 1.0f);
  write_burst(dir / "twin2.wav", 1, 0.5f);
  write_burst(dir / "other.wav", 2, 1.0f);

  struct Case {
    const char* what;
    SampleInfo a, b;
    const char* match;  // nullptr: no group
    float score;
  } cases[] = {
      {"one file on pads 3 and 7", sample(dir / "a.wav", "Kick", 0.5f, 1000, -12, "", 3),
       sample(dir / "a.wav", "Kick", 0.5f, 1000, -12, "", 7), "Exact Binary Match", 1.0f},
      {"one file on a pad and off it", sample(dir / "a.wav", "Kick", 0.5f, 1000, -12, "", 3),
       sample(dir / "a.wav", "Kick", 9.0f, 5000, 0), "Exact Binary Match", 1.0f},
      {"the same entry twice", sample(dir / "a.wav", "Kick", 0.5f), sample(dir / "a.wav", "Kick", 0.5f), nullptr, 0},
      {"the same entry on one pad", sample(dir / "a.wav", "Kick", 0.5f, 1000, -12, "", 2),
       sample(dir / "a.wav", "Kick", 0.5f, 1000, -12, "", 2), nullptr, 0},
      {"a copy under another name", sample(dir / "a.wav", "Kick", 0.5f, 1000),
       sample(dir / "copy.wav", "Kick", 0.505f, 9000), "Exact Binary Match", 1.0f},
      {"a copy in another category", sample(dir / "a.wav", "Kick", 0.5f), sample(dir / "copy.wav", "Snare", 0.5f),
       "Exact Binary Match", 1.0f},
      {"a copy 0.012 s apart", sample(dir / "a.wav", "Kick", 0.5f, 1000),
       sample(dir / "copy.wav", "Kick", 0.512f, 9000), nullptr, 0},
      {"only the first block alike", sample(dir / "a.wav", "Kick", 0.5f, 1000),
       sample(dir / "head.wav", "Kick", 0.5f, 9000), nullptr, 0},
      {"a fold alike, bytes not", sample(dir / "sw1.wav", "Kick", 0.5f, 1000),
       sample(dir / "sw2.wav", "Kick", 0.5f, 9000), nullptr, 0},
      {"names alike, 0.02 s apart", sample(dir / "Kick_01.wav", "Kick", 0.5f, 1000),
       sample(dir / "kick_01.WAV", "Kick", 0.52f, 9000), "Identical Filename & Signature", 0.99f},
      {"names alike, 0.04 s apart", sample(dir / "Kick_01.wav", "Kick", 0.5f),
       sample(dir / "kick_01.WAV", "Kick", 0.54f), nullptr, 0},
      {"twins 0.01 s apart", sample(dir / "twin1.wav", "Kick", 0.5f), sample(dir / "twin2.wav", "Kick", 0.51f),
       "Acoustic Twin (Same Frequency & Envelope)", 0.94f},
      {"twins of one length", sample(dir / "twin1.wav", "Kick", 0.5f), sample(dir / "twin2.wav", "Kick", 0.5f),
       "Acoustic Twin (Same Frequency & Envelope)", 0.96f},
      {"twins 0.026 s apart", sample(dir / "twin1.wav", "Kick", 0.5f), sample(dir / "twin2.wav", "Kick", 0.526f),
       nullptr, 0},
      {"notes C2 and none", sample(dir / "twin1.wav", "Kick", 0.5f, 1000, -12, "C2"),
       sample(dir / "twin2.wav", "Kick", 0.5f, 1000, -12, ""), "Acoustic Twin (Same Frequency & Envelope)", 0.96f},
      {"notes C2 and D2", sample(dir / "twin1.wav", "Kick", 0.5f, 1000, -12, "C2"),
       sample(dir / "twin2.wav", "Kick", 0.5f, 1000, -12, "D2"), nullptr, 0},
      // The sounds decide, not the figures of the records: those are defaults
      // by category for quickly analysed sounds, and a gain change moves levels.
      {"records alike, sounds not", sample(dir / "twin1.wav", "Kick", 0.5f), sample(dir / "other.wav", "Kick", 0.5f),
       nullptr, 0},
      {"brightness 2000 and 2110", sample(dir / "twin1.wav", "Kick", 0.5f, 2000),
       sample(dir / "twin2.wav", "Kick", 0.5f, 2110), "Acoustic Twin (Same Frequency & Envelope)", 0.96f},
      {"RMS 6 dB apart", sample(dir / "twin1.wav", "Kick", 0.5f, 1000, -12),
       sample(dir / "twin2.wav", "Kick", 0.5f, 1000, -18), "Acoustic Twin (Same Frequency & Envelope)", 0.96f},
      {"a missing file cannot be heard", sample(dir / "gone.wav", "Kick", 0.5f),
       sample(dir / "twin2.wav", "Kick", 0.5f), nullptr, 0},
      {"a file that is not audio", sample(dir / "a.wav", "Kick", 0.5f), sample(dir / "twin2.wav", "Kick", 0.5f),
       nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<SampleInfo> in = {c.a, c.b};
    const auto r = duplicate_detector::find_duplicates(in);
    EXPECT_EQ(r.total_scanned, 2u);
    if (!c.match) {
      EXPECT_TRUE(r.groups.empty());
      EXPECT_EQ(r.total_duplicates_found, 0u);
      continue;
    }
    ASSERT_EQ(r.groups.size(), 1u);
    const auto& g = r.groups[0];
    EXPECT_EQ(g.group_id, "dup_grp_1");
    EXPECT_EQ(g.match_type, c.match);
    EXPECT_NEAR(g.similarity_score, c.score, 1e-5);
    EXPECT_EQ(g.original.filepath, c.a.filepath);
    EXPECT_EQ(g.original.pad_index, c.a.pad_index);
    ASSERT_EQ(g.duplicates.size(), 1u);
    EXPECT_EQ(g.duplicates[0].pad_index, c.b.pad_index);
    EXPECT_EQ(g.duplicates[0].match_type, c.match);
    EXPECT_NEAR(g.duplicates[0].similarity_score.value_or(0), c.score, 1e-5);
    EXPECT_EQ(r.duplicate_groups_count, 1u);
    EXPECT_EQ(r.total_duplicates_found, 1u);
  }
}

TEST(FindDuplicates, SixtyNoiseBurstsOfOneLengthAreNoTwinsButAQuieterCopyIs) {
  // Records that agree in every figure (category, length, the quick
  // analysis's default brightness and level) over sounds that do not.
  TempDir dir;
  std::vector<SampleInfo> in;
  for (unsigned i = 0; i < 60; ++i) {
    const fs::path p = dir / ("noise_" + std::to_string(i) + ".wav");
    write_burst(p, 100 + i, 1.0f);
    in.push_back(sample(p, "Snare", 0.5f, 2800, -12));
  }
  EXPECT_EQ(duplicate_detector::find_duplicates(in).duplicate_groups_count, 0u);

  write_burst(dir / "noise_7_quiet.wav", 107, 0.5f);  // -6 dB
  in.push_back(sample(dir / "noise_7_quiet.wav", "Snare", 0.5f, 2800, -18));
  const auto r = duplicate_detector::find_duplicates(in);
  ASSERT_EQ(r.groups.size(), 1u);
  EXPECT_EQ(r.groups[0].original.filename, "noise_7.wav");
  EXPECT_EQ(r.groups[0].duplicates[0].filename, "noise_7_quiet.wav");
  EXPECT_EQ(r.groups[0].match_type, "Acoustic Twin (Same Frequency & Envelope)");
}

TEST(FindDuplicates, GroupsItemsAndNumbering) {
  TempDir dir;
  write_burst(dir / "a.wav", 1, 1.0f);
  fs::copy_file(dir / "a.wav", dir / "b.wav");
  write_burst(dir / "t.wav", 1, 0.7f);
  for (const char* n : {"x1.wav", "x2.wav", "x3.wav"}) write_burst(dir / n, 3, 0.5f + 0.1f * static_cast<float>(n[1]));
  for (const char* n : {"s1.wav", "s2.wav"}) write_burst(dir / n, 4, 1.0f);
  for (const char* n : {"k1.wav", "k2.wav"}) write_burst(dir / n, 5, 1.0f);
  for (const char* n : {"k3.wav", "k4.wav"}) write_burst(dir / n, 6, 1.0f);
  const auto size = fs::file_size(dir / "a.wav");
  EXPECT_EQ(duplicate_detector::find_duplicates({}).total_scanned, 0u);
  const std::vector<SampleInfo> one = {sample(dir / "a.wav", "Kick", 0.5f)};
  const auto single = duplicate_detector::find_duplicates(one);
  EXPECT_EQ(single.total_scanned, 1u);
  EXPECT_TRUE(single.groups.empty());

  // A byte copy then a twin: the type names the last, the score the best.
  {
    std::vector<SampleInfo> in = {sample(dir / "a.wav", "Kick", 0.5f), sample(dir / "b.wav", "Kick", 0.5f),
                                  sample(dir / "t.wav", "Kick", 0.505f)};
    in[0].pitch_hz = 55;
    const auto r = duplicate_detector::find_duplicates(in);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].match_type, "Acoustic Twin (Same Frequency & Envelope)");
    EXPECT_FLOAT_EQ(r.groups[0].similarity_score, 1.0f);
    EXPECT_EQ(r.total_duplicates_found, 2u);
    const auto& o = r.groups[0].original;
    EXPECT_FALSE(o.id);
    EXPECT_EQ(o.pitch_hz, 55.0f);
    EXPECT_EQ(o.file_size_bytes, size);
  }
  // A and C match, B and C match, A and B do not: C joins A, B stays alone.
  {
    const std::vector<SampleInfo> in = {sample(dir / "x1.wav", "Kick", 0.50f, 1000),
                                        sample(dir / "x2.wav", "Kick", 0.53f, 1000),
                                        sample(dir / "x3.wav", "Kick", 0.515f, 1000)};
    const auto r = duplicate_detector::find_duplicates(in);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].original.filepath, in[0].filepath);
    ASSERT_EQ(r.groups[0].duplicates.size(), 1u);
    EXPECT_EQ(r.groups[0].duplicates[0].filepath, in[2].filepath);
  }
  // Groups are numbered in list order.
  {
    const std::vector<SampleInfo> in = {
        sample(dir / "s1.wav", "Snare", 0.2f), sample(dir / "k1.wav", "Kick", 0.5f),
        sample(dir / "k2.wav", "Kick", 0.51f), sample(dir / "s2.wav", "Snare", 0.21f),
        sample(dir / "k3.wav", "Kick", 0.9f),  sample(dir / "k4.wav", "Kick", 0.91f),
    };
    const auto r = duplicate_detector::find_duplicates(in);
    ASSERT_EQ(r.groups.size(), 3u);
    EXPECT_EQ(r.groups[0].original.category, "Snare");
    EXPECT_EQ(r.groups[1].original.filepath, in[1].filepath);
    EXPECT_EQ(r.groups[2].original.filepath, in[4].filepath);
    EXPECT_EQ(r.groups[2].group_id, "dup_grp_3");
  }
}

// A copy under a name of another category is found all the same: the bytes
// (a renamed file) and the sound (a quieter copy).
TEST(FindDuplicates, CopiesAreFoundAcrossCategories) {
  TempDir dir;
  write_burst(dir / "Kick Hard 01.wav", 1, 1.0f);
  fs::copy_file(dir / "Kick Hard 01.wav", dir / "Clap Real Wav.aif");
  write_burst(dir / "Snare Soft.wav", 2, 1.0f);
  write_burst(dir / "Perc Quiet.wav", 2, 0.4f);
  const std::vector<SampleInfo> in = {sample(dir / "Kick Hard 01.wav", "Kick", 0.5f),
                                      sample(dir / "Clap Real Wav.aif", "Percussion", 0.5f),
                                      sample(dir / "Snare Soft.wav", "Snare", 0.5f),
                                      sample(dir / "Perc Quiet.wav", "Percussion", 0.5f)};
  const auto r = duplicate_detector::find_duplicates(in);
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].match_type, "Exact Binary Match");
  EXPECT_EQ(r.groups[0].duplicates.at(0).filepath, in[1].filepath);
  EXPECT_EQ(r.groups[1].match_type, "Acoustic Twin (Same Frequency & Envelope)");
  EXPECT_EQ(r.groups[1].duplicates.at(0).filepath, in[3].filepath);
}

// The rules read pair by pair, as plainly as they are stated, reading whole
// files: what the indexed search must reproduce exactly.
duplicate_detector::DuplicateScanReport pairwise(const std::vector<SampleInfo>& in) {
  duplicate_detector::DuplicateScanReport rep;
  rep.total_scanned = in.size();
  if (in.size() < 2) return rep;
  const auto items = duplicate_detector::duplicate_feature_map(in);
  const std::size_t none = items.size();
  // Byte copies first: each copies the first earlier sample it is a copy of.
  std::vector<std::size_t> copy_of(items.size(), none);
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (copy_of[n] != none) continue;
    for (std::size_t u = n + 1; u < items.size(); ++u) {
      if (copy_of[u] != none) continue;
      const auto &a = items[n], &b = items[u];
      const bool copy = a.filepath == b.filepath
                            ? a.pad_index != b.pad_index
                            : a.file_size_bytes && a.file_size_bytes == b.file_size_bytes &&
                                  std::fabs(a.duration - b.duration) < 0.01f &&
                                  read_bytes(a.filepath) == read_bytes(b.filepath);
      if (copy) copy_of[u] = n;
    }
  }
  std::vector<bool> placed(items.size()), has_copies(items.size());
  for (std::size_t c : copy_of)
    if (c != none) has_copies[c] = true;
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (copy_of[n] != none || (placed[n] && !has_copies[n])) continue;
    const bool only_copies = placed[n];
    duplicate_detector::DuplicateGroup g;
    for (std::size_t u = n + 1; u < items.size(); ++u) {
      if (placed[u]) continue;
      const auto &a = items[n], &b = items[u];
      const float dd = std::fabs(a.duration - b.duration);
      std::string kind;
      float score = 0;
      if (copy_of[u] == n) {
        kind = "Exact Binary Match", score = 1;
      } else if (copy_of[u] != none || only_copies || a.filepath == b.filepath) {
        continue;
      } else if (dd < 0.03f && text::to_lower(a.filename) == text::to_lower(b.filename)) {
        kind = "Identical Filename & Signature", score = 0.99f;
      } else if (dd < 0.025f && (a.note == b.note || a.note.empty() || b.note.empty()) &&
                 duplicate_detector::same_sound(a.filepath, b.filepath)) {
        kind = "Acoustic Twin (Same Frequency & Envelope)", score = 0.96f - std::min(2 * dd, 0.04f);
      } else {
        continue;
      }
      placed[u] = true;
      auto dup = b;
      dup.match_type = kind;
      dup.similarity_score = score;
      g.duplicates.push_back(dup);
      g.match_type = kind;
      g.similarity_score = std::max(g.similarity_score, score);
    }
    if (g.duplicates.empty()) continue;
    g.group_id = "dup_grp_" + std::to_string(rep.groups.size() + 1);
    g.original = items[n];
    rep.total_duplicates_found += g.duplicates.size();
    rep.groups.push_back(std::move(g));
  }
  rep.duplicate_groups_count = rep.groups.size();
  return rep;
}

// A kick, a near twin of it, and a byte copy of the twin (on a pad and under
// another name): the copy is the twin's copy, never a twin of the first kick,
// and every item names its own match.
TEST(FindDuplicates, AByteCopyIsCalledACopyOfWhatItCopies) {
  TempDir dir;
  write_burst(dir / "kick.wav", 1, 1.0f);
  write_burst(dir / "kick_twin.wav", 1, 0.6f);
  fs::copy_file(dir / "kick_twin.wav", dir / "copy of twin.wav");
  const std::vector<SampleInfo> in = {sample(dir / "kick.wav", "Kick", 0.5f),
                                      sample(dir / "kick_twin.wav", "Kick", 0.5f),
                                      sample(dir / "copy of twin.wav", "Kick", 0.5f),
                                      sample(dir / "kick_twin.wav", "Kick", 0.5f, 1000, -12, "", 3)};
  const auto r = duplicate_detector::find_duplicates(in);
  ASSERT_EQ(r.groups.size(), 2u);
  EXPECT_EQ(r.groups[0].original.filepath, in[0].filepath);
  ASSERT_EQ(r.groups[0].duplicates.size(), 1u);
  const auto& twin = r.groups[0].duplicates[0];
  EXPECT_EQ(twin.filepath, in[1].filepath);
  EXPECT_EQ(twin.match_type, "Acoustic Twin (Same Frequency & Envelope)");
  EXPECT_FLOAT_EQ(twin.similarity_score.value_or(0), 0.96f);
  EXPECT_FALSE(r.groups[0].original.match_type);
  EXPECT_FALSE(r.groups[0].original.similarity_score);

  EXPECT_EQ(r.groups[1].original.filepath, in[1].filepath);
  EXPECT_EQ(r.groups[1].match_type, "Exact Binary Match");
  ASSERT_EQ(r.groups[1].duplicates.size(), 2u);
  for (const auto& d : r.groups[1].duplicates) {
    EXPECT_EQ(d.match_type, "Exact Binary Match") << d.filepath;
    EXPECT_EQ(d.similarity_score, 1.0f);
  }
  EXPECT_EQ(r.groups[1].duplicates[0].filepath, in[2].filepath);
  EXPECT_EQ(r.groups[1].duplicates[1].pad_index, 3u);
  EXPECT_EQ(r.total_duplicates_found, 3u);

  // What a kit reads of it: the copy repeats the twin, so it repeats the kick
  // too, through the twin's group.
  const auto of = duplicate_detector::first_sound_of(r);
  EXPECT_EQ(of, (std::unordered_map<std::string, std::string>{{in[1].filepath, in[0].filepath},
                                                              {in[2].filepath, in[0].filepath}}));
}

TEST(FindDuplicates, SameReportAsAPlainPairwiseRun) {
  TempDir dir;
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> pick(0, 99);
  const char* cats[] = {"Kick", "Snare", "Hihat"};
  const char* notes[] = {"", "C2", "D2"};
  std::vector<SampleInfo> in;
  for (int i = 0; i < 1500; ++i) {
    const int kind = pick(rng);
    SampleInfo s;
    if (kind < 8 && !in.empty()) {  // a byte copy of an earlier file, or the same file again
      s = in[static_cast<std::size_t>(pick(rng)) % in.size()];
      if (kind < 4) {
        const fs::path p = dir / ("copy" + std::to_string(i) + ".wav");
        fs::copy_file(s.filepath, p);
        s.filepath = p.string();
        s.filename = p.filename().string();
      } else if (kind < 6) {
        s.pad_index = static_cast<std::uint64_t>(pick(rng) % 3);
      }
      s.duration += static_cast<float>(pick(rng) % 3) * 0.004f;
    } else if (kind < 16) {
      // Real sounds: one of four, at a gain of its own, so that sounds twin
      // without their bytes being alike.
      const fs::path p = dir / ("sound" + std::to_string(i) + ".wav");
      write_burst(p, static_cast<unsigned>(pick(rng) % 4), 0.3f + 0.005f * static_cast<float>(pick(rng)), 22050);
      s = sample(p, cats[pick(rng) % 2], 0.5f + static_cast<float>(pick(rng) % 5) * 0.004f, 1000, -12,
                 notes[pick(rng) % 2]);
    } else {
      // Sizes from a small range so equal sizes with other contents happen;
      // the first 4 KiB often alike.
      const int size = 4096 + pick(rng) % 40;
      std::string bytes(static_cast<std::size_t>(size), static_cast<char>('a' + pick(rng) % 2));
      bytes[static_cast<std::size_t>(size - 1)] = static_cast<char>(pick(rng));
      const std::string name =
          (kind % 5 == 0 ? "Kick_" : "kick_") + std::to_string(pick(rng) % 40) + (kind % 2 ? ".wav" : ".WAV");
      const fs::path folder = dir / std::to_string(i);
      fs::create_directory(folder);
      write_bytes(folder / name, bytes);
      s = sample(folder / name, cats[pick(rng) % 3], 0.3f + static_cast<float>(pick(rng)) * 0.004f,
                 900.0f + static_cast<float>(pick(rng)), -12.0f + static_cast<float>(pick(rng) % 3) * 0.5f,
                 notes[pick(rng) % 3]);
    }
    in.push_back(s);
  }
  const auto fast = duplicate_detector::find_duplicates(in);
  const auto plain = pairwise(in);
  EXPECT_GT(fast.groups.size(), 50u);  // the corpus does produce groups of every kind
  EXPECT_TRUE(std::ranges::any_of(fast.groups, [](const auto& g) {
    return g.match_type == "Acoustic Twin (Same Frequency & Envelope)";
  }));
  EXPECT_EQ(fast, plain);
  // Room for a few traces only: traces let go are worked out again, alike.
  EXPECT_EQ(duplicate_detector::find_duplicates(in, 20000), plain);
}

}  // namespace
