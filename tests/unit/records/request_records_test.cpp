// The request records with rules of their own: defaults filled by the decoder,
// the one alias, nested records and their paths, repeated keys inside nested
// lists, and the kit requests' curation setting and index checks.
#include "decode_helpers.h"
#include "records/enhancer_params.h"
#include "records/handoff.h"
#include "records/kit_format_requests.h"
#include "records/kit_requests.h"
#include "records/pad_preset.h"
#include "server/builder_records.h"
#include "server/enhancer_records.h"
#include "server/integrations_records.h"
#include "server/kits_records.h"
#include "server/library_records.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace records;
using records_test::decoded;
using records_test::failure_text;
using records_test::outcome;

// Checks how request texts become records and how refusals are worded. Texts go through outcome()
// when the path and message matter, through decoded() when the values matter, and through
// decode_record directly when path and message are checked apart. Much of the file turns on one
// distinction: an optional field accepts null but needs its place in the array form, while a
// defaulted field refuses null but may be passed over. The last tests leave decoding and check the
// rules applied to filled records: curation settings and swap positions. The sample, slot and
// params texts are shared building blocks, so editing one affects several tests.
constexpr const char* kSample =
    R"({"filepath":"/a.wav","filename":"a.wav","category_heuristic":"Kick","duration":1,"sample_rate":44100,)"
    R"("channels":2,"bit_depth":16,"bpm":120,"note":"C","brightness":800,"peak_db":-1,"rms_db":-12,"rating":0})";

// Builds a JSON array of n copies of the same valid sample. The comma goes before each element but
// the first, so n = 0 gives [] and no count leaves a trailing comma.
std::string samples(int n) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + kSample;
  return s + "]";
}

// ---------------------------------------------------------------------------
// EnhancerParams

std::string params_object(bool with_defaulted) {
  std::string s =
      R"({"vibe_name":"Pop","eq_200hz":1,"highpass_freq":30,"lowpass_freq":18000,"drive_db":2,"comp_threshold":-18,)"
      R"("comp_ratio":4,"comp_attack_ms":5,"comp_release_ms":80,"clipper_threshold":-0.3,)"
      R"("transient_attack_boost":2,"transient_sustain_db":-1,"saturation_drive":0.2,"saturation_mix":0.3,)"
      R"("harmonic_odd_even":0.1,"presence_boost_hz":4000,"presence_boost_db":1.5,"mud_freq":300,"mud_cut_db":-2,)"
      R"("mud_q":1.2,"wow_flutter":0)";
  if (with_defaulted) s += R"(,"harshness_freq":5000,"harshness_cut_db":2,"strict_mono_sub":true)";
  return s + "}";
}

TEST(EnhancerParams, DefaultsFillTheThreeOptionalSettings) {
  const EnhancerParams p = decoded<EnhancerParams>(params_object(false));
  // These numbers are the decoder's own fallbacks, as the text has none of the three keys. The
  // second decode uses different values, so a default that overrode a given value would be
  // noticed.
  EXPECT_EQ(p.harshness_freq, 3800.0f);
  EXPECT_EQ(p.harshness_cut_db, 1.5f);
  EXPECT_FALSE(p.strict_mono_sub);
  EXPECT_EQ(p.comp_ratio, 4.0f);

  const EnhancerParams q = decoded<EnhancerParams>(params_object(true));
  EXPECT_EQ(q.harshness_freq, 5000.0f);
  EXPECT_TRUE(q.strict_mono_sub);
}

TEST(EnhancerParams, RefusalsOfTheSettings) {
  // Reopens the object by dropping its last brace, appends the extra key and closes it again. It
  // starts from the text without the defaulted keys, so adding one of them does not count as a
  // repeat.
  auto with = [](std::string extra) {
    std::string s = params_object(false);
    s.pop_back();
    return s + "," + extra + "}";
  };
  // A default stands in for a missing key, not for null: null is a value of the wrong type and is
  // refused under the field's path.
  EXPECT_EQ(outcome<EnhancerParams>(with(R"("harshness_freq":null)")),
            "harshness_freq: invalid type: null, expected f32");
  // Numbers are not turned into booleans, so 1 does not stand for true.
  EXPECT_EQ(outcome<EnhancerParams>(with(R"("strict_mono_sub":1)")),
            "strict_mono_sub: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(outcome<EnhancerParams>(with(R"("strict_mono_sub":null)")),
            "strict_mono_sub: invalid type: null, expected a boolean");
  // Many fields are missing here, but one is reported: the first in the record's order, although a
  // later field was given.
  EXPECT_EQ(outcome<EnhancerParams>(R"({"highpass_freq":1})"), "missing field `vibe_name`");
  std::string wrong_case = params_object(false);
  // Both spellings have eight characters, so the replacement leaves the rest of the text intact.
  // Keys are matched by exact case; the misspelt one is skipped as unknown, and the refusal then
  // names the field that was not filled.
  wrong_case.replace(wrong_case.find("eq_200hz"), 8, "eq_200Hz");
  EXPECT_EQ(outcome<EnhancerParams>(wrong_case), "missing field `eq_200hz`");
}

