// Every request record of the API checked against the catalogue: its name as
// refusals show it, its field count, how many fields are required, which are
// defaulted, and what `{}`, `[]` and `null` bodies are answered with.
#include "decode_helpers.h"
#include "records/auto_requests.h"
#include "records/build_options.h"
#include "records/crop_square.h"
#include "records/enhancer_params.h"
#include "records/enhancer_requests.h"
#include "records/handoff.h"
#include "records/kit_format_requests.h"
#include "records/kit_requests.h"
#include "records/pad_preset.h"
#include "records/sample_info.h"
#include "server/auto_producer_records.h"
#include "server/builder_records.h"
#include "server/enhancer_records.h"
#include "server/handoff_records.h"
#include "server/integrations_records.h"
#include "server/kits_records.h"
#include "server/library_records.h"
#include "server/presets_records.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One row of hand-written expectations plus two hooks into the real record type. The names are
// views, so they must point at text that outlives the table, as string literals do.
struct Entry {
  std::string_view name;
  // Counts every field, whatever its presence. GenerateRequest has 17 with 3 required and none
  // defaulted, so the other 14 may be absent without having a default applied.
  std::size_t fields;
  std::size_t required;
  std::vector<std::string_view> defaulted;  // in declaration order
  std::string_view first_required;          // "" when every field may be absent
  // A zero-based position. For HandoffPayload it is 2: id and timestamp take their defaults at
  // positions 0 and 1, and source_suite at position 2 has none.
  std::size_t array_missing_at;             // where `[]` runs out (first non-defaulted field)
  // Not owned. The table lives until the program ends, so the schema it points to must live as
  // long.
  const json::RecordDesc* desc;
  // Hides the record type behind one signature, so a single loop can decode all the records. An
  // empty result means the text decoded; the decoded value itself is thrown away.
  std::function<std::optional<json::DecodeFailure>(std::string_view)> decode;
};

// T appears only in the schema address and inside the lambda; the expectations are passed by hand
// so that they stay independent of the schema they are compared with. The default of 0 for
// array_missing_at fits a record whose first field has no default.
template <class T>
Entry entry(std::string_view name, std::size_t fields, std::size_t required, std::vector<std::string_view> defaulted,
            std::string_view first_required, std::size_t array_missing_at = 0) {
  // Filled by position, so the order must follow the members of Entry. Swapping fields and
  // required would still compile, both being std::size_t.
  return Entry{name,
               fields,
               required,
               std::move(defaulted),
               first_required,
               array_missing_at,
               &T::schema(),
               [](std::string_view text) -> std::optional<json::DecodeFailure> {
                 auto r = json::decode_record<T>(text, json::DecodeMode::Body);
                 if (r) return std::nullopt;
                 return r.error();
               }};
}

