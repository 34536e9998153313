// The handler and the completion function of each command, by name.
#pragma once

#include <string_view>

#include "service/context.h"

namespace cli {

struct CommandActions {
  service::Handler handler = nullptr;
  service::Handler completion = nullptr;  // none where the command has none
};

CommandActions actionsFor(std::string_view name);

}  // namespace cli