TEST(EnhancerParams, PositionalFormPassesOverTheDefaultedSettings) {
  // Gives an array whose first element is a text and whose element i is the number i, so a decoded
  // value tells which position it was read from.
  auto array_of = [](int n) {
    std::string s = "[\"Dark\"";
    for (int i = 1; i < n; ++i) s += "," + std::to_string(i);
    return s + "]";
  };
  // Elements 0 to 22 are present and only the last position, 23, is missing. The harshness
  // settings sit at 20 and 21, before wow_flutter at 22, so the positional order is not that of
  // the object text above.
  const EnhancerParams p = decoded<EnhancerParams>(array_of(23));
  EXPECT_EQ(p.harshness_freq, 20.0f);
  EXPECT_EQ(p.harshness_cut_db, 21.0f);
  EXPECT_EQ(p.wow_flutter, 22.0f);
  // Position 23 is past the end of the array, and since the field has a default the record is
  // still complete.
  EXPECT_FALSE(p.strict_mono_sub);
  const std::string t = ", expected struct EnhancerParams with 24 elements";
  // Position 22 is required, so an array that ends at 21 fails there. The length named in the
  // refusal is the position where decoding had to stop.
  EXPECT_EQ(outcome<EnhancerParams>(array_of(22)), "invalid length 22" + t);
  // The same 22 for an array of only 20 elements: positions 20 and 21 have defaults and are passed
  // over, and the first that cannot be filled is 22.
  EXPECT_EQ(outcome<EnhancerParams>(array_of(20)), "invalid length 22" + t);
  // Position 19 has no default, so decoding stops there at once and the number matches the real
  // length.
  EXPECT_EQ(outcome<EnhancerParams>(array_of(19)), "invalid length 19" + t);
}

// The round trip must be exact: each float is written as its widened double, and reading that back
// into 32 bits gives the same float again, so plain equality can be used.
TEST(EnhancerParams, WhatTheEngineWritesDecodesBackUnchanged) {
  const EnhancerParams p = decoded<EnhancerParams>(params_object(true));
  const std::string text = json::serialize(p.serialize());
  // Encoding writes the defaulted settings as well, hence all 24 keys whatever the request left
  // out.
  EXPECT_EQ(p.serialize().size(), 24u);
  EXPECT_EQ(decoded<EnhancerParams>(text), p);
  EXPECT_NE(text.find(R"("saturation_drive":0.20000000298023224)"), std::string::npos);
  // The last 23 characters are exactly this key, its value and the closing brace, which proves
  // that strict_mono_sub is written last.
  EXPECT_EQ(text.substr(text.size() - 23), R"("strict_mono_sub":true})");
}

TEST(EnhancerParams, ParamsOfAProcessRequest) {
  EXPECT_EQ(outcome<server::EnhancerAnalyzePayload>(R"(["/x.wav"])"), "ok");
  // Null means no params were given, which differs from the empty object in the next check: that
  // one is read as a full settings record and fails at its first required field.
  auto none = decoded<EnhancerProcessPayload>(R"({"filepath":"/x.wav","params":null})");
  EXPECT_FALSE(none.params);
  EXPECT_EQ(outcome<EnhancerProcessPayload>(R"({"filepath":"/x.wav","params":{}})"),
            "params: missing field `vibe_name`");
  // The array form has the record's three positions, exactly.
  EXPECT_EQ(outcome<EnhancerProcessPayload>(R"(["/x.wav",null])"),
            "invalid length 2, expected struct EnhancerProcessPayload with 3 elements");
  EXPECT_EQ(decoded<EnhancerProcessPayload>(R"(["/x.wav",null,null])").filepath, "/x.wav");
  // Only the refusal of a fourth element is checked here; its wording is left free.
  EXPECT_NE(outcome<EnhancerProcessPayload>(R"(["/x.wav",null,null,true])"), "ok");
  // A key of no field is skipped, "preview" too.
  EXPECT_EQ(outcome<EnhancerProcessPayload>(R"({"filepath":"/x.wav","preview":true})"), "ok");
}

// ---------------------------------------------------------------------------
// Portable-format requests

