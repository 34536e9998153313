/*
 * Runs libfyaml's event parser over an in-memory text, handing each event to a callback until the
 * stream ends or the callback returns false, and routes the parser's messages into an optional
 * caller string. The diag and the parser sit in unique_ptrs with deleters, so both are destroyed
 * on every exit, including the throw. Each event is freed once its callback returns, so a callback
 * must not keep the pointer.
 */
#include "util/yaml_events.h"

#include <libfyaml.h>

#include <memory>
#include <new>

namespace util {

namespace {

struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};
struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};

}  // namespace

bool readYamlEvents(std::string_view text, std::string* messages,
                    const std::function<bool(fy_event*)>& onEvent) {
  fy_diag_cfg diagConfig;
  fy_diag_cfg_default(&diagConfig);
  diagConfig.fp = nullptr;
  diagConfig.user = messages;
  diagConfig.colorize = false;
  diagConfig.output_fn = [](fy_diag*, void* user, const char* text,
                            std::size_t length) {
    auto* kept = static_cast<std::string*>(user);
    // Appends only while the kept text is under 4096 bytes, so one message can run past the cap; a
    // null string drops every message.
    if (kept && kept->size() < 4096) kept->append(text, length);
  };
  std::unique_ptr<fy_diag, DiagDeleter> diag(fy_diag_create(&diagConfig));
  fy_parse_cfg config{};
  config.flags =
      static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_DISABLE_MMAP_OPT);
  config.diag = diag.get();
  std::unique_ptr<fy_parser, ParserDeleter> parser(fy_parser_create(&config));
  if (!diag || !parser ||
      fy_parser_set_string(parser.get(), text.data(), text.size()) != 0) {
    throw std::bad_alloc();
  }
  auto freeEvent = [&](fy_event* event) {
    fy_parser_event_free(parser.get(), event);
  };
  while (fy_event* next = fy_parser_parse(parser.get())) {
    std::unique_ptr<fy_event, decltype(freeEvent)> event(next, freeEvent);
    if (!onEvent(event.get())) return true;
  }
  // A null event means either the end or an error, and the stream error flag tells the two apart.
  return !fy_parser_get_stream_error(parser.get());
}

}  // namespace util
