// The re-catalog job: what each older row is, asked again of sound_identity
// as the scan asks it (the name's role word, else the measured sound), and
// stored where it differs from the row. Changes are stored a few at a time, so progress shown is
// progress kept, and a cancel or a crash loses at most the last few measures.
#include "kitgen/recatalog.h"

#include <cstdio>
#include <exception>

#include "db/family_shares.h"
#include "kitgen/kitgen.h"
#include "sound_identity/certainty.h"
#include "sound_identity/sound_identity.h"

namespace kitgen {

namespace {

constexpr float kLongestRecatalogued = 4.0f;
constexpr std::size_t kStoreEvery = 32;

void end_run(RecatalogJob& job, std::optional<std::string> error) {
  std::lock_guard lock(job.mu);
  job.status.running = false;
  job.status.cancelled = job.cancel.load() && job.status.processed < job.status.total;
  if (error) job.status.error = std::move(error);
  job.queue.clear();
  job.queue.shrink_to_fit();
}

}  // namespace

bool recatalog_candidate(const db::StoredRole& s) {
  if (s.peak_db < kSilenceFloorDb) return false;
  if (const auto named = sound_identity::identity_from_name(s.filename))
    return sound_identity::stored_family(s.category, s.perc_type) != named->family;
  // A row the scan identified from its measures holds the answer already.
  return !s.identified && s.duration > 0.0f && s.duration <= kLongestRecatalogued;
}

std::expected<std::uint64_t, std::string> begin_recatalog(RecatalogJob& job, const db::LibraryDb& library) {
  {
    std::lock_guard lock(job.mu);
    if (job.status.running) return std::unexpected("A re-catalog is already running.");
    job.status = RecatalogStatus{};
    job.status.running = true;
  }
  auto stored = db::stored_roles(library);
  std::lock_guard lock(job.mu);
  if (!stored) {
    job.status.running = false;
    job.status.error = "cannot read the library: " + stored.error().message;
    return std::unexpected(*job.status.error);
  }
  // A row stored before the scan kept how sure it was of each family is
  // looked at again too, within the same limits as a row never measured: a
  // kit asks how sure it is of every sound.
  auto unsure = db::sounds_without_probabilities(library);
  if (!unsure) {
    job.status.running = false;
    job.status.error = "cannot read the library: " + unsure.error().message;
    return std::unexpected(*job.status.error);
  }
  job.queue.clear();
  for (auto& s : *stored) {
    const bool fill =
        unsure->contains(s.filepath) && s.peak_db >= kSilenceFloorDb &&
        (sound_identity::identity_from_name(s.filename) || (s.duration > 0.0f && s.duration <= kLongestRecatalogued));
    if (fill || recatalog_candidate(s)) job.queue.push_back(std::move(s));
  }
  job.cancel = false;
  job.status.total = job.queue.size();
  return job.status.total;
}

void run_recatalog(RecatalogJob& job, const db::LibraryDb& library) {
  try {
    std::vector<db::StoredRole> queue;
    {
      std::lock_guard lock(job.mu);
      queue.swap(job.queue);
    }
    std::vector<db::CategoryChange> pending;
    std::vector<std::pair<std::string, db::FamilyShares>> shares;
    std::uint64_t looked = 0;
    std::vector<std::string> failed;
    const auto store = [&]() -> bool {
      std::uint64_t changed = 0;
      if (!pending.empty()) {
        auto r = db::set_sound_categories(library, pending);
        if (!r) {
          end_run(job, "Could not write to the library: " + r.error().message);
          return false;
        }
        changed = *r;
      }
      if (!shares.empty()) {
        if (auto r = db::set_family_probabilities(library, shares); !r) {
          end_run(job, "Could not write to the library: " + r.error().message);
          return false;
        }
        shares.clear();
      }
      std::lock_guard lock(job.mu);
      job.status.processed = looked;
      job.status.reclassified += changed;
      for (auto& f : failed) {
        ++job.status.unreadable_count;
        if (job.status.unreadable.size() < kRecatalogNamedFailures) job.status.unreadable.push_back(std::move(f));
      }
      failed.clear();
      pending.clear();
      return true;
    };
    for (const auto& s : queue) {
      if (job.cancel) break;
      // The name's role word wins, as in every kit; else the measured sound.
      std::optional<sound_identity::Identity> id = sound_identity::identity_from_name(s.filename);
      if (!id) id = measured_identity(s.filepath);
      if (id) {
        if (auto p = sound_identity::stored_probability(*id)) shares.emplace_back(s.filepath, *p);
        if (sound_identity::stored_family(s.category, s.perc_type) != id->family) {
          sound_identity::Stored stored = sound_identity::stored_as(*id);
          pending.push_back({s.filepath, s.category, std::move(stored.category), std::move(stored.perc_type)});
        }
      } else {
        failed.push_back(s.filepath);
      }
      ++looked;
      if (looked % kStoreEvery == 0 && !store()) return;
    }
    if (!store()) return;
    end_run(job, std::nullopt);
    const auto done = job.snapshot();
    std::fprintf(stderr, "[Re-catalog] %llu of %llu sounds looked at by rule, %llu reclassified, %llu unreadable\n",
                 static_cast<unsigned long long>(done.processed), static_cast<unsigned long long>(done.total),
                 static_cast<unsigned long long>(done.reclassified),
                 static_cast<unsigned long long>(done.unreadable_count));
  } catch (const std::exception& e) {
    end_run(job, std::string("Re-catalog failed: ") + e.what());
  } catch (...) {
    end_run(job, "Re-catalog failed.");
  }
}

void request_recatalog_cancel(RecatalogJob& job) { job.cancel = true; }

}  // namespace kitgen
