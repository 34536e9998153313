// The filtering decode of list replies: what it keeps of each element, what
// it keeps around the list, the elements handed over one by one, and its
// refusals, which are those of the plain capped parse.
#include "util/json_filter.h"

#include <gtest/gtest.h>

#include "util/json_list_stream.h"
#include "util/json_parse.h"
#include "util/json_scan.h"
#include "util/json_text.h"

namespace {

using json = nlohmann::json;

util::ListFilter resourcesKeeping(std::vector<std::string> members) {
  util::ListFilter filter;
  filter.listKey = "resources";
  filter.members = std::move(members);
  return filter;
}

TEST(JsonFilter, KeepsTheNamedMembersOfEachElement) {
  const std::vector<std::string> kModel = {"metadata.guid", "entity.name"};
  const std::string kElement =
      R"({"metadata":{"guid":"g1","url":"u","created_at":"t"},)"
      R"("entity":{"name":"n","model_type":"tf","tags":["a","b"]}})";
  struct Case {
    const char* name;
    std::vector<std::string> members;
    std::string text;
    std::string kept;  // compact JSON, keys in byte order
  } cases[] = {
      {"named members kept, others dropped", kModel,
       R"({"resources":[)" + kElement + "," + kElement + "]}",
       R"({"resources":[{"entity":{"name":"n"},"metadata":{"guid":"g1"}},)"
       R"({"entity":{"name":"n"},"metadata":{"guid":"g1"}}]})"},
      {"a path ending at an object keeps all of it",
       {"entity", "entity.name", "metadata.guid.x"},
       R"({"resources":[)" + kElement + "]}",
       R"({"resources":[{"entity":{"model_type":"tf","name":"n",)"
       R"("tags":["a","b"]},"metadata":{"guid":"g1"}}]})"},
      {"members outside the list kept whole", kModel,
       R"({"next":{"url":"/p2","more":[{"x":1}]},"total":3,)"
       R"("resources":[],"limit":{"n":1}})",
       R"({"limit":{"n":1},"next":{"more":[{"x":1}],"url":"/p2"},)"
       R"("resources":[],"total":3})"},
      {"absent members stay absent",
       {"metadata.guid", "entity.status.state"},
       R"({"resources":[{"metadata":{},"entity":{"status":{}}},{}]})",
       R"({"resources":[{"entity":{"status":{}},"metadata":{}},{}]})"},
      {"other kinds on the way kept, lists on the way kept empty",
       {"metadata.guid", "entity.name"},
       R"({"resources":[{"metadata":"m","entity":[{"name":"n"}]},)"
       R"(7,null,[1,{"metadata":{}}]]})",
       R"({"resources":[{"entity":[],"metadata":"m"},7,null,[]]})"},
      {"a repeated list replaces the one before", kModel,
       R"({"resources":[)" + kElement + R"(],"resources":[{"entity":{}}]})",
       R"({"resources":[{"entity":{}}]})"},
      {"only the top-level list is filtered", kModel,
       R"({"page":{"resources":[{"a":1}]},"resources":[{"resources":[1]}]})",
       R"({"page":{"resources":[{"a":1}]},"resources":[{}]})"},
      {"a list member that is not a list kept whole", kModel,
       R"({"resources":{"metadata":{"url":"u"}}})",
       R"({"resources":{"metadata":{"url":"u"}}})"},
      {"a top level that is not an object kept whole", kModel,
       R"([{"resources":[{"a":1}]}])", R"([{"resources":[{"a":1}]}])"},
  };
  for (const auto& c : cases) {
    json doc =
        util::parseJsonFiltered(c.text, 512, resourcesKeeping(c.members));
    EXPECT_EQ(doc.dump(), c.kept) << c.name;
  }
}

TEST(JsonFilter, HandsElementsOverOneByOne) {
  std::vector<std::string> seen;
  util::ListFilter filter = resourcesKeeping({"id"});
  filter.onListStart = [&] { seen.push_back("start"); };
  filter.onElement = [&](json&& element) { seen.push_back(element.dump()); };
  json doc = util::parseJsonFiltered(
      R"({"resources":[{"id":1,"x":2},"s",[3]],"next":"n",)"
      R"("resources":[{"id":{"a":[4]}}]})",
      512, filter);
  EXPECT_EQ(doc.dump(), R"({"next":"n","resources":[]})");
  const std::vector<std::string> expected = {
      "start", R"({"id":1})", R"("s")", "[]", "start", R"({"id":{"a":[4]}})"};
  EXPECT_EQ(seen, expected);

  // Each element's own text follows it, as it stands in the reply.
  seen.clear();
  filter.onElementText = [&](std::string_view text) {
    seen.push_back("text " + std::string(text));
  };
  util::parseJsonFiltered(R"({"resources":[ {"id":1, "x":[2]} ,"s"]})", 512,
                          filter);
  const std::vector<std::string> withTexts = {"start", R"({"id":1})",
                                              R"(text {"id":1, "x":[2]})",
                                              R"("s")", R"(text "s")"};
  EXPECT_EQ(seen, withTexts);
}

// Elements that hold only kept members come through as the whole parse
// reads them: strings with every kind of escape, numbers of every kind.
TEST(JsonFilter, ReadsKeptValuesAsTheWholeParseDoes) {
  const std::string kLong(1 << 20, 'a');
  const std::string cases[] = {
      R"({"resources":[{"id":"plain","n":"\"\\\/\b\f\n\r\t"}]})",
      R"({"resources":[{"id":"\u0000\u00e9\u20ac\ud83d\ude00\uFFFF"}]})",
      "{\"resources\":[{\"id\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}]}",
      R"({"resources":[{"id":")" + kLong + R"("},{"id":")" + kLong +
          R"(\n"}]})",
      R"({"resources":[{"id":0},{"id":-0},{"id":-12},{"id":1.5e-3},)"
      R"({"id":18446744073709551615},{"id":18446744073709551616},)"
      R"({"id":-9223372036854775809},{"id":1E+2},{"id":1e-400}]})",
      R"({"resources":[{"id":true},{"id":false},{"id":null},{"id":{}}]})",
      " \t\r\n{ \"resources\" : [ { \"id\" : [ ] } , \"s\" ] } \n",
      "\xEF\xBB\xBF{\"resources\":[{\"id\":1}]}",
      R"({"next":{"a":[1,{"b":"\u00e9"}]},"resources":[],"total":1e2})",
      R"({"a":{"x":1},"a":[2,{"y":[],"y":{"z":-1.25}}],"resources":[]})",
      R"("a string")",
      R"([1,2])",
      R"({"z":1,"a":"<>& ","a":2,"é":[],"":0,"A":-0.0})",
      R"({"b":{"y":1,"x":{"q":[{"k":2,"j":1}]}},"a":0.1,"c":12345678901234567890})",
  };
  util::ListFilter filter = resourcesKeeping({"id", "n"});
  for (const auto& text : cases) {
    const json whole = json::parse(text);
    EXPECT_EQ(util::parseJsonFiltered(text, 512, filter), whole)
        << text.substr(0, 80);
    EXPECT_EQ(util::parseJsonCapped(text, 512), whole) << text.substr(0, 80);
    // The scanner reads them all itself but the one with a byte-order mark.
    EXPECT_EQ(util::scanJsonFiltered(text, 512, filter).has_value(),
              text[0] != '\xEF')
        << text.substr(0, 80);
    std::optional<json> scanned = util::scanJson(text, 512);
    EXPECT_EQ(scanned.has_value(), text[0] != '\xEF') << text.substr(0, 80);
    if (scanned) {
      EXPECT_EQ(*scanned, whole) << text.substr(0, 80);
    }
    // Re-encoded straight from the text, as the wire writer writes it
    // decoded: keys in byte order, the last of repeated keys.
    std::string wire = "kept ";
    EXPECT_EQ(util::appendWireJson(text, 512, wire), text[0] != '\xEF')
        << text.substr(0, 80);
    if (text[0] != '\xEF') {
      EXPECT_EQ(wire, "kept " + util::writeJson(whole)) << text.substr(0, 80);
    } else {
      EXPECT_EQ(wire, "kept ");
    }
  }
  // Refused texts leave what was there.
  for (std::string_view text : {R"({"a":01})", R"({"a":1,})", "[1e400]"}) {
    std::string wire = "kept";
    EXPECT_FALSE(util::appendWireJson(text, 512, wire)) << text;
    EXPECT_EQ(wire, "kept");
  }
  std::string deep = std::string(10, '[') + std::string(10, ']');
  std::string wire;
  EXPECT_FALSE(util::appendWireJson(deep, 9, wire));
  EXPECT_TRUE(util::appendWireJson(deep, 10, wire));
}

