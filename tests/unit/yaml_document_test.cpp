// The YAML reader (util::yamlToDocument): how each kind of scalar is
// typed, and what it refuses.
//
// The table of scalars was written against the reader this one replaced
// (yaml-cpp 0.7 events through the same typing code) and run on it before
// the switch: every row gave the same JSON text there. The rows after it
// are where the two differ on purpose.
#include "util/yaml_document.h"

#include <gtest/gtest.h>

#include <string>

#include "util/json_text.h"

namespace {

// The depth the plugin reads input documents with.
constexpr int kMaxDepth = 512;

// The compact JSON text the reader makes of `yaml`, or the refusal:
// "!YamlError", "!KeyError", "!LimitError" (too deep, or too large once
// aliases are expanded), or "!NotFinite" (a number that JSON cannot carry,
// which stops the command).
std::string read(const std::string& yaml) {
  try {
    nlohmann::json value = util::yamlToDocument(yaml, kMaxDepth);
    try {
      return util::writeJson(value);
    } catch (const std::domain_error&) {
      return "!NotFinite";
    }
  } catch (const util::KeyError&) {
    return "!KeyError";
  } catch (const util::YamlError&) {
    return "!YamlError";
  } catch (const util::TooDeep&) {
    return "!LimitError";
  } catch (const util::LimitError&) {
    return "!LimitError";
  }
}

struct Row {
  std::string yaml;
  std::string json;
};

TEST(YamlReader, TypesScalarsAsBefore) {
  const Row rows[] = {
      {"v:\n", "{\"v\":null}"},
      {"v: ~\n", "{\"v\":null}"},
      {"v: null\n", "{\"v\":null}"},
      {"v: Null\n", "{\"v\":null}"},
      {"v: NULL\n", "{\"v\":null}"},
      {"v: nULL\n", "{\"v\":\"nULL\"}"},
      {"v: NuLL\n", "{\"v\":\"NuLL\"}"},
      {"v: \"null\"\n", "{\"v\":\"null\"}"},
      {"v: 'null'\n", "{\"v\":\"null\"}"},
      {"v: !!null \"\"\n", "{\"v\":null}"},
      {"v: !!null null\n", "{\"v\":null}"},
      {"v: !!str ~\n", "{\"v\":\"~\"}"},
      {"v: !!str\n", "{\"v\":\"\"}"},
      {"v: !\n", "{\"v\":\"\"}"},
      {"v: ! ~\n", "{\"v\":\"~\"}"},
      {"v: !foo\n", "{\"v\":null}"},
      {"v: !foo ~\n", "{\"v\":null}"},
      {"v: true\n", "{\"v\":true}"},
      {"v: True\n", "{\"v\":true}"},
      {"v: TRUE\n", "{\"v\":true}"},
      {"v: tRUE\n", "{\"v\":\"tRUE\"}"},
      {"v: yes\n", "{\"v\":true}"},
      {"v: Yes\n", "{\"v\":true}"},
      {"v: YES\n", "{\"v\":true}"},
      {"v: yEs\n", "{\"v\":\"yEs\"}"},
      {"v: on\n", "{\"v\":true}"},
      {"v: On\n", "{\"v\":true}"},
      {"v: ON\n", "{\"v\":true}"},
      {"v: false\n", "{\"v\":false}"},
      {"v: False\n", "{\"v\":false}"},
      {"v: FALSE\n", "{\"v\":false}"},
      {"v: no\n", "{\"v\":false}"},
      {"v: No\n", "{\"v\":false}"},
      {"v: NO\n", "{\"v\":false}"},
      {"v: off\n", "{\"v\":false}"},
      {"v: Off\n", "{\"v\":false}"},
      {"v: OFF\n", "{\"v\":false}"},
      {"v: y\n", "{\"v\":\"y\"}"},
      {"v: Y\n", "{\"v\":\"Y\"}"},
      {"v: n\n", "{\"v\":\"n\"}"},
      {"v: N\n", "{\"v\":\"N\"}"},
      {"v: !!bool yes\n", "{\"v\":true}"},
      {"v: !!bool \"true\"\n", "{\"v\":true}"},
      {"v: !!str true\n", "{\"v\":\"true\"}"},
      {"v: 0\n", "{\"v\":0}"},
      {"v: -0\n", "{\"v\":0}"},
      {"v: +0\n", "{\"v\":0}"},
      {"v: 007\n", "{\"v\":7}"},
      {"v: 08\n", "{\"v\":8}"},
      {"v: 0x1F\n", "{\"v\":31}"},
      {"v: 0X1f\n", "{\"v\":31}"},
      {"v: 0xg\n", "{\"v\":\"0xg\"}"},
      {"v: 0x\n", "{\"v\":\"0x\"}"},
      {"v: 0o17\n", "{\"v\":15}"},
      {"v: 0O17\n", "{\"v\":15}"},
      {"v: 0o8\n", "{\"v\":\"0o8\"}"},
      {"v: 0o\n", "{\"v\":\"0o\"}"},
      {"v: 0b101\n", "{\"v\":\"0b101\"}"},
      {"v: 1_000\n", "{\"v\":\"1_000\"}"},
      {"v: 12\n", "{\"v\":12}"},
      {"v: +12\n", "{\"v\":12}"},
      {"v: -12\n", "{\"v\":-12}"},
      {"v: --12\n", "{\"v\":\"--12\"}"},
      {"v: 9223372036854775807\n", "{\"v\":9223372036854775807}"},
      {"v: 9223372036854775808\n", "{\"v\":9223372036854775808}"},
      {"v: 18446744073709551615\n", "{\"v\":18446744073709551615}"},
      {"v: 18446744073709551616\n", "{\"v\":18446744073709551616}"},
      {"v: -9223372036854775808\n", "{\"v\":-9223372036854775808}"},
      {"v: -9223372036854775809\n", "{\"v\":-9223372036854775808}"},
      {"v: 0xFFFFFFFFFFFFFFFF\n", "{\"v\":18446744073709551615}"},
      {"v: 0x10000000000000000\n", "{\"v\":\"0x10000000000000000\"}"},
      {"v: -0x10\n", "{\"v\":-16}"},
      {"v: +0x10\n", "{\"v\":16}"},
      {"v: -0o10\n", "{\"v\":-8}"},
      {"v: 1:20\n", "{\"v\":\"1:20\"}"},
      {"v: 1.5\n", "{\"v\":1.5}"},
      {"v: .5\n", "{\"v\":0.5}"},
      {"v: 5.\n", "{\"v\":5}"},
      {"v: -.5\n", "{\"v\":-0.5}"},
      {"v: +.5\n", "{\"v\":0.5}"},
      {"v: +5.5\n", "{\"v\":5.5}"},
      {"v: 1e3\n", "{\"v\":1000}"},
      {"v: 1E3\n", "{\"v\":1000}"},
      {"v: 1e+3\n", "{\"v\":1000}"},
      {"v: 1e-3\n", "{\"v\":0.001}"},
      {"v: 1.5e300\n", "{\"v\":1.5e+300}"},
      {"v: 1e400\n", "!NotFinite"},
      {"v: -1e400\n", "!NotFinite"},
      {"v: 1e-400\n", "!NotFinite"},
      {"v: .inf\n", "!NotFinite"},
      {"v: .Inf\n", "!NotFinite"},
      {"v: .INF\n", "!NotFinite"},
      {"v: -.inf\n", "!NotFinite"},
      {"v: +.inf\n", "!NotFinite"},
      {"v: .iNf\n", "{\"v\":\".iNf\"}"},
      {"v: .nan\n", "!NotFinite"},
      {"v: .NaN\n", "!NotFinite"},
      {"v: .NAN\n", "!NotFinite"},
      {"v: -.nan\n", "{\"v\":\"-.nan\"}"},
      {"v: 1.0\n", "{\"v\":1}"},
      {"v: 0.1\n", "{\"v\":0.1}"},
      {"v: 1e\n", "{\"v\":\"1e\"}"},
      {"v: e3\n", "{\"v\":\"e3\"}"},
      {"v: .\n", "{\"v\":\".\"}"},
      {"v: -\n", "!YamlError"},
      {"v: +\n", "{\"v\":\"+\"}"},
      {"v: 1.2.3\n", "{\"v\":\"1.2.3\"}"},
      {"v: 0.000001\n", "{\"v\":0.000001}"},
      {"v: 1e-7\n", "{\"v\":1e-7}"},
      {"v: 123456789012345678901234567890\n", "{\"v\":1.2345678901234568e+29}"},
      {"v: 1.7976931348623157e308\n", "{\"v\":1.7976931348623157e+308}"},
      {"v: 1.7976931348623159e308\n", "!NotFinite"},
      {"v: 4.9e-324\n", "{\"v\":5e-324}"},
      {"v: 0.1e1\n", "{\"v\":1}"},
      {"v: 00.5\n", "{\"v\":0.5}"},
      {"v: 1__0\n", "{\"v\":\"1__0\"}"},
      {"v: 12 \n", "{\"v\":12}"},
      {"v: 12 # note\n", "{\"v\":12}"},
      {"v: \"12\"\n", "{\"v\":\"12\"}"},
      {"v: '12'\n", "{\"v\":\"12\"}"},
      {"v: !!int \"12\"\n", "{\"v\":12}"},
      {"v: !!int 12\n", "{\"v\":12}"},
      {"v: !!float 1\n", "{\"v\":1}"},
      {"v: !!float \"1.5\"\n", "{\"v\":1.5}"},
      {"v: !!int abc\n", "{\"v\":\"abc\"}"},
      {"v: ! 12\n", "{\"v\":\"12\"}"},
      {"v: ! true\n", "{\"v\":\"true\"}"},
      {"v: !foo 12\n", "{\"v\":12}"},
      {"v: !<tag:yaml.org,2002:str> 12\n", "{\"v\":\"12\"}"},
      {"v: !<tag:yaml.org,2002:int> \"12\"\n", "{\"v\":12}"},
      {"v: !<!> 12\n", "{\"v\":\"12\"}"},
      {"v: &a 12\n", "{\"v\":12}"},
      {"v: abc\n", "{\"v\":\"abc\"}"},
      {"v: \"abc\"\n", "{\"v\":\"abc\"}"},
      {"v: 'a''b'\n", "{\"v\":\"a'b\"}"},
      {"v: \"a\\tb\\u00e9\\x41\\n\\\"\\\\\\/\\0\"\n",
       "{\"v\":\"a\\tb\xc3"
       "\xa9"
       "A\\n\\\"\\\\/\\u0000\"}"},
      {"v: \"a\\\n  b\"\n", "{\"v\":\"ab\"}"},
      {"v: a b  c\n", "{\"v\":\"a b  c\"}"},
      {"v: a\x09"
       "b\n",
       "{\"v\":\"a\\tb\"}"},
      {"v: a # b\n", "{\"v\":\"a\"}"},
      {"v: a#b\n", "{\"v\":\"a#b\"}"},
      {"v: \"x\" # c\n", "{\"v\":\"x\"}"},
      {"v: ' x '\n", "{\"v\":\" x \"}"},
      {"v: \"  \"\n", "{\"v\":\"  \"}"},
      {"v: 'a\n  b\n\n  c'\n", "{\"v\":\"a b\\nc\"}"},
      {"v: a\n  b\n", "{\"v\":\"a b\"}"},
      {"v: |\n  line1\n  line2\n", "{\"v\":\"line1\\nline2\\n\"}"},
      {"v: |-\n  x\n", "{\"v\":\"x\"}"},
      {"v: |+\n  x\n\n", "{\"v\":\"x\\n\\n\"}"},
      {"v: >\n  a\n  b\n\n  c\n", "{\"v\":\"a b\\nc\\n\"}"},
      {"v: >-\n  folded\n", "{\"v\":\"folded\"}"},
      {"v: |2\n    indented\n", "{\"v\":\"  indented\\n\"}"},
      {"v: !!str |\n  12\n", "{\"v\":\"12\\n\"}"},
      {"v: !!int |\n  12\n", "{\"v\":\"12\\n\"}"},
      {"v: \"<>&\"\n", "{\"v\":\"\\u003c\\u003e\\u0026\"}"},
      {"v: \"\\u2028\\u2029\"\n", "{\"v\":\"\\u2028\\u2029\"}"},
      {"v: \"\\x01\\x1f\\x7f\"\n",
       "{\"v\":\"\\u0001\\u001f\x7f"
       "\"}"},
      {"v: \xe2"
       "\x98"
       "\x83"
       "\n",
       "{\"v\":\"\xe2"
       "\x98"
       "\x83"
       "\"}"},
      {"v: [1, \"2\", three, 4.0, yes, ~, ]\n",
       "{\"v\":[1,\"2\",\"three\",4,true,null]}"},
      {"v: {a: 1, b: }\n", "{\"v\":{\"a\":1,\"b\":null}}"},
      {"v: {a, b: c}\n", "{\"v\":{\"a\":null,\"b\":\"c\"}}"},
      {"v: [a: b]\n", "{\"v\":[{\"a\":\"b\"}]}"},
      {"v: []\n", "{\"v\":[]}"},
      {"v: {}\n", "{\"v\":{}}"},
      {"v: !!set {a, b}\n", "{\"v\":{\"a\":null,\"b\":null}}"},
      {"v: !!omap [a: 1]\n", "{\"v\":[{\"a\":1}]}"},
      {"v: !!seq [1]\n", "{\"v\":[1]}"},
      {"v: !!map {a: 1}\n", "{\"v\":{\"a\":1}}"},
      {"\"1\": a\n", "{\"1\":\"a\"}"},
      {"'true': a\n", "{\"true\":\"a\"}"},
      {"1: a\n", "!KeyError"},
      {"yes: a\n", "!KeyError"},
      {"on: a\n", "!KeyError"},
      {"off: a\n", "!KeyError"},
      {"null: a\n", "!KeyError"},
      {"~: a\n", "!KeyError"},
      {"\"\": a\n", "{\"\":\"a\"}"},
      {"? a\n", "{\"a\":null}"},
      {"? a\n: b\n", "{\"a\":\"b\"}"},
      {"!!str 1: a\n", "{\"1\":\"a\"}"},
      {"!!str yes: a\n", "{\"yes\":\"a\"}"},
      {"! yes: a\n", "{\"yes\":\"a\"}"},
      {"[a]: b\n", "!KeyError"},
      {"{a: 1}: b\n", "!KeyError"},
      {"&k a: 1\nb: *k\n", "{\"a\":1,\"b\":\"a\"}"},
      {"a: &v 1\n*v : c\n", "!KeyError"},
      {"a: &v x\n*v : c\n", "{\"a\":\"x\",\"x\":\"c\"}"},
      {"a: &v \"1\"\n*v : c\n", "{\"1\":\"c\",\"a\":\"1\"}"},
      {"? |\n  block key\n: v\n", "{\"block key\\n\":\"v\"}"},
      {"a: &x [1, 2]\nb: *x\n", "{\"a\":[1,2],\"b\":[1,2]}"},
      {"a: &x {k: v}\nb: [*x, *x]\n",
       "{\"a\":{\"k\":\"v\"},\"b\":[{\"k\":\"v\"},{\"k\":\"v\"}]}"},
      {"<<: {a: 1}\n", "{\"\\u003c\\u003c\":{\"a\":1}}"},
      {"b: &m {a: 1}\nc:\n  <<: *m\n  d: 2\n",
       "{\"b\":{\"a\":1},\"c\":{\"\\u003c\\u003c\":{\"a\":1},\"d\":2}}"},
      {"a: 1\na: 2\n", "{\"a\":2}"},
      {"a: 1\n\"a\": 2\n", "{\"a\":2}"},
      {"--- a\n", "\"a\""},
      {"--- 1\n", "1"},
      {"\"x\"\n", "\"x\""},
      {"[]\n", "[]"},
      {"{}\n", "{}"},
      {"--- |\n  text\n", "\"text\\n\""},
      {"---\n...\n", "null"},
      {"# comment only\n", "null"},
      {"a: 1\n---\n", "{\"a\":1}"},
      {"a: 1\n...\n", "{\"a\":1}"},
      {"%YAML 1.2\n---\na: 1\n", "{\"a\":1}"},
      {"%YAML 1.1\n---\na: 1\n", "{\"a\":1}"},
      {"%TAG !e! tag:example.com,2000:\n---\na: !e!x 1\nb: !!str 2\n",
       "{\"a\":1,\"b\":\"2\"}"},
      {"a: 1\n# trailing comment\n", "{\"a\":1}"},
      {"   a: 1\n   b: 2\n", "{\"a\":1,\"b\":2}"},
      {"a:\n- 1\n- 2\n", "{\"a\":[1,2]}"},
      {"a:\n  - b: 1\n    c: 2\n  - d\n", "{\"a\":[{\"b\":1,\"c\":2},\"d\"]}"},
      {"? - a\n: b\n", "!KeyError"},
      {"- a\n- b: c\n  d: e\n", "[\"a\",{\"b\":\"c\",\"d\":\"e\"}]"},
      {"-\x09"
       "a\n",
       "[\"a\"]"},
      {"a:\x09"
       "1\n",
       "{\"a\":1}"},
      {"a: 1\x09"
       "\n",
       "{\"a\":1}"},
      {"a:\n\x09"
       "b: 1\n",
       "!YamlError"},
      {"a: 1", "{\"a\":1}"},
      {"a: 1\x0d"
       "\nb: 2\x0d"
       "\n",
       "{\"a\":1,\"b\":2}"},
      {"\xef"
       "\xbb"
       "\xbf"
       "a: 1\n",
       "{\"a\":1}"},
      {"a: 1\n\n\n", "{\"a\":1}"},
      {"\na: 1\n", "{\"a\":1}"},
      {"a: [1,\n  2]\n", "{\"a\":[1,2]}"},
      {"a: {b: [c, {d: e}]}\n", "{\"a\":{\"b\":[\"c\",{\"d\":\"e\"}]}}"},
      {"a: !!binary aGVsbG8=\n", "{\"a\":\"aGVsbG8=\"}"},
      {"a: !!timestamp 2001-12-14\n", "{\"a\":\"2001-12-14\"}"},
      {"a: 2001-12-14\n", "{\"a\":\"2001-12-14\"}"},
      {"a: 12:30:00\n", "{\"a\":\"12:30:00\"}"},
      {"a: 0.\n", "{\"a\":0}"},
      {"a: -.0\n", "{\"a\":-0}"},
      {"a: 1e1\n", "{\"a\":10}"},
      {"a: 10e-1\n", "{\"a\":1}"},
      {"a: 100000000000000000000000\n", "{\"a\":1e+23}"},
      {"a: 1e21\n", "{\"a\":1e+21}"},
      {"a: 1e20\n", "{\"a\":100000000000000000000}"},
      {"- [a, b]\n- {c: d}\n", "[[\"a\",\"b\"],{\"c\":\"d\"}]"},
      {"- - - x\n", "[[[\"x\"]]]"},
      {"a: b: c\n", "!YamlError"},
      {"k: \"x\"y\n", "!YamlError"},
  };
  for (const auto& row : rows) EXPECT_EQ(read(row.yaml), row.json) << row.yaml;
}

TEST(YamlReader, DiffersFromYamlCppOnPurpose) {
  const Row rows[] = {
      // \N and \_ are U+0085 and U+00A0; yaml-cpp wrote each as one byte
      // that is not UTF-8, so they reached the service as U+FFFD.
      {"v: \"\\N\\_\\L\\P\\e\\a\\v\\b\\r \\U0001F600\"\n",
       "{\"v\":\"\xc2"
       "\x85"
       "\xc2"
       "\xa0"
       "\\u2028\\u2029\\u001b\\u0007\\u000b\\u0008\\r \xf0"
       "\x9f"
       "\x98"
       "\x80"
       "\"}"},
      // A second document is refused: yaml-cpp read the first one and
      // dropped the rest without a word.
      {"a: 1\n---\nb: 2\n", "!YamlError"},
  };
  for (const auto& row : rows) EXPECT_EQ(read(row.yaml), row.json) << row.yaml;
}

TEST(YamlReader, RefusesWhatIsNotOneYamlDocument) {
  const std::string rows[] = {
      // The three of the issue: yaml-cpp read them as ["a"], {"a":1,"b":null}
      // and a text that took in the lines after it.
      "- a\nb: c\n",
      "a: 1\nb\n",
      "a: \"x\nb: 2\n",
      "a: 'x\nb: 2\n",
      // Read by libfyaml as {"a":"b"}, ["b"] and so on; the reader checks.
      "a:\nb\n",
      "-\nb\n",
      "- a:\n  x\n",
      "a:\n  - b\n  -\n  c\n",
      "? a\n:\nx\n",
      "a:\n\"x\"\n",
      "a: &x\ny\n",
      "-\n&n\n",
      // Lines inside flow indented too little, and a key of a pair in a
      // flow list on two lines: read as [["a b"]] and [{"a b": "c"}].
      "- [a\nb]\n",
      "- {a: b,\n- c }\n",
      "[a\n b: c]\n",
      // A directive with no document start after it: the parser dropped it
      // and the rest, or read what followed it as the document.
      "a: 1\n%x\nb: 2\n",
      "a: 1\n...\n%x\n",
      "%x\na: 1\n",
      // More than one document.
      "a: 1\n---\nb: 2\n",
      "--- a\n--- b\n",
      // An alias of no anchor, and an alias inside its own anchor.
      "a: *x\n",
      "a: &x [*x]\n",
      // A NUL byte, which the parser would take for the end.
      std::string("a: b\0c\n", 7),
      std::string("a: b\n\0", 6),
      // UTF-16 cut short, and a lone surrogate.
      std::string("a\0:\0 \0b", 7),
      std::string("a\0:\0 \0\0\xd8", 8),
      // And the usual.
      "a:\n\tb: 1\n",
      "a: [1, 2\n",
      "a: {b: 1\n",
      "a: b: c\n",
      "key: \"x\"y\n",
      "a: \"\\q\"\n",
      "]\n",
      "a: 1\n b: 2\n",
      "v: -\n",
  };
  for (const auto& yaml : rows) EXPECT_EQ(read(yaml), "!YamlError") << yaml;
}

TEST(YamlReader, SaysWhichKeyIsNotAText) {
  struct Case {
    std::string yaml, key;
    int line;
    std::string kind;
  } cases[] = {
      {"on: x\n", "on", 1, "a boolean"},
      {"a: 1\nyes: 2\n", "yes", 2, "a boolean"},
      {"a:\n  b:\n    3: c\n", "3", 3, "a number"},
      {"a:\n  - 1.5: x\n", "1.5", 2, "a number"},
      {"~: a\n", "~", 1, "null"},
      {"a: 1\n: x\n", "", 2, "null"},
      {"a: 1\n? [a]\n: b\n", "", 2, "a list"},
      {"a: 1\n\n{b: c}: d\n", "", 3, "a mapping"},
      {"a: &v 1\n*v : c\n", "*v", 2, "a number"},
  };
  for (const auto& c : cases) {
    try {
      util::yamlToDocument(c.yaml, kMaxDepth);
      ADD_FAILURE() << c.yaml << ": read";
    } catch (const util::KeyError& e) {
      EXPECT_EQ(e.key(), c.key) << c.yaml;
      EXPECT_EQ(e.line(), c.line) << c.yaml;
      EXPECT_EQ(e.kind(), c.kind) << c.yaml;
    }
  }
  // An error of syntax further on is reported instead, as before.
  EXPECT_EQ(read("1: a\nb: [\n"), "!YamlError");
}

TEST(YamlReader, ReadsUtf16AndUtf32) {
  const std::string expected = "{\"a\":\"\xc3\xa9\xf0\x9f\x98\x80\"}";
  const Row rows[] = {
      {std::string("\xff\xfe"
                   "a\0:\0 \0\xe9\0=\xd8\0\xde",
                   14),
       expected},
      {std::string("a\0:\0 \0\xe9\0=\xd8\0\xde", 12), expected},
      {std::string("\xfe\xff"
                   "\0a\0:\0 \0\xe9\xd8=\xde\0",
                   14),
       expected},
      {std::string("\0a\0:\0 \0\xe9\xd8=\xde\0", 12), expected},
      {std::string("a\0\0\0:\0\0\0 \0\0\0\xe9\0\0\0\0\xf6\x01\0", 20),
       expected},
      {std::string("\0\0\0a\0\0\0:\0\0\0 \0\0\0\xe9\0\x01\xf6\0", 20),
       expected},
      {std::string("\0\0\xfe\xff\0\0\0a\0\0\0:\0\0\0 \0\0\0\xe9\0\x01\xf6\0",
                   24),
       expected},
  };
  for (const auto& row : rows) EXPECT_EQ(read(row.yaml), row.json);
}

TEST(YamlReader, KeepsBytesThatAreNotUtf8AsBefore) {
  const Row rows[] = {
      // Each such byte is written "\ufffd" by the JSON writer.
      {"name: caf\xe9 \xff\xfe\n", "{\"name\":\"caf\\ufffd \\ufffd\\ufffd\"}"},
      // Keys keep their bytes, so their order is the bytes' order.
      {"\xe9: 1\n\xc3\xa9: 2\n", "{\"\xc3\xa9\":2,\"\\ufffd\":1}"},
      // A text that also holds a character of the private-use block the
      // reader would use for those bytes, raw or as an escape.
      {"a: \"\\U0010F0E9\"\nb: \xe9\n",
       "{\"a\":\"\xf4\x8f\x83\xa9\",\"b\":\"\\ufffd\"}"},
      {"a: \xf4\x8f\x83\xa9\nb: \xe9\n",
       "{\"a\":\"\xf4\x8f\x83\xa9\",\"b\":\"\\ufffd\"}"},
  };
  for (const auto& row : rows) EXPECT_EQ(read(row.yaml), row.json) << row.yaml;
}

TEST(YamlReader, CapsNestingAndExpansion) {
  auto lists = [](int depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  EXPECT_EQ(read(lists(512)).size(), 1024u);
  EXPECT_EQ(read(lists(513)), "!LimitError");
  EXPECT_EQ(read(std::string(100000, '[')),
            "!LimitError");  // before the parse error
  // Through an alias: 1 + 300 + 300 levels.
  EXPECT_EQ(read("a: &x " + lists(300) + "\nb: " + std::string(300, '[') +
                 " *x " + std::string(300, ']') + "\n"),
            "!LimitError");
  EXPECT_EQ(read("a: &x " + lists(200) + "\nb: " + std::string(300, '[') +
                 " *x " + std::string(300, ']') + "\n")
                .substr(0, 8),
            "{\"a\":[[[");
  // Nine levels of nine aliases: 9^9 nodes.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  for (int level = 1; level < 10; ++level) {
    std::string ref = "*a" + std::to_string(level - 1);
    bomb += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
    for (int i = 0; i < 9; ++i) {
      if (i) bomb += ", ";
      bomb += ref;
    }
    bomb += "]\n";
  }
  EXPECT_EQ(read(bomb), "!LimitError");
  // Few nodes, but long texts: 130 copies of 1 MiB.
  std::string many = "a: &a " + std::string(1 << 20, 'x') + "\nb: [";
  for (int i = 0; i < 130; ++i) many += (i ? ", *a" : "*a");
  EXPECT_EQ(read(many + "]\n"), "!LimitError");
  EXPECT_EQ(read("a: &a xy\nb: [*a, *a]\n"),
            "{\"a\":\"xy\",\"b\":[\"xy\",\"xy\"]}");
}

}  // namespace
