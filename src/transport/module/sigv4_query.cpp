#include "transport/module/sigv4_query.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace transport::module {

std::string canonicalQueryOrder(std::string_view url) {
  std::size_t fragment = url.find('#');
  if (fragment != std::string_view::npos) url = url.substr(0, fragment);
  std::size_t mark = url.find('?');
  if (mark == std::string_view::npos) return std::string(url);

  std::vector<std::pair<std::string_view, std::string_view>> params;
  std::string_view query = url.substr(mark + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view()
                                          : query.substr(amp + 1);
    if (param.empty()) continue;
    std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) {
      params.emplace_back(param, std::string_view());
    } else {
      params.emplace_back(param.substr(0, eq), param.substr(eq + 1));
    }
  }
  std::sort(params.begin(), params.end());

  std::string out(url.substr(0, mark));
  if (params.empty()) return out;
  char sep = '?';
  for (const auto& [name, value] : params) {
    out += sep;
    out += name;
    out += '=';
    out += value;
    sep = '&';
  }
  return out;
}

}  // namespace transport::module