// What the member paths are matched against: keys as decoded, at the depth
// the path names, the last of repeated keys.
TEST(JsonFilter, MatchesMembersByTheirDecodedKeysAtTheirDepth) {
  struct Case {
    const char* name;
    std::string text;
    std::string kept;
  } cases[] = {
      {"members at other depths dropped",
       R"({"resources":[{"x":{"metadata":{"guid":"deep"}},)"
       R"("entity":{"metadata":{"guid":"no"}},"guid":"top",)"
       R"("metadata":{"guid":"g","a":{"guid":"no"}}}]})",
       R"({"resources":[{"entity":{},"metadata":{"guid":"g"}}]})"},
      {"escaped keys matched decoded",
       R"({"re\u0073ources":[{"meta\u0064ata":{"gu\u0069d":"g"},)"
       R"("entity":{"n\u0061me":"\u00e9"}}],"n\u0065xt":"x"})",
       "{\"next\":\"x\",\"resources\":[{\"entity\":{\"name\":\"\xC3\xA9\"},"
       "\"metadata\":{\"guid\":\"g\"}}]}"},
      {"the last of repeated keys",
       R"({"resources":[{"metadata":{"guid":"a"},"metadata":{"url":"u"},)"
       R"("entity":{"name":"n","name":"m","name":"o"}}]})",
       R"({"resources":[{"entity":{"name":"o"},"metadata":{}}]})"},
      {"a key that only starts like a kept one",
       R"({"resources":[{"metadata":{"guidx":"a","gui":"b"},"entit":{}}]})",
       R"({"resources":[{"metadata":{}}]})"},
  };
  for (const auto& c : cases) {
    json doc = util::parseJsonFiltered(
        c.text, 512, resourcesKeeping({"metadata.guid", "entity.name"}));
    EXPECT_EQ(doc.dump(), c.kept) << c.name;
  }
}

