/*
 * Collects metric values from live stream records and stored metrics files into per-run series,
 * nested as RunMetrics, NamedMetric, PhaseSeries and MetricSample. It then shows them as terminal
 * charts, as an SVG or HTML plot file, or as a JSON result. The live charts are redrawn in place
 * through a LiveFrame, throttled by kRedrawInterval, and replaced by the final charts when the
 * stream ends. MetricView::open checks the options. The caller then feeds stream events or files,
 * and calls finish last. Series styles and streamRuns_ refer to runs by their index in runs_.
 */
#include "monitoring/metric_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "charts/svg_chart.h"
#include "charts/text_chart.h"
#include "command_kit/output_format.h"
#include "monitoring/log_lines.h"
#include "monitoring/stored_results.h"
#include "terminal/screen_size.h"
#include "terminal/width.h"
#include "util/files.h"
#include "util/nearest_word.h"
#include "util/stop.h"

namespace monitoring {

namespace {

using namespace std::chrono_literals;

// At most ten frames a second.
constexpr auto kRedrawInterval = 100ms;
// This is the legend label of a series whose records carried no phase.
constexpr std::string_view kNoPhaseLabel = "no phase";

// Text that does not parse as a number becomes this NaN. describeSample later writes it as null.
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// This reads like the line builder's number(), but the stop message points at the document.
double readRecordNumber(const service::Document& doc, const char* key) {
  const service::Document& value = service::at(doc, key);
  if (!value.is_number()) {
    throw util::Stop(1, std::string("has a ") + key + " that is not a number",
                     util::StopIn::Document);
  }
  return value.get<double>();
}

// A number written as text in the stored file ("0.2857", "100"); not a
// number when the text is not one.
double parseDecimal(std::string_view text) {
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed. "12abc", "" and " 1" all give NaN, because from_chars neither
  // skips spaces nor accepts a leading '+'.
  if (error != std::errc() || end != text.data() + text.size()) {
    return kNotANumber;
  }
  return value;
}

// The four values the metrics file's lines name, with the labels they are
// shown under; they must hold a text value.
struct StoredName {
  std::string_view member;
  std::string_view label;
};
// Each entry maps a file member to its shown label. Only "learning-rate" is renamed, to
// "learning_rate".
constexpr StoredName kStoredNames[] = {{"accuracy", "accuracy"},
                                       {"lr", "lr"},
                                       {"loss", "loss"},
                                       {"learning-rate", "learning_rate"}};

const StoredName* findStoredName(std::string_view member) {
  for (const StoredName& name : kStoredNames) {
    if (name.member == member) return &name;
  }
  return nullptr;
}

// The value of one member of a stored record's `values`; nothing for a
// member of another name that holds none.
std::optional<double> readStoredValue(std::string_view member,
                                      const service::Document& holder) {
  // A known member must be an object, and its `value` is read as text. Text that does not parse
  // gives NaN rather than a stop. Any other member is read leniently: it is skipped when it is not
  // an object or has no `value`, a number is taken as is, and text is parsed.
  if (findStoredName(member)) {
    if (!holder.is_object()) {
      throw util::Stop(1, "has a metric value that is not an object",
                       util::StopIn::Document);
    }
    return parseDecimal(service::text(holder, "value"));
  }
  if (!holder.is_object()) return std::nullopt;
  auto value = holder.find("value");
  if (value == holder.end()) return std::nullopt;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) return parseDecimal(value->get<std::string>());
  return std::nullopt;
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         text.substr(text.size() - end.size()) == end;
}

bool isHtmlPath(std::string_view path) {
  // The path is lowered first, so "Plot.HTML" also counts as a web page.
  return endsWith(util::asciiLowerCase(path), ".html");
}

// Two forms match: "training-runs ID metrics" with three words, or "experiments EXP RUN metrics"
// with four.
bool isMetricsForm(const std::vector<std::string>& words) {
  if (words.size() == 3 && words[0] == "training-runs") {
    return words[2] == "metrics";
  }
  return words.size() == 4 && words[0] == "experiments" &&
         words[3] == "metrics";
}

// The run ids of --compare: each value a comma-separated list; empty
// pieces left out, and a run named twice taken once.
std::vector<std::string> splitRunIds(const std::vector<std::string>& values) {
  std::vector<std::string> ids;
  for (const std::string& value : values) {
    std::size_t start = 0;
    // The loop uses `<=` so the piece after the last comma is handled too. For example, "a,,b,a"
    // gives ["a","b"], and "a," gives ["a"].
    while (start <= value.size()) {
      // find returns npos when there is no further comma. min clamps it to the end of the value.
      std::size_t comma = std::min(value.find(',', start), value.size());
      std::string id = value.substr(start, comma - start);
      if (!id.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(std::move(id));
      }
      start = comma + 1;
    }
  }
  return ids;
}

service::Document describeSample(const MetricSample& sample) {
  auto number = [](double v) {
    // Infinite and NaN values become a default, null document.
    return std::isfinite(v) ? service::Document(v) : service::Document();
  };
  return service::Document::array(
      {number(sample.iteration), number(sample.value), sample.timestamp});
}

}  // namespace

