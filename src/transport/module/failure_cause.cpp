#include "transport/module/failure_cause.h"

#include <cerrno>
#include <system_error>

#include "transport/module/c_text.h"

namespace transport::module {

ml_cause makeCause(int kind, long proxyStatus,
                   std::string_view reason) noexcept {
  ml_cause cause{};
  cause.kind = kind;
  cause.proxy_status = proxyStatus;
  copyText(reason, cause.reason, sizeof cause.reason);
  return cause;
}

ml_cause adviceCause(int kind, std::string_view reason,
                     std::string_view advice) noexcept {
  ml_cause cause = makeCause(kind, 0, reason);
  copyText(advice, cause.advice, sizeof cause.advice);
  return cause;
}

ml_cause connectCause(int osErrno, std::string_view message) noexcept {
  switch (osErrno) {
    case 0:
    case ECONNREFUSED:
      return makeCause(ML_CAUSE_REFUSED);
    case ETIMEDOUT:
      return makeCause(ML_CAUSE_TIMEOUT);
    default:
      return makeCause(ML_CAUSE_OTHER, 0, message);
  }
}

ml_cause curlCause(CURLcode rc, long connectCode, long osErrno) noexcept {
  if (connectCode != 0 && (connectCode < 200 || connectCode > 299)) {
    return makeCause(ML_CAUSE_PROXY, connectCode);
  }
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return makeCause(ML_CAUSE_RESOLVE);
    case CURLE_COULDNT_CONNECT: {
      // With a proxy, libcurl only ever connects to the proxy.
      std::error_code ec(static_cast<int>(osErrno), std::generic_category());
      return connectCause(static_cast<int>(osErrno),
                          osErrno ? ec.message() : "");
    }
    case CURLE_OPERATION_TIMEDOUT:
      return makeCause(ML_CAUSE_TIMEOUT);
    case CURLE_PEER_FAILED_VERIFICATION:  // also CURLE_SSL_CACERT
      return makeCause(ML_CAUSE_CERTIFICATE);
    case CURLE_SSL_CACERT_BADFILE: {
      ml_cause cause = makeCause(ML_CAUSE_CERTIFICATE);
      cause.tls = ML_TLS_CA_UNREADABLE;
      return cause;
    }
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return makeCause(ML_CAUSE_CUT);
    default:
      return makeCause(ML_CAUSE_OTHER, 0, curl_easy_strerror(rc));
  }
}

}  // namespace transport::module
