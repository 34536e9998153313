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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service::causeLine(c.cause), c.line);
  }
}

}  // namespace