void RunMetrics::add(std::string_view name,
                     const std::optional<std::string>& phase,
                     MetricSample sample) {
  // A name outside `only` is dropped. It is recorded once in passedOver so that checkPickedNames
  // can list it.
  if (!only.empty() &&
      std::find(only.begin(), only.end(), name) == only.end()) {
    if (std::find(passedOver.begin(), passedOver.end(), name) ==
        passedOver.end()) {
      passedOver.emplace_back(name);
    }
    return;
  }
  auto metric =
      std::find_if(metrics.begin(), metrics.end(),
                   [&](const NamedMetric& m) { return m.name == name; });
  if (metric == metrics.end()) {
    metrics.push_back({std::string(name), {}});
    // The iterator is taken again after push_back, because push_back may invalidate it. Metrics
    // and phases keep the order of their first appearance.
    metric = metrics.end() - 1;
  }
  auto series =
      std::find_if(metric->phases.begin(), metric->phases.end(),
                   [&](const PhaseSeries& s) { return s.phase == phase; });
  if (series == metric->phases.end()) {
    metric->phases.push_back({phase, {}});
    series = metric->phases.end() - 1;
  }
  series->samples.push_back(std::move(sample));
}

void collectStreamRecord(RunMetrics& run, const service::Document& record) {
  if (!record.is_object()) {
    throw util::Stop(1, "has a metrics record that is not an object",
                     util::StopIn::Document);
  }
  // The record's iteration, phase and timestamp are read once per element. An empty `values` list
  // checks nothing beyond the record being an object.
  for (const service::Document& element : service::list(record, "values")) {
    if (!element.is_object()) {
      throw util::Stop(1, "has a metric value that is not an object",
                       util::StopIn::Document);
    }
    std::string name = service::text(element, "name");
    double value = readRecordNumber(element, "value");
    double iteration = readRecordNumber(record, "iteration");
    std::optional<std::string> phase;
    if (service::has(record, "phase")) phase = service::text(record, "phase");
    run.add(name, phase,
            {iteration, value, service::text(record, "timestamp")});
  }
}

void collectMetricsFile(RunMetrics& run, std::string_view file) {
  forEachLine(file, [&run](std::string_view line) {
    service::Document record;
    // A parse error of any kind becomes a stop that points at the document.
    try {
      record = service::parseJson(line);
    } catch (const std::exception&) {
      throw util::Stop(1, "has a line that is not JSON",
                       util::StopIn::Document);
    }
    if (!record.is_object()) {
      throw util::Stop(1, "has a line that is not a JSON object",
                       util::StopIn::Document);
    }
    std::string timestamp = service::text(record, "etimes.timestamp.value");
    // The iteration is parsed from text, so a non-numeric iteration becomes NaN instead of
    // stopping.
    double iteration =
        parseDecimal(service::text(record, "etimes.iteration.value"));
    // The phase is always set from `grouplabel`. File series therefore never fall under
    // kNoPhaseLabel, unlike stream records that lack a phase.
    std::optional<std::string> phase = service::text(record, "grouplabel");
    const service::Document& values = service::object(record, "values");
    for (const auto& [member, holder] : values.items()) {
      auto value = readStoredValue(member, holder);
      if (!value) continue;
      const StoredName* known = findStoredName(member);
      // Known members take their label. Any other member keeps its own name.
      run.add(known ? known->label : std::string_view(member), phase,
              {iteration, *value, timestamp});
    }
  });
}