TEST(ExportRequest, OutputDirIsDefaultedNotOptional) {
  // The key is left out and becomes an empty text. Whoever uses the request sees the same value as
  // when the client sends "" itself, so the two cannot be told apart.
  const ExportRequest e = decoded<ExportRequest>(R"({"format_id":"live","kit_name":"K","sample_paths":["/a.wav"]})");
  EXPECT_EQ(e.output_dir, "");
  EXPECT_EQ(outcome<ExportRequest>(R"({"format_id":"live","kit_name":"K","output_dir":null,"sample_paths":[]})"),
            "output_dir: invalid type: null, expected a string");
  EXPECT_EQ(outcome<ExportRequest>(R"({"format_id":"live","kit_name":"K","output_dir":""})"),
            "missing field `sample_paths`");
  // Two texts: output_dir at position 2 is passed over, sample_paths is not.
  EXPECT_EQ(outcome<ExportRequest>(R"(["live","K"])"),
            "invalid length 3, expected struct ExportRequest with 4 elements");
  // All four positions filled. The last element is itself an array, since sample_paths is a list.
  EXPECT_EQ(outcome<ExportRequest>(R"(["live","K","/out",["/a.wav"]])"), "ok");
}

TEST(ExportRequest, CommandLineTextsCarryNoPath) {
  // failure_text() asks for the path only in Body mode, so this text has the message and the
  // position alone. Column 2 is the closing brace, the point at which the object is known to lack
  // the field.
  EXPECT_EQ(failure_text<ExportRequest>("{}", json::DecodeMode::CommandLine),
            "missing field `format_id` at line 1 column 2");
  // A complete object followed by more text is refused even though the record itself could be
  // filled. The command line mode below must give the same bare message.
  EXPECT_EQ(outcome<ImportRequest>(R"({"source_dir":"/k"} trailing)"), "trailing characters");
  auto cli = json::decode_record<ImportRequest>(R"({"source_dir":"/k"} trailing)", json::DecodeMode::CommandLine);
  ASSERT_FALSE(cli);
  EXPECT_EQ(cli.error().message, "trailing characters");
}

TEST(RateRequest, IntegerRating) {
  // The rating is signed, so -1 is accepted. The third place may be null but must be there, as the
  // two-element array in the next check shows.
  EXPECT_EQ(decoded<server::RateRequest>(R"(["/a.wav",-1,null])").rating, -1);
  EXPECT_EQ(outcome<server::RateRequest>(R"(["/a.wav",1])"),
            "invalid length 2, expected struct RateRequest with 3 elements");
  // The two refusals differ in kind: 1.5 is not an integer, so its type is wrong, whereas
  // 3000000000 is an integer above the 32-bit limit of 2147483647, so its value is wrong.
  EXPECT_EQ(outcome<server::RateRequest>(R"({"filepath":"/a","rating":1.5})"),
            "rating: invalid type: floating point `1.5`, expected i32");
  EXPECT_EQ(outcome<server::RateRequest>(R"({"filepath":"/a","rating":3000000000})"),
            "rating: invalid value: integer `3000000000`, expected i32");
}

// ---------------------------------------------------------------------------
// The alias

TEST(ScanRequest, PathIsAcceptedForFolderPath) {
  EXPECT_EQ(decoded<server::ScanRequest>(R"({"path":"/samples"})").folder_path, "/samples");
  EXPECT_EQ(decoded<server::ScanRequest>(R"({"folder_path":"/samples"})").folder_path, "/samples");
  EXPECT_EQ(decoded<server::ScanRequest>(R"(["/samples"])").folder_path, "/samples");
  // Both spellings fill the same field, so giving both is a repeat even if neither key occurs
  // twice. The refusal uses the main name whichever comes first, and no value silently wins.
  EXPECT_EQ(outcome<server::ScanRequest>(R"({"path":"/a","folder_path":"/b"})"), "duplicate field `folder_path`");
  EXPECT_EQ(outcome<server::ScanRequest>(R"({"folder_path":"/a","path":"/b"})"), "duplicate field `folder_path`");
  // Only ScanRequest has the alias.
  EXPECT_EQ(outcome<server::ResumeScanRequest>(R"({"path":"/a"})"), "missing field `folder_path`");
}

// ---------------------------------------------------------------------------
// Hand-off records

TEST(HandoffPayload, DecoderDefaults) {
  // Only the three required texts are given. Author, kit_name and vibe are truly absent and come
  // back as null, while id, timestamp, payload_type, files and status are filled with concrete
  // values by the decoder.
  const HandoffPayload h =
      decoded<HandoffPayload>(R"({"source_suite":"Tessaloop","target_suite":"Lustrebox","title":"Kit"})");
  EXPECT_EQ(h.id, "");
  EXPECT_EQ(h.timestamp, 0u);
  EXPECT_EQ(h.payload_type, "sample_batch");
  EXPECT_FALSE(h.author);
  EXPECT_TRUE(h.files.empty());
  EXPECT_EQ(h.status, "pending");
  EXPECT_EQ(json::serialize(h.serialize()),
            R"({"id":"","timestamp":0,"source_suite":"Tessaloop","target_suite":"Lustrebox",)"
            R"("payload_type":"sample_batch","title":"Kit","author":null,"kit_name":null,"vibe":null,)"
            R"("files":[],"status":"pending"})");
}

