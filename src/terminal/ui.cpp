#include "terminal/ui.h"

namespace terminal {

Ui::Ui(OutputStream& out, OutputStream& err, Colors colors, StatusWords words)
    : out_(out), err_(err), colors_(colors), words_(std::move(words)) {}

void Ui::say(std::string_view message) {
  out_ << message << '\n';
  out_.flush();
}

void Ui::ok() { say(colors_.success(words_.ok)); }

void Ui::failed(std::string_view message) {
  out_.flush();
  std::string text = colors_.failure(words_.failed);
  text += '\n';
  text += message;
  text += "\n\n";
  err_ << text;
  err_.flush();
}

void Ui::errorText(std::string_view text) {
  out_.flush();
  err_ << text;
  err_.flush();
}

Table Ui::table(std::vector<std::string> headers) {
  return Table(out_, colors_, std::move(headers));
}

}  // namespace terminal