// `phases` is shared across calls, which is why the view passes phases_. A phase's style is its
// position in that list, so it keeps the same look across charts, runs and redraws. For example,
// with phases [nullopt, "train"], a metric with "train" and "val" appends "val" as 2 and draws
// styles 1 and 2.
charts::ChartSet buildChartSet(const RunMetrics& run,
                               std::vector<std::optional<std::string>>& phases,
                               bool forTerminal) {
  auto shown = [forTerminal](std::string_view text) {
    return forTerminal ? terminal::visible(text) : std::string(text);
  };
  charts::ChartSet set;
  for (const NamedMetric& metric : run.metrics) {
    charts::Chart chart{shown(metric.name), {}};
    for (const PhaseSeries& series : metric.phases) {
      auto known = std::find(phases.begin(), phases.end(), series.phase);
      if (known == phases.end()) {
        phases.push_back(series.phase);
        known = phases.end() - 1;
      }
      int style = static_cast<int>(known - phases.begin());
      charts::Series drawn(
          series.phase ? shown(*series.phase) : std::string(kNoPhaseLabel),
          style);
      for (const MetricSample& sample : series.samples) {
        drawn.add(sample.iteration, sample.value);
      }
      chart.series.push_back(std::move(drawn));
    }
    // A stable sort orders series by first-seen phase. Series with equal styles keep their
    // relative order.
    std::stable_sort(chart.series.begin(), chart.series.end(),
                     [](const charts::Series& a, const charts::Series& b) {
                       return a.style() < b.style();
                     });
    set.charts.push_back(std::move(chart));
  }
  return set;
}

// Styles are keyed by (run index, phase) and kept local to this call. Each run and phase pair is
// therefore styled the same in every chart of the set. Within a chart, series follow run order,
// then phase order.
charts::ChartSet buildComparisonSet(const std::vector<const RunMetrics*>& runs,
                                    const std::vector<std::string>& labels,
                                    bool forTerminal) {
  // Metric names in the order they first came, run after run.
  std::vector<std::string> names;
  for (const RunMetrics* run : runs) {
    for (const NamedMetric& metric : run->metrics) {
      if (std::find(names.begin(), names.end(), metric.name) == names.end()) {
        names.push_back(metric.name);
      }
    }
  }
  // One style per run and phase, the same in every chart.
  std::vector<std::pair<std::size_t, std::optional<std::string>>> styles;
  charts::ChartSet set;
  for (const std::string& name : names) {
    charts::Chart chart{forTerminal ? terminal::visible(name) : name, {}};
    for (std::size_t r = 0; r < runs.size(); ++r) {
      for (const NamedMetric& metric : runs[r]->metrics) {
        if (metric.name != name) continue;
        for (const PhaseSeries& series : metric.phases) {
          std::pair<std::size_t, std::optional<std::string>> key{r,
                                                                 series.phase};
          auto known = std::find(styles.begin(), styles.end(), key);
          if (known == styles.end()) {
            styles.push_back(key);
            known = styles.end() - 1;
          }
          // A series without a phase is labelled with the run label alone.
          std::string label = labels[r];
          if (series.phase) {
            label += " " + (forTerminal ? terminal::visible(*series.phase)
                                        : *series.phase);
          }
          charts::Series drawn(label, static_cast<int>(known - styles.begin()));
          for (const MetricSample& sample : series.samples) {
            drawn.add(sample.iteration, sample.value);
          }
          chart.series.push_back(std::move(drawn));
        }
      }
    }
    set.charts.push_back(std::move(chart));
  }
  return set;
}

service::Document describeRunMetrics(const RunMetrics& run) {
  service::Document metrics = service::Document::object();
  for (const NamedMetric& metric : run.metrics) {
    service::Document byPhase = service::Document::object();
    for (const PhaseSeries& series : metric.phases) {
      service::Document samples = service::Document::array();
      for (const MetricSample& sample : series.samples) {
        samples.push_back(describeSample(sample));
      }
      // A series without a phase is stored under the empty key "".
      byPhase[series.phase.value_or("")] = std::move(samples);
    }
    metrics[metric.name] = std::move(byPhase);
  }
  return {{"run", run.runId}, {"metrics", std::move(metrics)}};
}

