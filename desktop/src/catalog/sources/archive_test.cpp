/*
 * Runs parse_archive_doc through collect and compares the written JSON text, so a changed key,
 * value or order of records fails the test.
 */
#include "catalog/sources/archive.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

TEST(Archive, DocsNeedATextIdentifier) {
  // The number 5, the missing identifier and the bare "x" are dropped. The others show the
  // fallbacks: a title that is a list or null becomes the identifier, and a creator list that is
  // empty or starts with a number becomes the archive's name.
  const auto docs = json::parse(R"([
    {"identifier":"x","title":"T","creator":"C"},
    {"identifier":"y","title":["t"],"creator":["C1","C2"]},
    {"identifier":5}, {"title":"no id"}, "x",
    {"identifier":"z","creator":[3,"C"]},
    {"identifier":"w","creator":[],"title":null}
  ])");
  auto tracks =
      vl::catalog::collect(docs, [](const json& d) { return vl::catalog::parse_archive_doc(d, "https://a.test"); });
  EXPECT_EQ(
      vl::catalog::write_list(tracks),
      R"([{"Album":"Internet Archive","Artist":"C","ID":"ia:x","Title":"T","art":"https://a.test/services/img/x"},)"
      R"({"Album":"Internet Archive","Artist":"C1","ID":"ia:y","Title":"y","art":"https://a.test/services/img/y"},)"
      R"({"Album":"Internet Archive","Artist":"Internet Archive","ID":"ia:z","Title":"z",)"
      R"("art":"https://a.test/services/img/z"},)"
      R"({"Album":"Internet Archive","Artist":"Internet Archive","ID":"ia:w","Title":"w",)"
      R"("art":"https://a.test/services/img/w"}])");
}

}  // namespace