// Built once, on the first call, and shared by reference with every test. Both namespaces are
// opened here, so a record name that existed in both would be ambiguous and fail to compile.
const std::vector<Entry>& catalogue() {
  using namespace records;
  using namespace server;
  // Each row reads: record, its name in messages, field count, required count, defaulted keys,
  // first required key, and the array position where that is not 0. SampleInfo, for example, has
  // 22 fields, 13 required and 8 defaulted, which leaves one that is merely optional. Adding a
  // field to a record means changing its row, and adding a record also means changing the count of
  // 56 in the test below.
  static const std::vector<Entry> c = {
      entry<GenerateRequest>("GenerateRequest", 17, 3, {}, "model_name"),
      entry<CurateKitRequest>("CurateKitRequest", 15, 1, {}, "selected_samples"),
      entry<SwapPadRequest>("SwapPadRequest", 14, 2, {}, "current_samples"),
      entry<SwapQuadrantRequest>("SwapQuadrantRequest", 13, 4, {}, "pad_index"),
      entry<SampleInfo>("SampleInfo", 22, 13,
                        {"pitch_hz", "pad_index", "quadrant_index", "quadrant_code", "quadrant_role", "tags",
                         "sample_type", "folder_path"},
                        "filepath"),
      entry<EnhancerParams>("EnhancerParams", 24, 21, {"harshness_freq", "harshness_cut_db", "strict_mono_sub"},
                            "vibe_name"),
      entry<PadTopographyPreset>("PadTopographyPreset", 6, 6, {}, "id"),
      entry<PadSlotDefinition>("PadSlotDefinition", 9, 5, {"play_mode", "layers", "mute_group"}, "pad_index"),
      entry<PadLayerDefinition>("PadLayerDefinition", 7, 3, {"vel_start", "vel_end", "active"}, "layer_index"),
      entry<RateRequest>("RateRequest", 3, 2, {}, "filepath"),
      entry<ExportRequest>("ExportRequest", 4, 3, {"output_dir"}, "format_id"),
      entry<ImportRequest>("ImportRequest", 1, 1, {}, "source_dir"),
      entry<BuildOptions>("BuildOptions", 11, 2, {}, "source"),
      entry<TweakDuplicateRequest>("TweakDuplicateRequest", 5, 2, {}, "filepath"),
      entry<ResolveDuplicateRequest>("ResolveDuplicateRequest", 5, 3, {}, "action"),
      entry<ScanRequest>("ScanRequest", 1, 1, {}, "folder_path"),
      entry<LoopAnalyzeTransientsRequest>("LoopAnalyzeTransientsRequest", 1, 1, {}, "loop_path"),
      entry<LoopExtractTransientRequest>("LoopExtractTransientRequest", 7, 1, {}, "loop_path"),
      entry<UploadRequest>("UploadRequest", 2, 1, {}, "kit_dir"),
      entry<PrepareUsbRequest>("PrepareUsbRequest", 1, 1, {}, "volume_path"),
      entry<BuilderGenerateArtworkPayload>("BuilderGenerateArtworkPayload", 7, 2, {}, "engine"),
      entry<AutoApplyCustomImagePayload>("AutoApplyCustomImagePayload", 4, 2, {}, "image_path"),
      entry<AutoExportToMpcPayload>("AutoExportToMpcPayload", 3, 2, {}, "kit_path"),
      entry<WaveformQuery>("WaveformQuery", 2, 1, {}, "filepath"),
      entry<AutoChopLoopPayload>("AutoChopLoopPayload", 4, 1, {}, "audio_path"),
      entry<AutoExportKeygroupPayload>("AutoExportKeygroupPayload", 5, 1, {}, "sample_path"),
      entry<ScanKitDuplicatesRequest>("ScanKitDuplicatesRequest", 1, 1, {}, "samples"),
      entry<VaultSyncRequest>("VaultSyncRequest", 2, 0, {}, ""),
      entry<VaultKitPayload>("VaultKitPayload", 5, 2, {}, "kit_name"),
      entry<VaultPadPayload>("VaultPadPayload", 8, 2, {}, "filepath"),
      entry<SetActivePresetPayload>("SetActivePresetPayload", 1, 1, {}, "id"),
      entry<HandoffIdPayload>("HandoffIdPayload", 1, 1, {}, "id"),
      entry<MidiSelectPayload>("MidiSelectPayload", 1, 0, {}, ""),
      entry<SyncToDriveRequest>("SyncToDriveRequest", 3, 2, {}, "kit_folder"),
      entry<RoundRobinRequest>("RoundRobinRequest", 2, 1, {}, "filepath"),
      entry<BatchProducePackPayload>("BatchProducePackPayload", 9, 4, {}, "pack_name"),
      entry<ModelsRequest>("ModelsRequest", 1, 1, {}, "base_url"),
      entry<SyncKitRequest>("SyncKitRequest", 6, 4, {}, "kit_name"),
      entry<ResumeScanRequest>("ResumeScanRequest", 2, 1, {}, "folder_path"),
      entry<PathRequest>("PathRequest", 1, 1, {}, "path"),
      entry<DetailScanRequest>("DetailScanRequest", 1, 1, {}, "filepath"),
      entry<EnhancerAnalyzePayload>("EnhancerAnalyzePayload", 1, 1, {}, "filepath"),
      entry<BuilderScanRequest>("BuilderScanRequest", 1, 1, {}, "source_path"),
      entry<RevealRequest>("RevealRequest", 1, 1, {}, "target_path"),
      entry<EnhancerProcessPayload>("EnhancerProcessPayload", 3, 1, {}, "filepath"),
      entry<EnhancerBatchPayload>("EnhancerBatchPayload", 7, 2, {}, "filepaths"),
      entry<PolishKitRequest>("PolishKitRequest", 8, 2, {}, "kit_dir"),
      entry<EnhancerFormatNamePayload>("EnhancerFormatNamePayload", 7, 7, {}, "template"),
      entry<HandoffLaunchPayload>("HandoffLaunchPayload", 1, 1, {}, "suite_id"),
      entry<SendToMpc3Payload>("SendToMpc3Payload", 1, 1, {}, "kit_path"),
      entry<AutoGenerateKitPayload>("AutoGenerateKitPayload", 11, 2, {}, "genre_id"),
      entry<AutoGenerateImagePayload>("AutoGenerateImagePayload", 9, 3, {}, "engine"),
      entry<BuilderApplyArtworkPayload>("BuilderApplyArtworkPayload", 3, 1, {}, "image_path"),
      entry<CropSquare>("CropSquare", 3, 3, {}, "x"),
      entry<HandoffItem>("HandoffItem", 5, 1, {"filename"}, "filepath"),
      entry<HandoffPayload>("HandoffPayload", 11, 3, {"id", "timestamp", "payload_type", "files", "status"},
                            "source_suite", 2),
  };
  return c;
}