std::unique_ptr<MetricView> MetricView::open(
    service::Context& ctx, const command_kit::CommandArgs& args) {
  bool chart = args.isSet(kChartOption);
  std::optional<std::string> plot = args.valueOf(kPlotOption);
  bool json = command_kit::jsonOutput(ctx);
  std::vector<std::string> only = args.valuesOf(kMetricOption);
  std::vector<std::string> compared =
      splitRunIds(args.valuesOf(kCompareOption));
  if (!chart && !plot && !json) {
    if (only.empty() && compared.empty()) return nullptr;
    ctx.ui.failed(
        "--metric and --compare go with --chart, --plot or --output json: "
        "give one of them too.");
    throw util::Stop(1, util::kReported);
  }
  if (!isMetricsForm(args.words)) {
    ctx.ui.failed(
        "--chart, --plot and --output json go with the metrics forms of "
        "monitor only: 'nb ml monitor training-runs TRAINING-RUN-ID metrics' "
        "or 'nb ml monitor experiments EXPERIMENT-ID EXPERIMENT-RUN-ID "
        "metrics'.");
    throw util::Stop(1, util::kReported);
  }
  if (!compared.empty() && args.words[0] != "training-runs") {
    ctx.ui.failed(
        "--compare goes with 'nb ml monitor training-runs TRAINING-RUN-ID "
        "metrics' only.");
    throw util::Stop(1, util::kReported);
  }
  // The followed run is drawn anyway.
  std::erase(compared, args.words[1]);
  if (plot && !isHtmlPath(*plot) &&
      !endsWith(util::asciiLowerCase(*plot), ".svg")) {
    ctx.ui.failed("The plot file '" + terminal::visible(*plot) +
                  "' has neither of the kinds --plot writes: name a file "
                  "ending in .svg (a picture) or .html (a web page).");
    throw util::Stop(1, util::kReported);
  }
  // new is used because the constructor is private and make_unique cannot reach it.
  return std::unique_ptr<MetricView>(
      new MetricView(ctx, chart, plot.value_or(""), json, args.words,
                     std::move(only), std::move(compared)));
}

// experiment_ can read words_ here because words_ is declared, and so initialized, before
// experiment_.
MetricView::MetricView(service::Context& ctx, bool chart, std::string plotPath,
                       bool json, std::vector<std::string> words,
                       std::vector<std::string> only,
                       std::vector<std::string> compared)
    : ctx_(ctx),
      chart_(chart),
      plotPath_(std::move(plotPath)),
      json_(json),
      words_(std::move(words)),
      only_(std::move(only)),
      compared_(std::move(compared)),
      experiment_(words_[0] == "experiments") {}

MetricView::~MetricView() {
  // While frame_ exists, the ui holds a beforeFailure callback that captures `this`. Clearing it
  // keeps the ui from calling into a destroyed view.
  if (frame_) ctx_.ui.beforeFailure(nullptr);
}

// Runs are matched by id in a linear search. A new run takes a copy of only_. push_back may
// reallocate runs_, so references into it are kept only briefly and indexes are stored instead.
RunMetrics& MetricView::runFor(std::string_view runId) {
  for (RunMetrics& run : runs_) {
    if (run.runId == runId) return run;
  }
  runs_.push_back({std::string(runId), {}, only_, {}});
  return runs_.back();
}

