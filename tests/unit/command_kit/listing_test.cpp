// Listings print from replies decoded resource by resource: the table, and
// the refusals, which are those of a reply decoded whole.
#include "command_kit/listing.h"

#include <gtest/gtest.h>

#include "fake_platform.h"
#include "service/documents.h"
#include "service/request.h"

namespace {

using testing_support::TestContext;

struct ListingOutcome {
  bool stopped = false;
  std::string out, err;
};

ListingOutcome printNames(const std::string& body) {
  TestContext t;
  ListingOutcome o;
  command_kit::Listing listing{.columns = {{"Name", "entity.name"}},
                               .successLine = "Listed"};
  o.stopped =
      t.stopsWithOne([&] { command_kit::printListing(t.ctx, body, listing); });
  o.out = t.out.str();
  o.err = t.err.str();
  return o;
}

std::string resource(const std::string& name, const std::string& created) {
  return R"({"metadata":{"created_at":")" + created +
         R"(","guid":"g"},"entity":{"name":")" + name + R"(","x":[1]}})";
}

TEST(Listing, PrintsTheKeptMembersInKeyOrder) {
  ListingOutcome o = printNames(R"({"resources":[)" + resource("b", "2") + "," +
                                resource("a", "1") + "," + resource("c", "2") +
                                R"(],"next":null})");
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(o.out,
            "SI No   Name   \n1       a   \n2       b   \n3       c   \n"
            "\n3 records found.\nOK\nListed\n");
  EXPECT_EQ(o.err, "");
}

TEST(Listing, ShowsTheRowsTheListOptionsPick) {
  const std::string body = R"({"resources":[)" + resource("b", "2") + "," +
                           resource("a", "1") + "," + resource("c", "3") + "," +
                           resource("a", "4") + "]}";
  command_kit::Listing listing{
      .columns = {{"Name", "entity.name"}, {"created", "metadata.created_at"}},
      .successLine = "Listed"};
  struct Case {
    command_kit::ListControls controls;
    std::string rows;
  } cases[] = {
      {{.sort = "-name", .limit = "2"},
       "1       c      3   \n2       b      2   \n"},
      {{.filters = {"name=a"}}, "1       a      1   \n2       a      4   \n"},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      TestContext t;
      t.ctx.listControls = c.controls;
      if (json) t.ui.setJsonMode(terminal::Colors(false));
      command_kit::printListing(t.ctx, body, listing);
      if (json) {
        // The same resources, whole, in the same order.
        ASSERT_TRUE(t.ui.writeResult());
        auto shown = service::parseJson(t.out.str());
        std::string rows;
        for (std::size_t i = 0; i < shown.size(); ++i) {
          rows += std::to_string(i + 1) + "       " +
                  shown[i]["entity"]["name"].get<std::string>() + "      " +
                  shown[i]["metadata"]["created_at"].get<std::string>() +
                  "   \n";
        }
        EXPECT_EQ(rows, c.rows);
      } else {
        EXPECT_EQ(t.out.str(), "SI No   Name   created   \n" + c.rows +
                                   "\n2 records found.\nOK\nListed\n");
      }
    }
  }
}

TEST(Listing, RefusesAsForAReplyDecodedWhole) {
  const std::string kDeep =
      "FAILED\nThe service's reply is nested more than 512 levels deep.\n\n";
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string unnamed = R"({"metadata":{"created_at":"1"}})";
  const std::string unstamped = R"({"entity":{"name":"n"}})";
  struct Case {
    const char* name;
    std::string body;
    std::string err;  // nothing goes to the standard output
  } cases[] = {
      {"a resource without its cell", R"({"resources":[)" + unnamed + "]}", ""},
      {"a resource without its sort key",
       R"({"resources":[)" + unstamped + "]}", ""},
      {"a resource without its cell, then too deep a reply",
       R"({"resources":[)" + unnamed + R"(],"x":)" + deep + "}", kDeep},
      {"a resource without its cell, then invalid text",
       R"({"resources":[)" + unnamed + "]", ""},
      {"resources not a list", R"({"resources":{"a":1}})", ""},
      {"no resources", R"({"next":null})", ""},
      {"not an object", R"([])", ""},
      {"the last of a repeated list without its cell",
       R"({"resources":[)" + resource("a", "1") + R"(],"resources":[)" +
           unnamed + "]}",
       ""},
  };
  for (const auto& c : cases) {
    ListingOutcome o = printNames(c.body);
    EXPECT_TRUE(o.stopped) << c.name;
    EXPECT_EQ(o.out, "") << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
  // A repeated list replaces the earlier one, refusals included.
  ListingOutcome o =
      printNames(R"({"resources":[)" + unnamed + R"(],"resources":[)" +
                 resource("a", "1") + "]}");
  EXPECT_FALSE(o.stopped);
  EXPECT_NE(o.out.find("\n1       a   \n\n1 records found."), std::string::npos)
      << o.out;
}

// Read as it arrives, piece by piece, a reply gives the table it gives in
// one piece; a refusal's body is kept for its report, and a reply cut short
// prints no table.
TEST(Listing, ReadsTheReplyAsItArrives) {
  const std::string body = R"({"resources": [)" + resource("b", "2") + ", " +
                           resource("a\u00e9", "1") + ", " +
                           resource("c\\n", "2") + R"(], "next": null})";
  const auto pieces = [](const std::string& text, std::size_t size) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < text.size(); at += size) {
      parts.push_back(text.substr(at, size));
    }
    return parts;
  };
  const command_kit::Listing listing{.columns = {{"Name", "entity.name"}},
                                     .successLine = "Listed"};
  // (the last column is not padded; a line break splits a cell in two)
  const std::string kTable =
      "Progress\nSI No   Name   \n1       a\xC3\xA9   \n2       b   \n"
      "3       c   \n           \n\n3 records found.\nOK\nListed\n";
  const auto parts = [](std::vector<std::string> parts, bool drops = false) {
    return testing_support::FakeHttp::Reply{
        .status = 200, .body = "", .parts = parts, .dropsAfterParts = drops};
  };
  struct Case {
    const char* name;
    testing_support::FakeHttp::Reply reply;
    bool stopped;
    std::string out, err;
  } cases[] = {
      {"in one piece", {200, body}, false, kTable, ""},
      {"a byte at a time", parts(pieces(body, 1)), false, kTable, ""},
      {"in pieces of five", parts(pieces(body, 5)), false, kTable, ""},
      {"a refusal in pieces",
       {.status = 404,
        .body = "",
        .parts = pieces(R"({"errors":[{"code":"x","message":"gone"}]})", 3)},
       false,
       "Progress\n",
       "FAILED\ngone\n\n"},
      {"cut short", parts(pieces(body.substr(0, 90), 7), true), true,
       "Progress\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestContext t;
    t.withCredentials();
    t.acceptToken();
    t.http.on("GET", "/v3/list", c.reply);
    const bool stopped = t.stopsWithOne([&] {
      command_kit::fetchListing(t.ctx, service::Request("GET", "/v3/list"),
                                "Progress", {200}, listing);
    });
    EXPECT_EQ(stopped, c.stopped);
    EXPECT_EQ(t.out.str(), c.out);
    if (!c.stopped) {
      EXPECT_EQ(t.err.str(), c.err);
    }
  }
}

}  // namespace