// Only a count of 1 takes the singular: ScanRequest is reported "with 1 element", RateRequest
// "with 3 elements".
std::string element_word(std::size_t n) { return n == 1 ? "element" : "elements"; }

// The two sizes catch different slips. A row left out lowers both, while a row pasted twice in
// place of another keeps 56 rows but leaves only 55 names.
TEST(Catalogue, HoldsFiftySixDistinctRecords) {
  std::set<std::string_view> names;
  for (const auto& e : catalogue()) names.insert(e.name);
  EXPECT_EQ(catalogue().size(), 56u);
  EXPECT_EQ(names.size(), 56u);
}

// Recounts each schema from its own field list and compares the totals with the row, so a change
// in a record's declaration shows up here even if no decoding test reaches the field.
TEST(Catalogue, SchemasMatchTheirFieldCountsAndPresence) {
  for (const auto& e : catalogue()) {
    // The loop runs the same assertions for every record, so a failure needs the record's name
    // attached to tell which one it was.
    SCOPED_TRACE(std::string(e.name));
    const json::RecordDesc& d = *e.desc;
    EXPECT_EQ(d.name, e.name);
    EXPECT_EQ(d.fields.size(), e.fields);

    // Declared inside the loop, so the tallies start afresh for each record.
    std::size_t required = 0;
    std::vector<std::string_view> defaulted;
    std::string_view first_required;
    std::set<std::string_view> keys;
    for (const auto& f : d.fields) {
      keys.insert(f.key);
      EXPECT_FALSE(f.kind_word.empty()) << f.key;
      if (f.presence == json::Presence::Required) {
        ++required;
        // Still empty only until the first required field is met, so later ones cannot replace it.
        // With no required field it stays "", which matches the "" in the row.
        if (first_required.empty()) first_required = f.key;
      }
      if (f.presence == json::Presence::Defaulted) {
        defaulted.push_back(f.key);
        // A defaulted field needs something to apply when its key is absent, so the schema entry
        // must carry it.
        EXPECT_TRUE(f.apply_default) << f.key;
      }
    }
    // The set drops repeats, so two fields sharing a key would make it smaller than the field
    // list.
    EXPECT_EQ(keys.size(), d.fields.size()) << "repeated key";
    EXPECT_EQ(required, e.required);
    // Compares order as well as content: the keys were gathered in schema order, so the row must
    // list them in declaration order.
    EXPECT_EQ(defaulted, e.defaulted);
    EXPECT_EQ(first_required, e.first_required);
  }
}

