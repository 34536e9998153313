/*
 * Writes the plain lines that frame monitoring output through the terminal Ui: runs of stars,
 * empty lines, a fetch message naming label and run, and an opening banner made of star line,
 * message, star line and empty lines.
 */
#include "monitoring/banner.h"

namespace monitoring {

void starLine(terminal::Ui& ui, int count) {
  ui.say(std::string(static_cast<std::size_t>(count), '*'));
}

void emptyLines(terminal::Ui& ui, int count) {
  for (int i = 0; i < count; ++i) ui.say("");
}

std::string modelFetchText(const terminal::Ui& ui, std::string_view verb,
                           std::string_view label, std::string_view runId) {
  std::string text(verb);
  text += " '" + ui.entityName(label) + "' for model-id '" +
          ui.entityName(runId) + "'";
  return text;
}

void openingBanner(terminal::Ui& ui, int stars, const std::string& message,
                   int emptyAfter) {
  starLine(ui, stars);
  ui.say(message);
  starLine(ui, stars);
  emptyLines(ui, emptyAfter);
}

}  // namespace monitoring
