// The line that names why a request or a stream got no reply, printed on
// standard error after the lines that report the failure.
#pragma once

#include <string>

#include "terminal/ui.h"
#include "transport/http.h"

namespace service {

// "Cause: the connection was refused (https://127.0.0.1:9)." and a line
// break; empty when the failure is not one of the connection.
std::string causeLine(const transport::FailureCause& cause);

// Writes causeLine(cause) on standard error, when there is one.
void reportCause(terminal::Ui& ui, const transport::FailureCause& cause);

}  // namespace service
