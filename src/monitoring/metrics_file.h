// The stored evaluation metrics of a finished training run: one JSON record
// per line, printed as one metric line each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/documents.h"
#include "terminal/ui.h"

namespace monitoring {

// The line of one record: the first of accuracy, lr, loss and learning-rate
// that the record's `values` holds; nothing when it holds none of them. A
// record lacking a member it needs, or holding one of another kind, stops
// the command.
std::optional<std::string> metricsFileLine(const service::Document& record);

// Prints the line of every record of the file. A line that is not a JSON
// object stops the command; the lines printed before stay printed.
void printMetricsFile(terminal::Ui& ui, std::string_view file);

}  // namespace monitoring