std::vector<charts::ChartSet> MetricView::buildSets(
    const std::vector<std::size_t>& runs, bool forTerminal, bool headings) {
  // With --compare, all runs go into one combined set, together with the compared runs already
  // read, and `headings` is ignored. Otherwise each run gets its own set, headed "Training run ID"
  // when `headings` is set.
  if (!compared_.empty()) {
    std::vector<const RunMetrics*> drawn;
    std::vector<std::string> labels;
    for (std::size_t index : withCompared(runs)) {
      drawn.push_back(&runs_[index]);
      labels.push_back(legendName(runs_[index], forTerminal));
    }
    return {buildComparisonSet(drawn, labels, forTerminal)};
  }
  std::vector<charts::ChartSet> sets;
  for (std::size_t index : runs) {
    charts::ChartSet set = buildChartSet(runs_[index], phases_, forTerminal);
    if (headings) {
      std::string id = runs_[index].runId;
      set.heading =
          "Training run " + (forTerminal ? terminal::visible(id) : id);
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

std::vector<std::size_t> MetricView::withCompared(
    std::vector<std::size_t> runs) const {
  // Only compared runs that were read into runs_ are appended, in compared_ order, and none twice.
  for (const std::string& id : compared_) {
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (runs_[i].runId == id &&
          std::find(runs.begin(), runs.end(), i) == runs.end()) {
        runs.push_back(i);
      }
    }
  }
  return runs;
}

std::string MetricView::legendName(const RunMetrics& run,
                                   bool forTerminal) const {
  std::string label = run.runId;
  for (const auto& [id, name] : names_) {
    // The loop does not stop at the first match, so a later noted name for the same id replaces an
    // earlier one.
    if (id == run.runId && !name.empty()) label = name + " (" + run.runId + ")";
  }
  return forTerminal ? terminal::visible(label) : label;
}

void MetricView::noteRunName(std::string_view runId, std::string_view name) {
  names_.emplace_back(std::string(runId), std::string(name));
}

void MetricView::addComparedRun(std::string_view runId, std::string_view name,
                                std::string_view file) {
  noteRunName(runId, name);
  collectMetricsFile(runFor(runId), file);
}

namespace {

struct Screen {
  charts::TextLayout layout;
  int rows;
};

Screen measureLayout(service::Context& ctx) {
  terminal::Ui& ui = ctx.ui;
  // The screen measured is the one human output goes to: stderr in JSON mode, stdout otherwise.
  // The value is -1 when that output is not a terminal.
  int fd = ui.humanOutIsTerminal() ? (ui.jsonMode() ? 2 : 1) : -1;
  terminal::ScreenSize size = terminal::measureScreen(fd, ctx.env);
  charts::TextLayout layout;
  // One column spare: a character in the last column leaves some terminals
  // waiting to wrap.
  layout.width = std::max(size.columns - 1, 20);
  layout.unicode = terminal::localeIsUtf8(ctx.env);
  layout.colors = ui.colors().on();
  return {layout, size.rows};
}

}  // namespace

std::vector<std::string> MetricView::finalLines(
    const std::vector<std::size_t>& runs) {
  std::vector<charts::ChartSet> sets =
      buildSets(runs, true, experiment_ && runs.size() > 1);
  bool any = std::any_of(sets.begin(), sets.end(),
                         [](const auto& set) { return !set.charts.empty(); });
  // No charts at all gives no lines, and the caller then reports "No metrics to draw.".
  if (!any) return {};
  Screen screen = measureLayout(ctx_);
  // The layout leaves one row of the screen unused.
  return charts::layoutChartSets(sets, screen.layout, screen.rows - 1);
}

void MetricView::printCharts(const std::vector<std::size_t>& runs) {
  std::vector<std::string> lines = finalLines(runs);
  if (lines.empty()) {
    ctx_.ui.errorText("No metrics to draw.\n");
    return;
  }
  terminal::OutputStream& out = ctx_.ui.humanOut();
  for (const std::string& line : lines) out << line << '\n';
  out.flush();
}

void MetricView::redraw() {
  Screen screen = measureLayout(ctx_);
  std::vector<charts::ChartSet> sets =
      buildSets(streamRuns_, true, experiment_);
  auto lines = charts::fitChartSets(sets, screen.layout, screen.rows - 1);
  // The first redraw starts the live frame. Pending output is flushed so it lands above the frame.
  // The frame's restore text goes to the interrupt handler in the slot that matches where human
  // output goes, with exit status 130, the usual status after an interrupt.
  if (!frame_) {
    ctx_.ui.out().flush();
    ctx_.ui.err().flush();
    bool json = ctx_.ui.jsonMode();
    std::string_view restore = charts::LiveFrame::kRestoreText;
    interrupt_ = std::make_unique<util::InterruptExit>(
        json ? "" : restore, json ? restore : "", 130);
    frame_ = std::make_unique<charts::LiveFrame>(ctx_.ui.humanOut());
    // A failure told while the frame is on the screen would be drawn over:
    // the frame makes way for it first.
    ctx_.ui.beforeFailure([this] {
      endFrame();
      dirty_ = true;
    });
  }
  frame_->show(lines);
  // lastDraw_ is what throttles redraws in addStreamRecords and streamWaiting.
  lastDraw_ = ctx_.clock.now();
  dirty_ = false;
}

void MetricView::streamStarted() {
  streaming_ = true;
  collected_ = true;
  // streamRuns_ is cleared so that the final charts show only this stream's runs. runs_ and the
  // data already collected are kept.
  streamRuns_.clear();
  // A training run's stream gives its series even when no metric comes.
  if (!experiment_) runFor(words_[1]);
}

void MetricView::streamWaiting() {
  // Only a redraw that was held back is done here. For example, after a draw at 0 ms and a record
  // at 40 ms, this sleeps until 100 ms and then draws.
  if (!dirty_ || !chart_ || !ctx_.ui.humanOutIsTerminal()) return;
  ctx_.clock.sleepUntil(lastDraw_ + kRedrawInterval);
  redraw();
}

void MetricView::endFrame() {
  if (!frame_) return;
  frame_->clear();
  frame_.reset();
  interrupt_.reset();
}

void MetricView::streamEnded() {
  streaming_ = false;
  dirty_ = false;
  if (!chart_) return;
  // Without a frame, either output is not a terminal or nothing was drawn live, so the charts are
  // printed plainly.
  if (!frame_) {
    printCharts(streamRuns_);
    return;
  }
  // The complete charts take the live frame's place, from its top line:
  // nothing of it is left above or below them.
  ctx_.ui.beforeFailure(nullptr);
  std::vector<std::string> lines = finalLines(streamRuns_);
  if (lines.empty()) {
    endFrame();
    ctx_.ui.errorText("No metrics to draw.\n");
    return;
  }
  frame_->show(lines);
  // Unlike endFrame, clear is not called, so the final lines are left on the screen.
  frame_.reset();
  interrupt_.reset();
}

void MetricView::addStreamRecords(std::string_view runId,
                                  const service::Document& records) {
  RunMetrics& run = runFor(runId);
  // The index comes from pointer arithmetic right after runFor, before anything can grow runs_
  // again.
  std::size_t index = static_cast<std::size_t>(&run - runs_.data());
  if (std::find(streamRuns_.begin(), streamRuns_.end(), index) ==
      streamRuns_.end()) {
    streamRuns_.push_back(index);
  }
  for (const service::Document& record : records) {
    collectStreamRecord(run, record);
  }
  // Records are always collected. Drawing happens only while streaming with --chart, and only once
  // the interval since the last draw has passed. Otherwise dirty_ waits for streamWaiting.
  if (!chart_ || !streaming_) return;
  dirty_ = true;
  if (ctx_.ui.humanOutIsTerminal() &&
      ctx_.clock.now() - lastDraw_ >= kRedrawInterval) {
    redraw();
  }
}

void MetricView::addTrainingStatus(const service::Document& trainingStatus) {
  const service::Document* records = service::find(trainingStatus, "metrics");
  if (!records) return;
  if (!records->is_array()) {
    throw util::Stop(1, "has metrics that are not a list",
                     util::StopIn::Document);
  }
  for (const service::Document& record : *records) {
    if (!record.is_object()) {
      throw util::Stop(1, "has a metrics record that is not an object",
                       util::StopIn::Document);
    }
    // The scan stops at the first record that has values, and the whole list is added once.
    // training_guid is read only at that point, as the lines do. A list whose records all have
    // empty `values` adds nothing.
    if (service::list(record, "values").empty()) continue;
    addStreamRecords(service::text(trainingStatus, "training_guid"), *records);
    return;
  }
}

void MetricView::addMetricsFile(std::string_view runId, std::string_view file) {
  // Lines are printed only with --plot alone, where neither --chart nor --output json is given.
  if (showsLines()) printMetricsFile(ctx_.ui, file);
  collected_ = true;
  RunMetrics& run = runFor(runId);
  collectMetricsFile(run, file);
  if (chart_) {
    // Only this run is drawn, along with any compared runs already read.
    printCharts({static_cast<std::size_t>(&run - runs_.data())});
  }
}

void MetricView::checkPickedNames() const {
  // Names are checked only after a stream was followed or a file was read.
  if (only_.empty() || !collected_) return;
  std::vector<std::string> missing, others;
  for (const std::string& name : only_) {
    bool found = std::any_of(runs_.begin(), runs_.end(), [&](const auto& run) {
      return std::any_of(run.metrics.begin(), run.metrics.end(),
                         [&](const auto& m) { return m.name == name; });
    });
    if (!found) missing.push_back(name);
  }
  if (missing.empty()) return;
  for (const RunMetrics& run : runs_) {
    for (const std::string& name : run.passedOver) {
      if (std::find(others.begin(), others.end(), name) == others.end()) {
        others.push_back(name);
      }
    }
  }
  // Only the first missing name is reported, followed by every passed-over name from all runs,
  // each once. For example: "No metric named 'acc' came for the run; it has: loss, lr."
  std::string text = "No metric named '" + terminal::visible(missing.front()) +
                     "' came for the run";
  if (others.empty()) {
    text += ".";
  } else {
    std::string names;
    for (const std::string& name : others) {
      names += (names.empty() ? "" : ", ") + terminal::visible(name);
    }
    text += "; it has: " + names + ".";
  }
  ctx_.ui.failed(text);
  throw util::Stop(1, util::kReported);
}

void MetricView::finish() {
  checkPickedNames();
  // An empty runs_ means nothing was read. A followed training-run stream always creates its run,
  // even when no metric comes.
  if (!plotPath_.empty() && runs_.empty()) {
    ctx_.ui.failed("The plot '" + terminal::visible(plotPath_) +
                   "' was not written: no metrics were read for it (the "
                   "lines above say why).");
    throw util::Stop(1, util::kReported);
  }
  if (!plotPath_.empty()) {
    // The followed runs first, then the compared ones, as on the terminal.
    std::vector<std::size_t> all;
    // Followed runs are those not named in compared_. withCompared then appends the compared runs
    // in the order they were given.
    for (std::size_t i = 0; i < runs_.size(); ++i) {
      if (std::find(compared_.begin(), compared_.end(), runs_[i].runId) ==
          compared_.end()) {
        all.push_back(i);
      }
    }
    all = withCompared(std::move(all));
    // An example title is "Metrics of training run A compared with B, C".
    std::string title = experiment_ ? "Metrics of experiment run " + words_[2]
                                    : "Metrics of training run " + words_[1];
    for (std::size_t i = 0; i < compared_.size(); ++i) {
      title += (i == 0 ? " compared with " : ", ") + compared_[i];
    }
    auto sets = buildSets(all, false, experiment_);
    // open already ensured the path ends in .svg or .html, so any path that is not .html is
    // written as SVG.
    std::string content = isHtmlPath(plotPath_) ? charts::writeHtml(title, sets)
                                                : charts::writeSvg(title, sets);
    std::string error;
    if (!util::writeFileAtomically(plotPath_, content, util::FileAccess::Shared,
                                   &error)) {
      ctx_.ui.failed("The plot could not be written: " + error +
                     "\nName a file in a directory you may write to.");
      throw util::Stop(1, util::kReported);
    }
    ctx_.ui.errorText("Charts written to " + plotPath_ + "\n");
  }
  // The JSON result is kept only when something was collected.
  if (!json_ || !collected_) return;
  service::Document comparedDoc = service::Document::array();
  for (const std::string& id : compared_) {
    // runFor creates an empty entry for a compared id that was never read. Such a run is described
    // with empty metrics.
    comparedDoc.push_back(describeRunMetrics(runFor(id)));
  }
  if (!experiment_) {
    service::Document result = describeRunMetrics(runFor(words_[1]));
    if (!compared_.empty()) result["compared"] = std::move(comparedDoc);
    command_kit::keepResult(ctx_, std::move(result));
    return;
  }
  service::Document trainingRuns = service::Document::array();
  // For an experiment run, every run that is not a compared one goes under "training_runs".
  for (const RunMetrics& run : runs_) {
    if (std::find(compared_.begin(), compared_.end(), run.runId) ==
        compared_.end()) {
      trainingRuns.push_back(describeRunMetrics(run));
    }
  }
  service::Document result{{"run", words_[2]},
                           {"training_runs", std::move(trainingRuns)}};
  if (!compared_.empty()) result["compared"] = std::move(comparedDoc);
  command_kit::keepResult(ctx_, std::move(result));
}

}  // namespace monitoring