// Member texts handed over without building the element are those the
// built element holds, element by element, whichever way the text is read.
TEST(JsonFilter, HandsMemberTextsOverAsTheBuiltElementsHoldThem) {
  const std::vector<std::string> kModel = {"metadata.guid", "entity.name",
                                           "metadata.guid"};
  struct Case {
    const char* name;
    std::vector<std::string> members;
    std::string text;
  } cases[] = {
      {"plain and escaped texts", kModel,
       R"({"resources":[{"metadata":{"guid":"g","url":"u"},)"
       R"("entity":{"name":"a\"\\\n\u00e9\ud83d\ude00"}},)"
       "{\"metadata\":{\"guid\":\"\xC3\xA9\"},\"entity\":{\"name\":\"\"}}]}"},
      {"absent, other kinds, and other kinds on the way", kModel,
       R"({"resources":[{},{"metadata":{"guid":1},"entity":null},)"
       R"({"metadata":"m","entity":[{"name":"n"}]},7,"s",[{}],)"
       R"({"metadata":{"guid":{"x":"y"}},"entity":{"name":["n"]}}]})"},
      {"the last of repeated keys, a repeated object replacing the first",
       kModel,
       R"({"resources":[{"metadata":{"guid":"a","guid":"b"},)"
       R"("entity":{"name":"n"},"entity":{"x":1}},)"
       R"({"metadata":{"guid":"a\n","guid":"b"},"entity":{"name":"c",)"
       R"("name":"d\t"}},{"metadata":{"guid":"a"},"metadata":5}]})"},
      {"a repeated list", kModel,
       R"({"resources":[{"entity":{"name":"old"}}],)"
       R"("resources":[{"entity":{"name":"new"}}]})"},
      {"a path inside a member kept whole",
       {"entity", "entity.name"},
       R"({"resources":[{"entity":{"name":"n"}},{"entity":"e"}]})"},
      {"paths that end inside each other",
       {"entity.name", "entity"},
       R"({"resources":[{"entity":{"name":"n"}},{"entity":"e"}]})"},
      {"a byte-order mark", kModel,
       "\xEF\xBB\xBF{\"resources\":[{\"entity\":{\"name\":\"n\"}}]}"},
  };
  // The texts as the receiver saw them: "-" for none.
  auto shown = [](const util::MemberTexts& texts) {
    std::vector<std::string> out;
    for (const auto& text : texts) {
      out.push_back(text ? "=" + std::string(*text) : "-");
    }
    return out;
  };
  for (const auto& c : cases) {
    std::vector<std::vector<std::string>> built, handed;
    util::ListFilter filter = resourcesKeeping(c.members);
    filter.onListStart = [&] { built.clear(); };
    filter.onElement = [&](json&& element) {
      built.push_back(shown(util::memberTextsOf(element, c.members)));
    };
    const json fromElements = util::parseJsonFiltered(c.text, 512, filter);
    filter.onElement = nullptr;
    filter.onListStart = [&] { handed.clear(); };
    filter.onTexts = [&](const util::MemberTexts& texts) {
      handed.push_back(shown(texts));
    };
    EXPECT_EQ(util::parseJsonFiltered(c.text, 512, filter), fromElements)
        << c.name;
    EXPECT_EQ(handed, built) << c.name;
    EXPECT_FALSE(built.empty()) << c.name;
  }
}