// `{}` names the first required field, or decodes when none is required.
TEST(Catalogue, EmptyObjectNamesTheFirstRequiredField) {
  for (const auto& e : catalogue()) {
    SCOPED_TRACE(std::string(e.name));
    auto f = e.decode("{}");
    if (e.first_required.empty()) {
      // The streamed text is evaluated only when the check fails, which is when f holds a failure;
      // on success f is empty and is not touched.
      EXPECT_FALSE(f.has_value()) << f->text();
      // VaultSyncRequest and MidiSelectPayload end here; the checks below would read a failure
      // that does not exist.
      continue;
    }
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->category, json::FailureCategory::Data);
    // Column 2 is the closing brace of `{}`, the point at which the field can no longer arrive.
    EXPECT_EQ(f->text(), fmt::format("missing field `{}` at line 1 column 2", e.first_required));
  }
}

// `[]` runs out at the first field that is not defaulted; optional fields
// need their place in the array form too.
TEST(Catalogue, EmptyArrayIsRefusedWithTheRecordsLengthText) {
  for (const auto& e : catalogue()) {
    SCOPED_TRACE(std::string(e.name));
    auto f = e.decode("[]");
    // Holds even for records without a required field: VaultSyncRequest accepts `{}` but refuses
    // `[]`, with length 0 where 2 elements are expected.
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->category, json::FailureCategory::Data);
    // The first number is where the array ran out, the second the full field count, not the
    // required one. HandoffPayload gives "invalid length 2, expected struct HandoffPayload with 11
    // elements".
    EXPECT_EQ(f->message, fmt::format("invalid length {}, expected struct {} with {} {}", e.array_missing_at, e.name,
                                      e.fields, element_word(e.fields)));
    // The path is empty because the refusal concerns the record as a whole and not a value inside
    // it.
    EXPECT_EQ(f->render_path(), "");
  }
}

// A null body is not taken as an empty record: it is refused even where `{}` would decode. The
// string body shows that the refusal quotes the value it met.
TEST(Catalogue, ScalarBodiesNameTheRecord) {
  for (const auto& e : catalogue()) {
    SCOPED_TRACE(std::string(e.name));
    auto f = e.decode("null");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->message, fmt::format("invalid type: null, expected struct {}", e.name));
    EXPECT_EQ(f->category, json::FailureCategory::Data);
    auto g = e.decode("\"x\"");
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(g->message, fmt::format("invalid type: string \"x\", expected struct {}", e.name));
  }
}

// Undeclared keys, whatever their value and however often they occur, never
// change the outcome of an otherwise empty object.
TEST(Catalogue, UndeclaredKeysAreSkipped) {
  for (const auto& e : catalogue()) {
    SCOPED_TRACE(std::string(e.name));
    // The baseline: either success or the missing field message, depending on the record.
    auto plain = e.decode("{}");
    // The repeated key has a nested array first and a string second, so skipping must cope with
    // whole values and with duplicates. "Filepath" differs from the declared "filepath" only in
    // case; if it were matched, RateRequest would complain about the number 5 instead of the
    // missing field.
    auto noisy = e.decode(R"({"zz_extra":[1,{"a":[null]}],"zz_extra":"again","Filepath":5})");
    // Must stop the test on a mismatch, since the comparison below reads both failures after
    // testing only one.
    ASSERT_EQ(plain.has_value(), noisy.has_value());
    if (plain) {
      // Compares message, not text(), because text() also carries the line and column, and the two
      // bodies differ in length.
      EXPECT_EQ(plain->message, noisy->message);
    }
  }
}

}  // namespace
