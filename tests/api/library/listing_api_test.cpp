// The library listing of a library whose reply is many times the size of one
// piece the engine sends at a time: every row arrives once, whole, in order.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "api/harness.h"
#include "unit/audio/wav_fixture.h"

namespace {

namespace bj = boost::json;
namespace fs = std::filesystem;

TEST(LibraryListing, ALargeListingArrivesWholeAcrossItsPieces) {
  api::Engine engine;
  const fs::path folder = engine.root() / "Samples";
  fixture::write_file(folder / "Kick \"quoted\" é.wav", fixture::pcm_wav(fixture::sine(60, 44100, 4410), 1, 44100, 16));
  auto added = engine.post_json("/api/library/add-path", bj::serialize(bj::object{{"path", folder.string()}}));
  ASSERT_EQ(added.status, 200) << added.body;

  // 6,000 more rows copied from the scanned one, each under its own path:
  // several megabytes of reply, so its pieces meet inside names and numbers.
  constexpr int kCopies = 6000;
  {
    SQLite::Database db((engine.home() / ".local/share/mpc-pellucine/sound_library.db").string(),
                        SQLite::OPEN_READWRITE);
    std::vector<std::string> columns;
    SQLite::Statement info(db, "PRAGMA table_info(sounds)");
    while (info.executeStep()) {
      const std::string c = info.getColumn(1).getString();
      if (c != "id" && c != "filepath") columns.push_back(c);
    }
    std::string list;
    for (const auto& c : columns) list += ", \"" + c + "\"";
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kCopies) +
            ") INSERT INTO sounds (filepath" + list + ") SELECT s.filepath || ' copy ' || n.i" + list +
            " FROM n, sounds s");
  }

  const auto reply = engine.get("/api/library/samples");
  ASSERT_EQ(reply.status, 200);
  EXPECT_GT(reply.body.size(), 2u << 20);
  const auto v = bj::parse(reply.body);
  EXPECT_EQ(v.at("status"), "success");
  const auto& rows = v.at("samples").as_array();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCopies + 1));
  // Newest first, as the listing has always been ordered.
  for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
    const auto path = std::string(rows[i].at("filepath").as_string());
    ASSERT_NE(path.find(" copy "), std::string::npos) << i;
    ASSERT_EQ(path.substr(path.rfind(' ') + 1), std::to_string(kCopies - i)) << i;
    ASSERT_EQ(rows[i].at("filename"), "Kick \"quoted\" é.wav") << i;
  }
  EXPECT_EQ(std::string(rows.back().at("filepath").as_string()), (folder / "Kick \"quoted\" é.wav").string());
}

}  // namespace