TEST(JsonFilter, RefusesWhatTheCappedParseRefuses) {
  const std::string deep = std::string(5, '[') + std::string(5, ']');
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"too deep in a dropped member", R"({"resources":[{"x":)" + deep + "}]}"},
      {"too deep in a kept member", R"({"resources":[{"id":)" + deep + "}]}"},
      {"too deep outside the list", R"({"next":)" + deep + "}"},
      {"cut short in a dropped member", R"({"resources":[{"x":{"y":)"},
      {"bad token in a dropped member", R"({"resources":[{"x":[1,tru]}]})"},
      {"text after the end", R"({"resources":[]} x)"},
      {"text after a NUL", std::string(R"({"resources":[]})") + '\0' + "x"},
      {"a NUL after the end", std::string(R"({"resources":[]})") + '\0'},
      {"a NUL in a dropped member",
       std::string(R"({"resources":[{"x":"a)") + '\0' + "\"}]}"},
      {"not JSON", "<html>"},
      {"empty", ""},
      {"a lone low surrogate", R"({"resources":[{"x":"\udc00"}]})"},
      {"a high surrogate alone", R"({"resources":[{"id":"\ud800x"}]})"},
      {"an unknown escape", R"({"resources":[{"x":"\x41"}]})"},
      {"a short \\u escape", R"({"resources":[{"x":"\u12"}]})"},
      {"a raw control character", "{\"resources\":[{\"x\":\"a\tb\"}]}"},
      {"an overlong UTF-8 form", "{\"resources\":[{\"x\":\"\xC0\x80\"}]}"},
      {"an encoded surrogate", "{\"resources\":[{\"\xED\xA0\x80\":1}]}"},
      {"a byte that starts nothing", "{\"resources\":[{\"id\":\"\xF5\"}]}"},
      {"a sequence cut by the quote", "{\"resources\":[{\"x\":\"\xE2\x82\"}]}"},
      {"a number too large for a double", R"({"resources":[{"x":1e400}]})"},
      {"an integer too large for a double",
       R"({"resources":[{"x":)" + std::string(400, '9') + "}]}"},
      {"a leading zero", R"({"resources":[{"id":01}]})"},
      {"a fraction without digits", R"({"resources":[{"x":1.}]})"},
      {"a minus alone", R"({"resources":[{"x":-}]})"},
      {"a string never closed", R"({"resources":[{"id":"abc)"},
      {"half a byte-order mark", "\xEF\xBB{}"},
      {"a trailing comma", R"({"resources":[{"x":1,}]})"},
  };
  for (const auto& c : cases) {
    std::string expected;
    try {
      util::parseJsonCapped(c.text, 4);
      ADD_FAILURE() << c.name << ": the capped parse took it";
    } catch (const std::exception& e) {
      expected = e.what();
    }
    bool sawElement = false;
    util::ListFilter elements = resourcesKeeping({"id"});
    elements.onElement = [&](json&&) { sawElement = true; };
    util::ListFilter texts = resourcesKeeping({"id"});
    texts.onTexts = [&](const util::MemberTexts&) { sawElement = true; };
    for (const util::ListFilter* filter : {&elements, &texts}) {
      try {
        util::parseJsonFiltered(c.text, 4, *filter);
        ADD_FAILURE() << c.name << ": taken";
      } catch (const util::TooDeep& e) {
        EXPECT_EQ(e.what(), expected) << c.name;
      } catch (const json::exception& e) {
        EXPECT_EQ(e.what(), expected) << c.name;
      }
      EXPECT_FALSE(sawElement) << c.name;
      EXPECT_FALSE(util::scanJsonFiltered(c.text, 4, *filter)) << c.name;
    }
    EXPECT_FALSE(util::scanJson(c.text, 4)) << c.name;
  }
  // At the cap exactly, a dropped member is fine.
  EXPECT_NO_THROW(util::parseJsonFiltered(R"({"resources":[{"x":[]}]})", 4,
                                          resourcesKeeping({"id"})));
}

