#include "service/failure_cause.h"

namespace service {

namespace {

using transport::CauseKind;

// A reason as a phrase within the line: its first letter in lower case
// unless it starts a word in capitals ("SSL"), no full stop or blank at its
// end.
std::string causePhrase(std::string reason) {
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' ||
                             reason.back() == '\n')) {
    reason.pop_back();
  }
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' &&
      reason[1] >= 'a' && reason[1] <= 'z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  return reason.empty() ? "the connection failed" : reason;
}

}  // namespace

std::string causeLine(const transport::FailureCause& cause) {
  std::string what;
  std::string advice;
  switch (cause.kind) {
    case CauseKind::None:
      return "";
    case CauseKind::HostNotResolved:
      what = "the host could not be resolved";
      break;
    case CauseKind::ConnectionRefused:
      what = "the connection was refused";
      break;
    case CauseKind::TimedOut:
      what = cause.reason.empty() ? "the connection timed out"
                                  : causePhrase(cause.reason);
      break;
    case CauseKind::ProxyFailed:
    case CauseKind::ProxyMismatch:
      what = causePhrase(cause.reason);
      break;
    case CauseKind::UntrustedCertificate:
      what = "the server's certificate is not trusted";
      advice = "; set SSL_CERT_FILE or SSL_CERT_DIR to trust its CA";
      break;
    case CauseKind::ProxyRefused:
      what = "the proxy refused the tunnel";
      if (cause.proxyStatus > 0) {
        what += " with HTTP " + std::to_string(cause.proxyStatus);
      }
      break;
    case CauseKind::ConnectionCut:
      what = "the connection was cut before the reply was complete";
      break;
    case CauseKind::Other:
      what = causePhrase(cause.reason);
      break;
  }
  if (advice.empty() && !cause.advice.empty()) {
    advice = "; " + causePhrase(cause.advice);
  }
  std::string line = "Cause: " + what;
  if (!cause.address.empty()) line += " (" + cause.address + ")";
  return line + advice + ".\n";
}

void reportCause(terminal::Ui& ui, const transport::FailureCause& cause) {
  std::string line = causeLine(cause);
  if (!line.empty()) ui.errorText(line);
}

}  // namespace service