TEST(HandoffPayload, Refusals) {
  struct Case {
    const char* body;
    const char* expected;
  };
  // The rows go from missing fields through wrong types and ranges to nested items and array
  // forms. The repeated author is refused although its first value is null, so a key counts as
  // seen whatever it held. The eight-element array stops at position 8: vibe is optional, yet in
  // array form it needs a null to hold its place.
  const Case cases[] = {
      {R"({"source_suite":"a","target_suite":"b"})", "missing field `title`"},
      {R"({"target_suite":"b"})", "missing field `source_suite`"},
      {R"({"source_suite":"a","target_suite":"b","title":"t","files":null})",
       "files: invalid type: null, expected a sequence"},
      {R"({"source_suite":"a","target_suite":"b","title":"t","timestamp":null})",
       "timestamp: invalid type: null, expected u64"},
      {R"({"source_suite":"a","target_suite":"b","title":"t","timestamp":-1})",
       "timestamp: invalid value: integer `-1`, expected u64"},
      {R"({"source_suite":"a","target_suite":"b","title":"t","author":null,"author":"x"})", "duplicate field `author`"},
      {R"({"source_suite":"a","target_suite":"b","title":"t","files":[{"filepath":"/a","pad_index":-1}]})",
       "files[0].pad_index: invalid value: integer `-1`, expected usize"},
      {R"({"source_suite":"a","target_suite":"b","title":"t","files":[{"filename":"a"}]})",
       "files[0]: missing field `filepath`"},
      {R"({"source_suite":"a","target_suite":"b","title":"t","files":[["/a","a",null,null]]})",
       "files[0]: invalid length 4, expected struct HandoffItem with 5 elements"},
      {R"(["", 0, "a", "b", "sample_batch", "t", null, null])",
       "invalid length 8, expected struct HandoffPayload with 11 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome<HandoffPayload>(c.body), c.expected) << c.body;
}

TEST(HandoffPayload, ArrayFormsAndItems) {
  // One element more than the refused array: the null for vibe fills position 8, and the remaining
  // files and status have defaults, so nine of the eleven places are enough.
  const HandoffPayload nine = decoded<HandoffPayload>(R"(["h-1",5,"a","b","staged_kit","t",null,"Kit",null])");
  EXPECT_EQ(nine.id, "h-1");
  EXPECT_EQ(nine.timestamp, 5u);
  EXPECT_EQ(nine.kit_name, "Kit");
  EXPECT_TRUE(nine.files.empty());
  EXPECT_EQ(nine.status, "pending");

  // The item has a key that is no field of it, is_polished. It is skipped on reading and therefore
  // missing from the encoded item below, while the filename that was left out becomes an empty
  // text.
  const HandoffPayload with_item = decoded<HandoffPayload>(
      R"({"source_suite":"a","target_suite":"b","title":"t","files":[{"filepath":"/k/a.wav","pad_index":3,"is_polished":true}]})");
  ASSERT_EQ(with_item.files.size(), 1u);
  EXPECT_EQ(with_item.files[0].filename, "");
  EXPECT_EQ(with_item.files[0].pad_index, 3u);
  EXPECT_EQ(json::serialize(with_item.files[0].serialize()),
            R"({"filepath":"/k/a.wav","filename":"","instrument":null,"category":null,"pad_index":3})");
  // Encoding then decoding gives the same record.
  EXPECT_EQ(decoded<HandoffPayload>(json::serialize(with_item.serialize())), with_item);
}

// ---------------------------------------------------------------------------
// Pad-layout records

constexpr const char* kSlot = R"({"pad_index":0,"pad_name":"Pad 1","role":"Kick","category":"Kick","gm_note":36})";

// Optional members are written back as null and not dropped, so an encoded slot has all nine keys.
// The layer's velocity range and active flag are different: they get real values on decoding, here
// 0 to 127 and true.
TEST(PadPresets, SlotAndLayerDefaultsAndTheirEncoding) {
  const PadSlotDefinition slot = decoded<PadSlotDefinition>(kSlot);
  EXPECT_FALSE(slot.keyword_hint);
  EXPECT_FALSE(slot.layers);
  EXPECT_FALSE(slot.mute_group);
  EXPECT_EQ(json::serialize(slot.serialize()),
            R"({"pad_index":0,"pad_name":"Pad 1","role":"Kick","category":"Kick","keyword_hint":null,)"
            R"("gm_note":36,"play_mode":null,"layers":null,"mute_group":null})");

  const PadLayerDefinition layer = decoded<PadLayerDefinition>(R"({"layer_index":1,"role":"Body","category":"Kick"})");
  EXPECT_EQ(layer.vel_start, 0);
  EXPECT_EQ(layer.vel_end, 127);
  EXPECT_TRUE(layer.active);
  EXPECT_EQ(
      json::serialize(layer.serialize()),
      R"({"layer_index":1,"role":"Body","category":"Kick","keyword_hint":null,"vel_start":0,"vel_end":127,"active":true})");

  // Uses values that are easily mistaken for nothing: mute group 0 and an empty layer list. Both
  // must stay distinct from null. The note 255 is the largest that fits its 8-bit field.
  PadSlotDefinition grouped = decoded<PadSlotDefinition>(
      R"({"pad_index":16,"pad_name":"P","role":"r","category":"c","gm_note":255,"mute_group":0,"layers":[]})");
  EXPECT_EQ(grouped.mute_group, 0);
  EXPECT_EQ(grouped.pad_index, 16u);
  const std::string text = json::serialize(grouped.serialize());
  EXPECT_NE(text.find(R"("layers":[],"mute_group":0})"), std::string::npos);
}

TEST(PadPresets, Refusals) {
  struct Case {
    const char* body;
    const char* expected;
  };
  // The note is refused in three ways: 256 is out of range, 36.0 is not an integer even though it
  // is whole, and "36" is a text. Among the arrays, six elements suffice because the members after
  // gm_note may be passed over, but five do not, since gm_note at position 5 is required. A
  // failure in an array element is reported by its index, not by a field name.
  const Case slot_cases[] = {
      {R"({"pad_index":0,"pad_name":"P","role":"r","category":"c","gm_note":256})",
       "gm_note: invalid value: integer `256`, expected u8"},
      {R"({"pad_index":0,"pad_name":"P","role":"r","category":"c","gm_note":36.0})",
       "gm_note: invalid type: floating point `36.0`, expected u8"},
      {R"({"pad_index":0,"pad_name":"P","role":"r","category":"c","gm_note":"36"})",
       "gm_note: invalid type: string \"36\", expected u8"},
      {R"({"pad_index":0,"pad_name":"P","role":"r","category":"c","gm_note":1,"mute_group":null})", "ok"},
      {R"({"pad_index":0,"pad_name":"P","role":"r","category":"c","gm_note":1,"layers":[{"layer_index":0,"role":"a","category":"b","vel_end":null}]})",
       "layers[0].vel_end: invalid type: null, expected u8"},
      {R"({"pad_index":0,"pad_name":"P","role":"r","category":"c","gm_note":1,"layers":[{"layer_index":0,"role":"a","category":"b","active":null}]})",
       "layers[0].active: invalid type: null, expected a boolean"},
      {R"([0,"P","r","c",null,36])", "ok"},
      {R"([0,"P","r","c",null])", "invalid length 5, expected struct PadSlotDefinition with 9 elements"},
      // Skipping the hint's place shifts gm_note into it.
      {R"([0,"P","r","c",36,"simultaneous"])", "[4]: invalid type: integer `36`, expected a string"},
  };
  for (const auto& c : slot_cases) EXPECT_EQ(outcome<PadSlotDefinition>(c.body), c.expected) << c.body;
  // The null holds the place of the keyword hint; the three positions after it have defaults.
  // Without that null the array ends at position 3 and is refused.
  EXPECT_EQ(outcome<PadLayerDefinition>(R"([0,"a","b",null])"), "ok");
  EXPECT_EQ(outcome<PadLayerDefinition>(R"([0,"a","b"])"),
            "invalid length 3, expected struct PadLayerDefinition with 7 elements");
}

// Puts two valid slots before the given one, so any failure inside the argument must be reported
// under slots[2].
std::string preset_with(const std::string& third_slot) {
  return std::string(
             R"({"id":"user-preset-1","name":"Mine","platform":"custom","description":"d","is_builtin":true,"slots":[)") +
         kSlot + "," + kSlot + "," + third_slot + "]}";
}

TEST(PadPresets, NestedFailuresCarryTheirPath) {
  EXPECT_EQ(outcome<PadTopographyPreset>(preset_with(kSlot)), "ok");
  EXPECT_EQ(outcome<PadTopographyPreset>(preset_with(R"({"pad_index":2,"role":"r","category":"c","gm_note":1})")),
            "slots[2]: missing field `pad_name`");
  // Deliberately unfinished: it opens a slot and its layer list, adds two valid layers and ends in
  // a comma. What is appended becomes layers[2] and must also close the lists and objects that are
  // still open.
  const std::string layers =
      R"({"pad_index":2,"pad_name":"P","role":"r","category":"c","gm_note":1,"layers":[)"
      R"({"layer_index":0,"role":"a","category":"b"},{"layer_index":1,"role":"a","category":"b"},)";
  auto f = json::decode_record<PadTopographyPreset>(
      R"({"id":"x","name":"n","platform":"p","description":"d","is_builtin":false,"slots":[)" + layers +
      R"({"layer_index":2,"role":"a","category":"b","vel_start":"5"}]}]})");
  ASSERT_FALSE(f);
  // Path and message are compared apart here, which shows that the path is built from both list
  // indexes and the field name while the message stays the same as for an unnested record.
  EXPECT_EQ(f.error().render_path(), "slots[0].layers[2].vel_start");
  EXPECT_EQ(f.error().message, "invalid type: string \"5\", expected u8");

  // A repeated key inside a nested list element is refused with its path.
  auto dup = json::decode_record<PadTopographyPreset>(
      R"({"id":"x","name":"n","platform":"p","description":"d","is_builtin":false,"slots":[)" + layers +
      R"({"layer_index":2,"role":"a","role":"b","category":"b"}]}]})");
  ASSERT_FALSE(dup);
  // The path ends at the layer that holds the repeated key and the message names the key, unlike a
  // bad value, whose path includes the field itself.
  EXPECT_EQ(dup.error().render_path(), "slots[0].layers[2]");
  EXPECT_EQ(dup.error().message, "duplicate field `role`");
}

// ---------------------------------------------------------------------------
// Repeated keys in other nested places, and the crop square

TEST(NestedRecords, RepeatedKeysAndCrops) {
  // Turns three samples into four whose last has a second note. The closing bracket is cut off, a
  // copy is added, and the extra key is inserted at size - 1, just before that copy's brace. The
  // repeat is thus at index 3, behind three elements that decode well.
  std::string sel = samples(3);
  sel.pop_back();
  sel += std::string(",") + kSample;
  sel.insert(sel.size() - 1, R"(,"note":"D")");
  sel += "]";
  EXPECT_EQ(outcome<CurateKitRequest>(R"({"selected_samples":)" + sel + "}"),
            "selected_samples[3]: duplicate field `note`");

  using server::BuilderApplyArtworkPayload;
  EXPECT_EQ(outcome<BuilderApplyArtworkPayload>(R"({"image_path":"a","crop":{"x":1,"x":2,"y":0,"size":5}})"),
            "crop: duplicate field `x`");
  EXPECT_EQ(outcome<BuilderApplyArtworkPayload>(R"({"image_path":"a","crop":{"x":1,"y":0}})"),
            "crop: missing field `size`");
  EXPECT_EQ(outcome<BuilderApplyArtworkPayload>(R"({"image_path":"a","crop":{"x":-1,"y":0,"size":5}})"),
            "crop.x: invalid value: integer `-1`, expected u32");
  // This is 2 to the power of 32, one more than the field can hold; cutting it to 32 bits would
  // turn it into 0, a believable position.
  EXPECT_EQ(outcome<BuilderApplyArtworkPayload>(R"({"image_path":"a","crop":{"x":4294967296,"y":0,"size":5}})"),
            "crop.x: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(outcome<BuilderApplyArtworkPayload>(R"({"image_path":"a","crop":"square"})"),
            "crop: invalid type: string \"square\", expected struct CropSquare");
  // A nested record accepts the array form as well, here in the order x, y, size.
  const auto crop = decoded<BuilderApplyArtworkPayload>(R"({"image_path":"a","crop":[10,20,300]})").crop;
  ASSERT_TRUE(crop);
  EXPECT_EQ(*crop, (CropSquare{10, 20, 300}));
  EXPECT_FALSE(decoded<BuilderApplyArtworkPayload>(R"({"image_path":"a","crop":null})").crop);
}

// ---------------------------------------------------------------------------
// Kit requests

TEST(KitRequests, GenerateRequestDecoding) {
  // Three empty texts are enough: decoding checks that required keys are present and of the right
  // type, not that they hold something useful.
  const GenerateRequest g = decoded<GenerateRequest>(R"({"model_name":"","base_url":"","output_dir":""})");
  EXPECT_FALSE(g.vibe);
  EXPECT_FALSE(g.use_library);
  EXPECT_FALSE(g.pre_scanned_samples);
  EXPECT_EQ(outcome<GenerateRequest>(R"({"model_name":"","base_url":"","output_dir":"","use_library":"true"})"),
            "use_library: invalid type: string \"true\", expected a boolean");
  // An integer is accepted where a float is expected, so a client may send 3 instead of 3.0. The
  // reverse is refused, as with the index checks in the swap test.
  EXPECT_EQ(decoded<GenerateRequest>(R"({"model_name":"","base_url":"","output_dir":"","max_duration_sec":3})")
                .max_duration_sec,
            3.0f);
  EXPECT_EQ(outcome<GenerateRequest>(R"({"model_name":"","base_url":"","output_dir":"","vibe":"a","vibe":"b"})"),
            "duplicate field `vibe`");
  // Fills the 17 positions in order, with null for optional places that are not of interest. The
  // samples are at position 10, and the final false is articulations_enabled.
  const std::string seventeen = R"([null,"m","http://x/v1",null,null,null,"/out",true,null,null,)" + samples(2) +
                                R"(,null,null,null,"long",45,false])";
  const GenerateRequest a = decoded<GenerateRequest>(seventeen);
  EXPECT_EQ(a.pre_scanned_samples->size(), 2u);
  EXPECT_EQ(a.articulations_enabled, false);
  std::string sixteen = seventeen;
  // Removes the last element, which is found from the end. Although that field is optional and may
  // be missing from an object, the array form refuses to go without its place.
  sixteen.replace(sixteen.rfind(",false"), 6, "");
  EXPECT_EQ(outcome<GenerateRequest>(sixteen), "invalid length 16, expected struct GenerateRequest with 17 elements");
  // The first sample is complete, so the index in the path shows that the second one is at fault.
  EXPECT_EQ(outcome<GenerateRequest>(R"({"model_name":"","base_url":"","output_dir":"","pre_scanned_samples":[)" +
                                     std::string(kSample) + R"(,{"filepath":"/b"}]})"),
            "pre_scanned_samples[1]: missing field `filename`");
}

TEST(KitRequests, SwapRecordsRequiredFieldsAndIndexKinds) {
  EXPECT_EQ(outcome<SwapPadRequest>(R"({"current_samples":[],"pad_index":2.5})"),
            "pad_index: invalid type: floating point `2.5`, expected usize");
  EXPECT_EQ(outcome<SwapPadRequest>(R"({"current_samples":[],"pad_index":-1})"),
            "pad_index: invalid value: integer `-1`, expected usize");
  EXPECT_EQ(outcome<SwapPadRequest>(R"({"current_samples":null,"pad_index":0})"),
            "current_samples: invalid type: null, expected a sequence");
  // Null is allowed for the zones when one pad is swapped, but the quadrant request in the next
  // check requires the same key, since without the list it has nothing to swap in.
  EXPECT_FALSE(
      decoded<SwapPadRequest>(R"({"current_samples":[],"pad_index":0,"quadrant_samples":null})").quadrant_samples);
  EXPECT_EQ(outcome<SwapQuadrantRequest>(
                R"({"pad_index":0,"quadrant_index":0,"current_samples":[],"kit_name":"k","output_dir":"/o"})"),
            "missing field `quadrant_samples`");
  EXPECT_EQ(outcome<SyncKitRequest>(R"({"kit_name":"k","output_dir":"/o","is_mpce":null,"selected_samples":[]})"),
            "is_mpce: invalid type: null, expected a boolean");
  // The key preset_id is not another name for pad_preset_id. It is skipped as unknown, and the
  // field stays empty without a refusal.
  EXPECT_EQ(decoded<CurateKitRequest>(R"({"selected_samples":[],"preset_id":"x","vibe":"y"})").pad_preset_id,
            std::nullopt);
}

// The mode is settled first, and it then decides the default length, the limits on the length and
// whether samples are truncated. The loops flag counts only when the mode is missing or empty;
// next to an unknown word it is ignored.
TEST(KitRequests, CurationSettingsFromTheRequestFields) {
  struct Case {
    std::optional<std::string> mode;
    std::optional<float> max;
    std::optional<bool> loops;
    std::string_view want_mode;
    float want_max;
    bool want_truncate;
  };
  // A length that is given is pulled into the range of its mode: extended_samples turns 45 into 30
  // and 1 into 2, loops_and_truncate turns 100 into 4, and short_one_shots turns 0.1 and 0 into
  // 0.25. Mode words are trimmed and compared without case. The no-break and ideographic spaces in
  // one row show that trimming covers more than ASCII, and that literal is split because the E of
  // Extended would otherwise be read as part of the hex escape.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "short_one_shots", 2.0f, true},
      {std::nullopt, std::nullopt, true, "extended_samples", 8.0f, false},
      {"", std::nullopt, true, "extended_samples", 8.0f, false},
      {"", std::nullopt, std::nullopt, "short_one_shots", 2.0f, true},
      {"  LONG\t", std::nullopt, std::nullopt, "extended_samples", 8.0f, false},
      {"\xC2\xA0"
       "Extended\xE3\x80\x80",
       std::nullopt, false, "extended_samples", 8.0f, false},
      {"extended_samples", 45.0f, std::nullopt, "extended_samples", 30.0f, false},
      {"extended_samples", 1.0f, std::nullopt, "extended_samples", 2.0f, false},
      {"Loops_Truncate", std::nullopt, std::nullopt, "loops_and_truncate", 2.0f, true},
      {"truncate_loops", 100.0f, std::nullopt, "loops_and_truncate", 4.0f, true},
      {"loops_and_truncate", 3.0f, true, "loops_and_truncate", 3.0f, true},
      {"short_one_shots", 0.1f, std::nullopt, "short_one_shots", 0.25f, true},
      {"short_one_shots", 0.0f, true, "short_one_shots", 0.25f, true},
      {"anything else", std::nullopt, true, "short_one_shots", 2.0f, true},
      {"extended samples", std::nullopt, std::nullopt, "short_one_shots", 2.0f, true},
  };
  for (const auto& c : cases) {
    // Puts the mode of the current row into each failure message; rows that share a mode still
    // have to be told apart by the values shown.
    SCOPED_TRACE(c.mode.value_or("<none>"));
    const auto s = CurationSettings::from_request(c.mode, c.max, c.loops);
    EXPECT_EQ(s.mode, c.want_mode);
    EXPECT_EQ(s.max_duration_sec, c.want_max);
    EXPECT_EQ(s.truncate, c.want_truncate);
  }
}

TEST(KitRequests, SwapIndexChecksNeverWrap) {
  SwapPadRequest pad;
  // Sixteen entries make 15 the last valid position. An index equal to the size must give no
  // position, and so must the largest 64-bit value, to which adding 1 would wrap around to 0.
  pad.current_samples.resize(16);
  pad.pad_index = 15;
  EXPECT_EQ(swap_pad_position(pad), 15u);
  pad.pad_index = 16;
  EXPECT_EQ(swap_pad_position(pad), std::nullopt);
  pad.pad_index = UINT64_MAX;
  EXPECT_EQ(swap_pad_position(pad), std::nullopt);

  SwapQuadrantRequest q;
  q.quadrant_samples.resize(64);
  // Sets both indexes on the shared request and asks for the position, so the calls differ only in
  // pad and zone. The list length is kept between calls until it is changed on purpose.
  auto at = [&](std::uint64_t p, std::uint64_t z) {
    q.pad_index = p;
    q.quadrant_index = z;
    return swap_quadrant_position(q);
  };
  // Each pad has four zones in a row, so the position is pad * 4 + zone: 15 * 4 + 3 = 63, the last
  // of the 64 entries. Pad 16 would start at 64, one past the end.
  EXPECT_EQ(at(15, 3), 63u);
  EXPECT_EQ(at(0, 0), 0u);
  EXPECT_EQ(at(16, 0), std::nullopt);
  // Inside the list, but not a zone of pad 0.
  EXPECT_EQ(at(0, 4), std::nullopt);
  // 2^62 * 4 wraps to 0 in 64-bit arithmetic; it must not address zone 0.
  EXPECT_EQ(at(std::uint64_t{1} << 62, 0), std::nullopt);
  // This does not wrap: the product plus 3 is exactly the largest 64-bit value. It is refused
  // because it lies far beyond the list, so the check against the length is needed as well.
  EXPECT_EQ(at(UINT64_MAX / 4, 3), std::nullopt);
  EXPECT_EQ(at(UINT64_MAX, UINT64_MAX), std::nullopt);
  // With one entry fewer, the pair that gave 63 at the start now points just past the end, so the
  // limit follows the actual list and not a fixed count of 64.
  q.quadrant_samples.resize(63);
  EXPECT_EQ(at(15, 3), std::nullopt);
}

// ---------------------------------------------------------------------------
// All-optional records

TEST(OptionalOnlyRecords, EmptyObjectDecodesButEmptyArrayDoesNot) {
  EXPECT_FALSE(decoded<server::MidiSelectPayload>("{}").device_id);
  // The key sheet belongs to no field and is skipped with its whole nested object, which leaves a
  // request that asks for nothing in particular.
  EXPECT_FALSE(decoded<server::VaultSyncRequest>(R"({"sheet":{"name":"x"}})").vault_path);
  // The open kit: its name and pads are needed, every other fact of a pad may be left out.
  const auto kit = decoded<server::VaultSyncRequest>(
                       R"({"kit":{"kit_name":"K","selected_samples":[{"filepath":"/a.wav","filename":"a.wav","x":1}]}})")
                       .kit;
  ASSERT_TRUE(kit);
  EXPECT_EQ(kit->selected_samples.at(0).filename, "a.wav");
  EXPECT_EQ(kit->selected_samples.at(0).pad_index, std::nullopt);
  // The kit itself is optional, but once it is given its own required fields apply, and the
  // refusal carries the path of the nested record.
  EXPECT_EQ(outcome<server::VaultSyncRequest>(R"({"kit":{"name":"x"}})"), "kit: missing field `kit_name`");
  EXPECT_EQ(outcome<server::MidiSelectPayload>(R"({"device_id":3})"),
            "device_id: invalid type: integer `3`, expected a string");
  // In array form the only field still takes up its place, with null standing for no device.
  EXPECT_EQ(decoded<server::MidiSelectPayload>(R"([null])").device_id, std::nullopt);
}

}  // namespace