// What a reader of a list reply gets: the document or the kind of refusal,
// and the texts handed over after the last start of the list.
struct Outcome {
  std::string result;
  std::vector<std::string> texts;
  bool operator==(const Outcome&) const = default;
};

template <class Read>
Outcome outcomeOf(util::ListFilter filter, Read&& read) {
  Outcome outcome;
  filter.onListStart = [&] { outcome.texts.clear(); };
  filter.onTexts = [&](const util::MemberTexts& texts) {
    std::string row;
    for (const auto& text : texts) row += text ? "=" + std::string(*text) : "-";
    outcome.texts.push_back(row);
  };
  try {
    outcome.result = read(filter).dump();
  } catch (const util::TooDeep&) {
    outcome.result = "too deep";
  } catch (const json::exception&) {
    outcome.result = "invalid";
  }
  return outcome;
}

// Read as it arrives, in pieces of any size, a list reply gives what the
// whole text gives: document, texts handed over, refusals.
TEST(JsonFilter, ReadsAListReplyPieceByPieceAsWhole) {
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string cases[] = {
      R"({"resources":[{"metadata":{"guid":"a"},"entity":{"name":"n"}},)"
      R"({"metadata":{"guid":"b\u00e9\ud83d\ude00\n"},"entity":{"name":""}},)"
      R"(7,"s",[],{"metadata":{"guid":1}}],"next":{"a":[1,2.5e3,true]}})",
      " \n{ \"total\" : -0.5 , \"resources\" : [ ] , \"x\" : null } \t",
      R"({"a":[1,{"b":"c"}],"resources":[{"metadata":{"guid":"1"}}],)"
      R"("resources":[{"metadata":{"guid":"2"}}],"resources":"no list"})",
      R"({"resources":[{"entity":{"name":"n","name":"m"}}]})",
      R"({"x":1})",
      R"({})",
      "\xEF\xBB\xBF{\"resources\":[{\"metadata\":{\"guid\":\"g\"}}]}",
      R"([{"metadata":{"guid":"g"}}])",
      R"("text")",
      "",
      R"({"resources":[{"metadata":{"guid":"a"}},{"metadata":{"guid":tru}}]})",
      R"({"resources":[{"metadata":{"guid":"a"}}]} x)",
      R"({"resources":[{"metadata":{"guid":"a"}}],})",
      R"({"resources":[{"metadata":{"guid":"a"}})",
      R"({"resources":[{"n":12)",
      R"({"resources":[{"n":"\ud83d"}]})",
      "{\"resources\":[{\"n\":\"\xC3\"}]}",
      "{\"resources\":[{\"n\":\"a\0\"}]}",
      R"({"resources":[)" + deep + "]}",
      R"({"resources":[)" + deep + "]}" + std::string(1, '\0'),
      R"({"resources":[{"metadata":{"guid":"a"}},)" + deep + "],\"x\":tru}",
  };
  const util::ListFilter filter =
      resourcesKeeping({"metadata.guid", "entity.name"});
  for (const std::string& text : cases) {
    const Outcome whole = outcomeOf(filter, [&](const util::ListFilter& f) {
      return util::parseJsonFiltered(text, 512, f);
    });
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                              std::size_t{7}, std::size_t{64}, text.size()}) {
      SCOPED_TRACE(text.substr(0, 60) + " in pieces of " +
                   std::to_string(piece));
      const Outcome streamed =
          outcomeOf(filter, [&](const util::ListFilter& f) {
            util::StreamedListScan scan(512, f);
            for (std::size_t at = 0; at < text.size(); at += piece) {
              scan.feed(std::string_view(text).substr(at, piece));
            }
            return scan.finish();
          });
      EXPECT_EQ(streamed.result, whole.result);
      EXPECT_EQ(streamed.texts, whole.texts);
    }
  }
}

}  // namespace
