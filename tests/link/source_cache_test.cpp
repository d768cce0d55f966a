// The item files kept between linkings: read once per file as it is, read again once it has
// changed, and no more of them kept than the bound.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "link/request.h"
#include "support/scratch.h"

namespace vordex::link {
namespace {

namespace fs = std::filesystem;

std::string form(double first_b, const std::string& more = "") {
  return "item,a,b,c\nI1,1.1," + std::to_string(first_b) + ",0.2\nI2,0.9,0.4,0.15\nI3,1.4,-0.6,0.1\n" + more;
}

TEST(SourceCache, AFileIsReadOnceAsItIsAndAgainOnceItChanges) {
  test_support::ScratchDir dir("vordex-cache");
  test_support::write_file(dir / "from.csv", form(-1.0));
  test_support::write_file(dir / "to.csv", form(-0.8));
  Request r;
  r.from = "from.csv";
  r.to = "to.csv";
  set_option(r, "model", "3pl");
  SourceCache cache;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(load_linking(r, dir.path(), &cache).to->items[0].b[0], -0.8);
  EXPECT_EQ(cache.reads(), 2u);
  // Rewritten with a longer text (another size) and its old time of change.
  const fs::file_time_type first = fs::last_write_time(dir / "to.csv");
  test_support::write_file(dir / "to.csv", form(-0.8125, "I4,1.0,0.0,0.2\n"));
  fs::last_write_time(dir / "to.csv", first);
  EXPECT_EQ(load_linking(r, dir.path(), &cache).to->items[0].b[0], -0.8125);
  EXPECT_EQ(cache.reads(), 3u);
  // The same size, a later time of change.
  test_support::write_file(dir / "to.csv", form(-0.8126, "I4,1.0,0.0,0.2\n"));
  fs::last_write_time(dir / "to.csv", fs::last_write_time(dir / "to.csv") + std::chrono::seconds(2));
  EXPECT_EQ(load_linking(r, dir.path(), &cache).to->items[0].b[0], -0.8126);
  EXPECT_EQ(cache.reads(), 4u);
  EXPECT_EQ(load_linking(r, dir.path(), &cache).from->items[0].b[0], -1.0);
  EXPECT_EQ(cache.reads(), 4u);
}

TEST(SourceCache, KeepsAtMostItsBoundLettingTheOldestGo) {
  SourceCache cache(2);
  int reads = 0;
  auto get = [&](const std::string& key) {
    return cache.get(key, [&] {
      ++reads;
      ItemSource s;
      s.label = key;
      return s;
    });
  };
  struct Step {
    const char* key;
    int reads_after;
  } steps[] = {{"a", 1}, {"b", 2}, {"a", 2}, {"c", 3}, {"b", 3}, {"a", 4}, {"c", 4}, {"b", 5}};
  for (const Step& s : steps) {
    EXPECT_EQ(get(s.key)->label, s.key);
    EXPECT_EQ(reads, s.reads_after) << "after " << s.key;
  }
  EXPECT_EQ(cache.reads(), 5u);
}

}  // namespace
}  // namespace vordex::link
