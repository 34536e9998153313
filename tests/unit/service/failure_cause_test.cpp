// The line naming why a connection failed.
#include "service/failure_cause.h"

#include <gtest/gtest.h>

namespace {

using transport::CauseKind;
using transport::FailureCause;

TEST(ServiceFailureCause, OneLineNamingTheCauseAndTheAddress) {
  const std::string at = "https://h:1";
  struct Case {
    FailureCause cause;
    const char* line;
  } cases[] = {
      {{CauseKind::None, at, 0, ""}, ""},
      {{CauseKind::ProxyRefused, at, 407, ""},
       "Cause: the proxy refused the tunnel with HTTP 407 (https://h:1).\n"},
      {{CauseKind::ProxyRefused, at, 0, ""},
       "Cause: the proxy refused the tunnel (https://h:1).\n"},
      {{CauseKind::UntrustedCertificate, at, 0, ""},
       "Cause: the server's certificate is not trusted (https://h:1); set "
       "SSL_CERT_FILE or SSL_CERT_DIR to trust its CA.\n"},
      // libcurl's and the system's texts read as part of the sentence
      {{CauseKind::Other, at, 0, "No route to host"},
       "Cause: no route to host (https://h:1).\n"},
      {{CauseKind::Other, at, 0, "SSL connect error."},
       "Cause: SSL connect error (https://h:1).\n"},
      {{CauseKind::Other, "", 0, ""}, "Cause: the connection failed.\n"},
      // the set-up's time limit, and the proxy named with what to do
      {{CauseKind::TimedOut, at, 0, ""},
       "Cause: the connection timed out (https://h:1).\n"},
      {{CauseKind::TimedOut, at, 0, "the connection was not set up within 2 s",
        "raise ML_CONNECT_TIMEOUT if the network is slow"},
       "Cause: the connection was not set up within 2 s (https://h:1); raise "
       "ML_CONNECT_TIMEOUT if the network is slow.\n"},
      {{CauseKind::ProxyMismatch, at, 0,
        "the proxy https://p:3128 (from https_proxy) did not finish the TLS "
        "handshake within 2 s",
        "if it is a plain HTTP proxy, write its address as http://p:3128"},
       "Cause: the proxy https://p:3128 (from https_proxy) did not finish the "
       "TLS handshake within 2 s (https://h:1); if it is a plain HTTP proxy, "
       "write its address as http://p:3128.\n"},
      {{CauseKind::ProxyFailed, at, 0,
        "the connection to the proxy http://p:1 (from all_proxy) was refused",
        ""},
       "Cause: the connection to the proxy http://p:1 (from all_proxy) was "
       "refused (https://h:1).\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::causeLine(c.cause), c.line);
  }
}

}  // namespace
