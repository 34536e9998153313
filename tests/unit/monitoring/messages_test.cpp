/*
 * Checks how metric records become printed lines. Training and experiment records are turned into
 * one line per value; the experiment form also takes the training guid from a status document.
 * Mistyped records stop the command. Also covered: whole-text line splitting, parseLineCount, and
 * the metrics-file formatter and printer, which stops at the first bad line.
 */
#include "monitoring/messages.h"

#include <gtest/gtest.h>

#include "monitoring/log_lines.h"
#include "monitoring/stored_results.h"
#include "service/documents.h"
#include "terminal/output_stream.h"
#include "terminal/ui.h"
#include "util/stop.h"

namespace {

using service::Document;

std::vector<std::string> lines(std::string_view text) {
  std::vector<std::string> out;
  monitoring::forEachLine(text,
                          [&](std::string_view l) { out.emplace_back(l); });
  return out;
}

TEST(MetricLines, Renderings) {
  const std::string tm = "[--METRICS]      name    ";
  struct Case {
    std::string record;
    std::vector<std::string> training, experiment;
  } cases[] = {
      {R"({"values":[{"name":"acc","value":0.5}],"iteration":12,"phase":"train","timestamp":"t1"})",
       {tm +
        "acc      value    0.5000000000000000      current_iteration      12"
        "      phase    train    timestamp    t1"},
       {"[--METRICS]      training-guid      G      name    acc      value    "
        "0.5000000000000000      current_iteration    12      phase    train   "
        " "
        "timestamp    t1"}},
      // without a phase: six blanks before "timestamp"
      {R"({"values":[{"name":"loss","value":0.1}],"iteration":7,"timestamp":"2019-01-01T00:00:00Z"})",
       {tm +
        "loss      value    0.1000000000000000      current_iteration      7"
        "      timestamp    2019-01-01T00:00:00Z"},
       {"[--METRICS]      training-guid      G      name    loss      value    "
        "0.1000000000000000      current_iteration    7      timestamp    "
        "2019-01-01T00:00:00Z"}},
      // two values share iteration, phase and timestamp; halves go to even;
      // negative values; percent signs as received
      {R"({"values":[{"name":"a%d","value":-2},{"name":"b","value":1e-17}],"iteration":2.5,"phase":"%s","timestamp":"%"})",
       {tm + "a%d      value    -2.0000000000000000      current_iteration     "
             " 2"
             "      phase    %s    timestamp    %",
        tm + "b      value    0.0000000000000000      current_iteration      2"
             "      phase    %s    timestamp    %"},
       {"[--METRICS]      training-guid      G      name    a%d      value    "
        "-2.0000000000000000      current_iteration    2      phase    %s    "
        "timestamp    %",
        "[--METRICS]      training-guid      G      name    b      value    "
        "0.0000000000000000      current_iteration    2      phase    %s    "
        "timestamp    %"}},
      {R"({"values":[{"name":"x","value":3}],"iteration":3.5,"timestamp":"t"})",
       {tm + "x      value    3.0000000000000000      current_iteration      4"
             "      timestamp    t"},
       {"[--METRICS]      training-guid      G      name    x      value    "
        "3.0000000000000000      current_iteration    4      timestamp    t"}},
      // an empty values list checks nothing else
      {R"({"values":[]})", {}, {}},
  };
  // The status document supplies the guid G for the experiment form.
  Document status = Document::parse(R"({"training_guid":"G"})");
  for (const auto& c : cases) {
    Document record = Document::parse(c.record);
    EXPECT_EQ(monitoring::formatTrainingMetrics(record), c.training)
        << c.record;
    EXPECT_EQ(monitoring::formatExperimentMetrics(record, status), c.experiment)
        << c.record;
  }
}

TEST(MetricLines, MistypedRecordsStop) {
  // In turn: a non-object record, missing values, values not an array, an entry not an object, a
  // non-string name, a string value, a string iteration, a numeric timestamp and a null phase.
  const char* records[] = {
      R"([])",
      R"({"iteration":1,"timestamp":"t"})",
      R"({"values":{},"iteration":1,"timestamp":"t"})",
      R"({"values":[1],"iteration":1,"timestamp":"t"})",
      R"({"values":[{"name":1,"value":1}],"iteration":1,"timestamp":"t"})",
      R"({"values":[{"name":"n","value":"1"}],"iteration":1,"timestamp":"t"})",
      R"({"values":[{"name":"n","value":1}],"iteration":"1","timestamp":"t"})",
      R"({"values":[{"name":"n","value":1}],"iteration":1,"timestamp":2})",
      R"({"values":[{"name":"n","value":1}],"iteration":1,"timestamp":"t","phase":null})",
  };
  Document status = Document::parse(R"({"training_guid":"G"})");
  for (const char* text : records) {
    Document record = Document::parse(text);
    EXPECT_THROW(monitoring::formatTrainingMetrics(record), util::Stop) << text;
    EXPECT_THROW(monitoring::formatExperimentMetrics(record, status),
                 util::Stop)
        << text;
  }
  // the training guid is needed only once a line is built
  Document noGuid = Document::parse(R"({"message":"m"})");
  // With no values no line is built, so a status without training_guid is not read and gives no
  // error.
  EXPECT_TRUE(monitoring::formatExperimentMetrics(
                  Document::parse(R"({"values":[]})"), noGuid)
                  .empty());
  EXPECT_THROW(
      monitoring::formatExperimentMetrics(
          Document::parse(
              R"({"values":[{"name":"n","value":1}],"iteration":1,"timestamp":"t"})"),
          noGuid),
      util::Stop);
}

TEST(TextLines, SplitKeepsAnUnfinishedLastLine) {
  // A final line feed adds no empty line, while leading line feeds give empty lines.
  EXPECT_EQ(lines("a\nb\n"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(lines("a\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(lines(""), std::vector<std::string>{});
  EXPECT_EQ(lines("\n\nx"), (std::vector<std::string>{"", "", "x"}));
}

// Accepts an optional single sign and then digits only. Anything else, including a leading blank,
// a lone or doubled sign, or a number too large, gives 0. A negative count is returned as typed.
TEST(TextLines, LineCount) {
  struct Case {
    std::string typed;
    std::int64_t expected;
  } cases[] = {
      {"2", 2},
      {"+1", 1},
      {"0", 0},
      {"-2", -2},
      {"abc", 0},
      {"2x", 0},
      {"", 0},
      {"+", 0},
      {"+-1", 0},
      {" 3", 0},
      {"99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitoring::parseLineCount(c.typed), c.expected) << c.typed;
  }
}

// Builds a metrics-file record: timestamp and iteration are strings under etimes, grouplabel is
// printed as the phase, and `values` maps metric names to objects.
std::string record(const std::string& values) {
  return R"({"etimes":{"timestamp":{"value":"ts"},"iteration":{"value":"9"}},"grouplabel":"test","values":)" +
         values + "}";
}

// One metric is chosen per record. accuracy beats loss, lr beats loss, and loss alone is used when
// it is the only one. learning-rate is printed as learning_rate. A record with no recognised name
// gives no line.
TEST(MetricsFile, OneLinePerRecord) {
  const std::string rest =
      "      current_iteration      9      phase    test    timestamp    ts";
  struct Case {
    std::string values;
    std::optional<std::string> line;
  } cases[] = {
      {R"({"loss":{"value":"0.3"},"accuracy":{"value":"0.9"}})",
       "[--METRICS]      accuracy    0.9" + rest},
      {R"({"learning-rate":{"value":"0.01"}})",
       "[--METRICS]      learning_rate    0.01" + rest},
      {R"({"loss":{"value":"0.3"},"lr":{"value":"1e-3"}})",
       "[--METRICS]      lr    1e-3" + rest},
      {R"({"loss":{"value":"0.3"}})", "[--METRICS]      loss    0.3" + rest},
      {R"({"other":{"value":"1"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        monitoring::formatMetricsFileLine(Document::parse(record(c.values))),
        c.line)
        << c.values;
  }
  // A non-string value, a metric that is not an object, a null metric, or values given as an array
  // all stop the command.
  for (const char* bad :
       {R"({"accuracy":{"value":1}})", R"({"accuracy":"0.9"})",
        R"({"accuracy":null,"loss":{"value":"1"}})", R"([])"}) {
    EXPECT_THROW(
        monitoring::formatMetricsFileLine(Document::parse(record(bad))),
        util::Stop)
        << bad;
  }
  // A record lacking etimes and grouplabel stops even though it has no values.
  EXPECT_THROW(
      monitoring::formatMetricsFileLine(Document::parse(R"({"values":{}})")),
      util::Stop);
}

TEST(MetricsFile, PrintsEveryRecordAndStopsAtABadLine) {
  terminal::StringOutputStream out, err;
  terminal::Ui ui(out, err, terminal::Colors(false));
  const std::string a = record(R"({"accuracy":{"value":"1"}})");
  const std::string b = record(R"({"loss":{"value":"2"}})");
  // the last record has no line feed and is printed all the same
  monitoring::printMetricsFile(ui, a + "\n" + b);
  EXPECT_EQ(lines(out.str()).size(), 2u);
  EXPECT_NE(out.str().find("loss    2"), std::string::npos);

  // Output is cleared so the next check counts only this call's lines.
  out.str("");
  // The first record prints, then the empty line between the records stops the command.
  EXPECT_THROW(monitoring::printMetricsFile(ui, a + "\n\n" + b + "\n"),
               util::Stop);
  EXPECT_EQ(lines(out.str()).size(), 1u);
  EXPECT_THROW(monitoring::printMetricsFile(ui, "not json\n"), util::Stop);
}

}  // namespace
