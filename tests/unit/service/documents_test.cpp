// Input documents: YAML normalised and re-encoded as the compact wire JSON,
// JSON kept as written, and the refusals; typed reads of reply documents.
#include "service/documents.h"

#include <gtest/gtest.h>

#include "command_kit/input_document.h"
#include "fake_platform.h"
#include "util/stop.h"

namespace {

using testing_support::TestContext;

// Collects what one read of an input document produced: whether it stopped, the re-encoded
// document and the text of both output streams.
struct InputOutcome {
  bool stopped = false;
  std::string document, out, err;
};

// A fresh TestContext for each call keeps each case's output apart. The read runs inside
// stopsWithOne, whose result is kept as stopped.
InputOutcome inputDocument(const std::string& content) {
  TestContext t;
  InputOutcome o;
  o.stopped = t.stopsWithOne([&] {
    o.document = command_kit::inputDocumentFromText(t.ctx, "in.yml", content);
  });
  o.out = t.out.str();
  o.err = t.err.str();
  return o;
}

TEST(InputDocument, NormalisesYamlAndKeepsJsonAsWritten) {
  struct Case {
    const char* name;
    std::string content;
    std::string document;
  } cases[] = {
      {"keys sorted", "b: 1\na: x\n", R"({"a":"x","b":1})"},
      {"keys in byte order", "b: 1\nB: 2\n_: 3\n\xc3\xa4: 4\na: 5\n",
       "{\"B\":2,\"_\":3,\"a\":5,\"b\":1,\"\xc3\xa4\":4}"},
      {"nested", "z:\n  y: [2, {d: 1, c: 0}]\n",
       R"({"z":{"y":[2,{"c":0,"d":1}]}})"},
      {"numbers",
       "n: [1, -7, 1.5, 1.10, 2.0, 1e21, 1.5e300, 0.000001, 1e-7, -0.0]\n",
       R"({"n":[1,-7,1.5,1.1,2,1e+21,1.5e+300,0.000001,1e-7,-0]})"},
      {"big integers", "n: [9223372036854775807, 18446744073709551615]\n",
       R"({"n":[9223372036854775807,18446744073709551615]})"},
      {"booleans", "t: true\nf: false\ny: yes\nn: off\n",
       R"({"f":false,"n":false,"t":true,"y":true})"},
      {"null", "x: ~\ny: null\nz:\n", R"({"x":null,"y":null,"z":null})"},
      {"quoted scalars stay texts", "a: \"1\"\nb: 'true'\nc: \"~\"\n",
       R"({"a":"1","b":"true","c":"~"})"},
      {"block scalar is a text", "a: |\n  123\n", R"({"a":"123\n"})"},
      {"<>& escaped", "v: \"<a> & b\"\n", R"({"v":"\u003ca\u003e \u0026 b"})"},
      {"blank before brace is YAML", " {\"b\": 1, \"a\": [true]}",
       R"({"a":[true],"b":1})"},
      {"a top-level list", "- b\n- a\n", R"(["b","a"])"},
      {"JSON as written", "{\"b\": 1,\n \"a\": \"<\", \"n\": 1.10}\n",
       "{\"b\": 1,\n \"a\": \"<\", \"n\": 1.10}\n"},
  };
  for (const auto& c : cases) {
    InputOutcome o = inputDocument(c.content);
    EXPECT_FALSE(o.stopped) << c.name;
    EXPECT_EQ(o.document, c.document) << c.name;
    // A successful read writes nothing to either stream.
    EXPECT_EQ(o.out + o.err, "") << c.name;
  }
}

// Every case must stop. out holds the hint printed to standard output and err the detail on
// standard error. An empty file, .inf and .nan stop with nothing printed. Keys that are not
// strings are named with their line; number, boolean and null keys get the advice to quote them,
// but an alias key does not.
TEST(InputDocument, RefusesWhatCannotBeSent) {
  const std::string kJson = "Please check if the input json file is valid.\n";
  const std::string kYaml = "Please check if the input yml file is valid.\n";
  // The cap applies to both readers, and it counts levels reached through an alias: 300 brackets
  // around *x, which holds another 300, pass 512. Brackets that are never closed also get this
  // line rather than a parse error.
  const std::string kDeep =
      "The document in 'in.yml' is nested more than 512 levels deep.\n";
  struct Case {
    const char* name;
    std::string content;
    std::string out;  // what is said before the stop
    std::string err = "";
  } cases[] = {
      {"empty file", "", ""},
      {"integer key", "1: a\n", "",
       "The key '1' on line 1 of 'in.yml' is read as a number, not a string: "
       "quote it to make it one.\n"},
      {"boolean key", "true: a\n", "",
       "The key 'true' on line 1 of 'in.yml' is read as a boolean, not a "
       "string: quote it to make it one.\n"},
      {"YAML 1.1 boolean key", "a: 1\non: b\n", "",
       "The key 'on' on line 2 of 'in.yml' is read as a boolean, not a "
       "string: quote it to make it one.\n"},
      {"null key", "~: a\n", "",
       "The key '~' on line 1 of 'in.yml' is read as null, not a string: "
       "quote it to make it one.\n"},
      {"empty key", "a: 1\n: b\n", "",
       "The key on line 2 of 'in.yml' is empty, not a string.\n"},
      {"list as key", "? [a]\n: b\n", "",
       "The key on line 1 of 'in.yml' is a list, not a string.\n"},
      {"inner integer key", "a:\n  2: b\n", "",
       "The key '2' on line 2 of 'in.yml' is read as a number, not a string: "
       "quote it to make it one.\n"},
      {"alias as key", "a: &n 1\n*n : b\n", "",
       "The key '*n' on line 2 of 'in.yml' is read as a number, not a "
       "string.\n"},
      {"infinity", "a: .inf\n", ""},
      {"not a number", "a: .nan\n", ""},
      // A document that does not parse: where, and the reader's words, on
      // standard error.
      {"invalid JSON", "{\"a\": ", kJson,
       "in.yml:1:6: syntax error while parsing value - unexpected end of "
       "input; expected '[', '{', or a literal\n"},
      {"JSON with trailing text", "{\"a\": 1} x", kJson,
       "in.yml:1:10: syntax error while parsing value - invalid literal; last "
       "read: '1} x'; expected end of input\n"},
      {"JSON with text after a NUL", std::string("{\"a\": 1}\0{\"b\": 2}", 17),
       kJson, "in.yml:1:9: syntax error: a NUL byte\n"},
      {"JSON with a NUL after it", std::string("{\"a\": 1}\0", 9), kJson,
       "in.yml:1:9: syntax error: a NUL byte\n"},
      {"invalid YAML", "a: [1, 2\n", kYaml,
       "in.yml:2:1: flow sequence without a closing bracket\n"},
      {"YAML list, then a mapping", "- a\nb: c\n", kYaml,
       "in.yml:2:1: invalid scalar at the end of block sequence\n"},
      {"YAML mapping, then a line without a colon", "a: 1\nb\n", kYaml,
       "in.yml:2:1: invalid value after mapping\n"},
      {"YAML quote left open", "a: \"x\nb: 2\n", kYaml,
       "in.yml:1:4: wrongly indented double-quoted scalar\n"},
      {"YAML value not indented", "a:\nb\n", kYaml,
       "in.yml:2:1: a node indented too little\n"},
      {"two YAML documents", "a: 1\n---\nb: 2\n", kYaml,
       "in.yml: more than one document\n"},
      {"YAML with a NUL", std::string("a: 1\n\0b: 2\n", 12), kYaml,
       "in.yml: a NUL character\n"},
      {"JSON over the nesting cap",
       "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}", kDeep},
      {"JSON far over the nesting cap", "{\"a\":" + std::string(100000, '['),
       kDeep},
      {"YAML over the nesting cap",
       std::string(600, '[') + std::string(600, ']'), kDeep},
      {"YAML far over the nesting cap", std::string(100000, '['), kDeep},
      {"YAML over the nesting cap through an alias",
       "a: &x " + std::string(300, '[') + std::string(300, ']') + "\nb: " +
           std::string(300, '[') + " *x " + std::string(300, ']') + "\n",
       kDeep},
  };
  // Parse errors put the reader's position as line:column on standard error. After the eight
  // characters of {"a": 1}, a NUL is reported at 1:9.
  for (const auto& c : cases) {
    InputOutcome o = inputDocument(c.content);
    EXPECT_TRUE(o.stopped) << c.name;
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(o.err, c.err) << c.name;
  }
}

// Paths are dotted. A typed read stops when the path is absent or names another kind, while has()
// answers false rather than stopping.
TEST(ReplyDocument, TypedReadsStopOnAbsentOrOtherKinds) {
  TestContext t;
  auto doc = service::decodeReply(
      t.ctx, R"({"metadata":{"guid":"g","n":1},"entity":{"list":[],"o":{}}})");
  EXPECT_EQ(service::text(doc, "metadata.guid"), "g");
  EXPECT_TRUE(service::list(doc, "entity.list").empty());
  EXPECT_TRUE(service::object(doc, "entity.o").empty());
  EXPECT_TRUE(service::has(doc, "metadata.n"));
  // "metadata.guid" is a text, so nothing named x can lie beneath it, and has() is false instead
  // of stopping.
  EXPECT_FALSE(service::has(doc, "metadata.guid.x"));
  EXPECT_THROW(service::text(doc, "metadata.n"), util::Stop);
  EXPECT_THROW(service::text(doc, "metadata.missing"), util::Stop);
  EXPECT_THROW(service::list(doc, "entity.o"), util::Stop);
  EXPECT_THROW(service::object(doc, "entity.list"), util::Stop);

  using namespace std::string_literals;
  // A list, a text, an empty body, HTML, trailing text and a NUL after the object each stop
  // decodeReply, and none of these stops prints anything.
  for (std::string body : {"[]"s, "\"x\""s, ""s, "<html>"s, "{\"a\":1}}"s,
                           "{\"a\":1}\0{\"b\":2}"s, "{\"a\":1}\0"s}) {
    EXPECT_THROW(service::decodeReply(t.ctx, body), util::Stop) << body;
  }
  EXPECT_EQ(t.out.str() + t.err.str(), "");
  // The deep reply comes after the silence check above, so what it prints is not checked; it only
  // has to stop.
  std::string deep = std::string(600, '[') + std::string(600, ']');
  EXPECT_THROW(service::decodeReply(t.ctx, "{\"a\":" + deep + "}"), util::Stop);
}

}  // namespace
