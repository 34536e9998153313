// The line naming why a connection failed.
#include "service/failure_cause.h"

#include <gtest/gtest.h>

namespace {

using transport::CauseKind;
using transport::FailureCause;

// Builds a cause with the fields every non-TLS case needs; the TLS fields keep their defaults.
FailureCause causeOf(CauseKind kind, std::string address, long proxyStatus,
                     std::string reason, std::string advice = "") {
  FailureCause cause;
  cause.kind = kind;
  cause.address = std::move(address);
  cause.proxyStatus = proxyStatus;
  cause.reason = std::move(reason);
  cause.advice = std::move(advice);
  return cause;
}

// With kind None the line is empty. A proxy status of 0 leaves out "with HTTP". An Other reason is
// put into the sentence with its final full stop dropped, and a leading capital is lowered in "No
// route" but kept in "SSL". With neither address nor reason, a generic sentence without
// parentheses is used.
TEST(ServiceFailureCause, OneLineNamingTheCauseAndTheAddress) {
  const std::string at = "https://h:1";
  struct Case {
    FailureCause cause;
    const char* line;
  } cases[] = {
      {causeOf(CauseKind::None, at, 0, ""), ""},
      {causeOf(CauseKind::ProxyRefused, at, 407, ""),
       "Cause: the proxy refused the tunnel with HTTP 407 (https://h:1).\n"},
      {causeOf(CauseKind::ProxyRefused, at, 0, ""),
       "Cause: the proxy refused the tunnel (https://h:1).\n"},
      {causeOf(CauseKind::UntrustedCertificate, at, 0, ""),
       "Cause: the server's certificate is not trusted (https://h:1); set "
       "SSL_CERT_FILE or SSL_CERT_DIR to trust its CA.\n"},
      // libcurl's and the system's texts read as part of the sentence
      {causeOf(CauseKind::Other, at, 0, "No route to host"),
       "Cause: no route to host (https://h:1).\n"},
      {causeOf(CauseKind::Other, at, 0, "SSL connect error."),
       "Cause: SSL connect error (https://h:1).\n"},
      {causeOf(CauseKind::Other, "", 0, ""), "Cause: the connection failed.\n"},
  };
  // Every expected line but the empty one ends in a newline, so the result can be written out as
  // it is.
  for (const auto& c : cases) {
    EXPECT_EQ(service::causeLine(c.cause), c.line);
  }
}

// A certificate's or a handshake's problem, named for what it is; the
// advice to trust a CA only where the CA is what is missing.
TEST(ServiceFailureCause, TlsProblemsSayWhichItIs) {
  using transport::TlsProblem;
  // Builds a TLS cause at a fixed address. Depth 0 is worded as the server's certificate and depth
  // 1 as a CA certificate in its chain. Date and names appear in the line as given, and reason
  // only matters for TlsProblem::Unknown in the cases below.
  auto tls = [](CauseKind kind, TlsProblem problem, int depth = 0,
                std::string date = "", std::string names = "",
                std::string reason = "") {
    FailureCause cause;
    cause.kind = kind;
    cause.address = "https://h:1";
    cause.tls = problem;
    cause.tlsDepth = depth;
    cause.tlsDate = std::move(date);
    cause.tlsNames = std::move(names);
    cause.reason = std::move(reason);
    return cause;
  };
  // The advice to set SSL_CERT_FILE or SSL_CERT_DIR to trust a CA appears here only for SelfSigned
  // and UnknownCa. Expired, not-yet-valid, misnamed and revoked certificates instead say who must
  // act or what to check. Unknown shows the reason lowercased in parentheses and gives no advice.
  const auto cert = CauseKind::UntrustedCertificate;
  const auto handshake = CauseKind::TlsHandshake;
  struct Case {
    FailureCause cause;
    const char* line;
  } cases[] = {
      {tls(cert, TlsProblem::Expired, 0, "2026-01-31 12:00:00 UTC"),
       "Cause: the server's certificate expired on 2026-01-31 12:00:00 UTC "
       "(https://h:1); whoever runs the server must renew it (or this "
       "machine's clock is wrong).\n"},
      {tls(cert, TlsProblem::Expired, 1, "2026-01-31 12:00:00 UTC"),
       "Cause: a CA certificate in the server's chain expired on 2026-01-31 "
       "12:00:00 UTC (https://h:1); whoever runs the server must renew it "
       "(or this machine's clock is wrong).\n"},
      {tls(cert, TlsProblem::NotYetValid, 0, "2030-05-01 00:00:00 UTC"),
       "Cause: the server's certificate is not valid yet: it is valid from "
       "2030-05-01 00:00:00 UTC (https://h:1); check this machine's "
       "clock.\n"},
      {tls(cert, TlsProblem::OtherNames, 0, "", "other.example, 10.0.0.7"),
       "Cause: the server's certificate is issued for other names: "
       "other.example, 10.0.0.7 (https://h:1); use an address the "
       "certificate names.\n"},
      {tls(cert, TlsProblem::SelfSigned),
       "Cause: the server's certificate is self-signed and not trusted "
       "(https://h:1); set SSL_CERT_FILE or SSL_CERT_DIR to trust its CA.\n"},
      {tls(cert, TlsProblem::UnknownCa),
       "Cause: the server's certificate is signed by a CA that is not "
       "trusted (https://h:1); set SSL_CERT_FILE or SSL_CERT_DIR to trust "
       "its CA.\n"},
      {tls(cert, TlsProblem::Revoked),
       "Cause: the server's certificate has been revoked (https://h:1); "
       "whoever runs the server must replace it.\n"},
      {tls(cert, TlsProblem::CaUnreadable),
       "Cause: the trusted certificates could not be read (https://h:1); "
       "check SSL_CERT_FILE and SSL_CERT_DIR.\n"},
      {tls(cert, TlsProblem::Unknown, 0, "", "",
           "Certificate signature failure"),
       "Cause: the server's certificate did not pass the check (certificate "
       "signature failure) (https://h:1).\n"},
      {tls(handshake, TlsProblem::ClientCertificate),
       "Cause: the server asks for a client certificate, which the plugin "
       "does not send (https://h:1); reach the service at an address that "
       "does not require one.\n"},
      {tls(handshake, TlsProblem::NoCommonProtocol),
       "Cause: the server and the plugin have no TLS version or cipher in "
       "common (https://h:1); the server must offer TLS 1.2 or later with "
       "current ciphers.\n"},
  };
  // Each handshake problem carries its own advice: for a requested client certificate, an address
  // that does not require one; for no common protocol, TLS 1.2 or later on the server.
  for (const auto& c : cases) {
    EXPECT_EQ(service::causeLine(c.cause), c.line);
  }
}

// The set-up's time limit, and the proxy named with what to do.
TEST(ServiceFailureCause, SetUpLimitAndProxiesSayWhatToDo) {
  // A reason replaces the generic wording and is followed by the address in parentheses. Advice,
  // when given, follows after a semicolon and takes the closing full stop. A cause without advice,
  // like the ProxyFailed one, ends straight after the address.
  const std::string at = "https://h:1";
  struct Case {
    FailureCause cause;
    const char* line;
  } cases[] = {
      {causeOf(CauseKind::TimedOut, at, 0, ""),
       "Cause: the connection timed out (https://h:1).\n"},
      {causeOf(CauseKind::TimedOut, at, 0,
               "the connection was not set up within 2 s",
               "raise ML_CONNECT_TIMEOUT if the network is slow"),
       "Cause: the connection was not set up within 2 s (https://h:1); raise "
       "ML_CONNECT_TIMEOUT if the network is slow.\n"},
      {causeOf(CauseKind::ProxyMismatch, at, 0,
               "the proxy https://p:3128 (from https_proxy) did not finish the "
               "TLS handshake within 2 s",
               "if it is a plain HTTP proxy, write its address as "
               "http://p:3128"),
       "Cause: the proxy https://p:3128 (from https_proxy) did not finish the "
       "TLS handshake within 2 s (https://h:1); if it is a plain HTTP proxy, "
       "write its address as http://p:3128.\n"},
      {causeOf(CauseKind::ProxyFailed, at, 0,
               "the connection to the proxy http://p:1 (from all_proxy) was "
               "refused"),
       "Cause: the connection to the proxy http://p:1 (from all_proxy) was "
       "refused (https://h:1).\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::causeLine(c.cause), c.line);
  }
}

}  // namespace
