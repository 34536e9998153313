/*
 * Turns a transport::FailureCause into one "Cause: ..." line for standard error. The kind picks
 * either a fixed phrase or the transport's own reason. Certificate and handshake problems add
 * advice on what to change, and the address, when known, goes in parentheses. causePhrase reshapes
 * the transport's reason and advice texts so they read as part of the sentence. reportCause writes
 * the line only when there is one.
 */
#include "service/failure_cause.h"

#include <string_view>
#include <tuple>
#include <utility>

namespace service {

namespace {

using transport::CauseKind;

// A reason as a phrase within the line: its first letter in lower case
// unless it starts a word in capitals ("SSL"), no full stop or blank at its
// end.
std::string causePhrase(std::string reason) {
  // Trailing full stops, blanks and line breaks are trimmed, so "Connection reset by peer.\n"
  // becomes "Connection reset by peer" before its first letter is lowered.
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ' ||
                             reason.back() == '\n')) {
    reason.pop_back();
  }
  // Only a capital followed by a lower-case letter is lowered. "Connection reset" becomes
  // "connection reset", while "SSL error" and a single letter stay as they are.
  if (reason.size() > 1 && reason[0] >= 'A' && reason[0] <= 'Z' &&
      reason[1] >= 'a' && reason[1] <= 'z') {
    reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  }
  // A reason that was empty, or made only of full stops and blanks, still gives the line a phrase.
  return reason.empty() ? "the connection failed" : reason;
}

constexpr std::string_view kTrustAdvice =
    "; set SSL_CERT_FILE or SSL_CERT_DIR to trust its CA";

// "the server's certificate", or one of its chain's when the problem is in
// a CA's certificate.
std::string certificateConcerned(const transport::FailureCause& cause) {
  // A positive tlsDepth puts the problem in a certificate above the server's own, which is depth
  // 0.
  return cause.tlsDepth > 0 ? "a CA certificate in the server's chain"
                            : "the server's certificate";
}

// " on 2026-01-31 12:00:00 UTC", when the date is known.
std::string onDate(const std::string& date) {
  return date.empty() ? "" : " on " + date;
}

// What a certificate's problem is and what to do about it.
std::pair<std::string, std::string> certificateProblem(
    const transport::FailureCause& cause) {
  using transport::TlsProblem;
  std::string which = certificateConcerned(cause);
  switch (cause.tls) {
    case TlsProblem::Expired:
      return {which + " expired" + onDate(cause.tlsDate),
              "; whoever runs the server must renew it (or this machine's "
              "clock is wrong)"};
    case TlsProblem::NotYetValid:
      return {
          which + " is not valid yet: it is valid from" +
              (cause.tlsDate.empty() ? " a later date" : " " + cause.tlsDate),
          "; check this machine's clock"};
    case TlsProblem::OtherNames:
      return {"the server's certificate is issued for other names" +
                  (cause.tlsNames.empty() ? "" : ": " + cause.tlsNames),
              "; use an address the certificate names"};
    case TlsProblem::SelfSigned:
      return {"the server's certificate is self-signed and not trusted",
              std::string(kTrustAdvice)};
    case TlsProblem::UnknownCa:
      return {"the server's certificate is signed by a CA that is not trusted",
              std::string(kTrustAdvice)};
    case TlsProblem::Revoked:
      return {which + " has been revoked",
              "; whoever runs the server must replace it"};
    case TlsProblem::CaUnreadable:
      return {"the trusted certificates could not be read",
              "; check SSL_CERT_FILE and SSL_CERT_DIR"};
    default:
      if (cause.reason.empty()) {
        // Told nothing more: the most common case.
        return {"the server's certificate is not trusted",
                std::string(kTrustAdvice)};
      }
      // The transport's reason is quoted in parentheses and no advice is set, which leaves room
      // for cause.advice in causeLine.
      return {"the server's certificate did not pass the check (" +
                  causePhrase(cause.reason) + ")",
              ""};
  }
}

// What a handshake's problem is and what to do about it.
std::pair<std::string, std::string> handshakeProblem(
    const transport::FailureCause& cause) {
  using transport::TlsProblem;
  switch (cause.tls) {
    case TlsProblem::ClientCertificate:
      return {
          "the server asks for a client certificate, which the plugin "
          "does not send",
          "; reach the service at an address that does not require one"};
    case TlsProblem::NoCommonProtocol:
      return {
          "the server and the plugin have no TLS version or cipher in "
          "common",
          "; the server must offer TLS 1.2 or later with current "
          "ciphers"};
    default:
      return {
          "the TLS handshake failed" +
              (cause.reason.empty() ? std::string()
                                    : " (" + causePhrase(cause.reason) + ")"),
          ""};
  }
}

}  // namespace

std::string causeLine(const transport::FailureCause& cause) {
  std::string what;
  std::string advice;
  // Each kind sets `what`. The certificate and handshake kinds also set `advice`, which starts
  // with "; " to join the line.
  switch (cause.kind) {
    // None gives an empty string, which reportCause takes as nothing to print.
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
    // Proxy failures rely wholly on the transport's reason; an empty one becomes "the connection
    // failed".
    case CauseKind::ProxyFailed:
    case CauseKind::ProxyMismatch:
      what = causePhrase(cause.reason);
      break;
    case CauseKind::UntrustedCertificate:
      std::tie(what, advice) = certificateProblem(cause);
      break;
    case CauseKind::TlsHandshake:
      std::tie(what, advice) = handshakeProblem(cause);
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
  // The transport's own advice is used only when the problem gave none, so for an expired
  // certificate the renewal advice wins.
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
