// The plain lines that frame the monitoring output: star lines, empty
// lines, and the fetch messages naming what is fetched for which run.
#pragma once

#include <string>
#include <string_view>

#include "terminal/ui.h"

namespace monitoring {

// Star lines of the banners.
inline constexpr int kTrainingAllStars = 86;
inline constexpr int kTrainingStars = 71;
inline constexpr int kExperimentStars = 113;

void starLine(terminal::Ui& ui, int count);
void emptyLines(terminal::Ui& ui, int count);

// "<verb> '<label>' for model-id '<id>'" with label and id highlighted;
// verb is "Starting to fetch", "Successfully fetched" or "Failed to fetch".
std::string modelFetchText(const terminal::Ui& ui, std::string_view verb,
                           std::string_view label, std::string_view runId);

// The opening banner: star line, the start message, star line, empty lines.
void openingBanner(terminal::Ui& ui, int stars, const std::string& message,
                   int emptyAfter);

// Labels of what is fetched.
inline constexpr std::string_view kStatusMessages = "status messages";
inline constexpr std::string_view kMetrics = "metrics";
inline constexpr std::string_view kStatusMessagesAndMetrics =
    "status messages and metrics";

}  // namespace monitoring
