// What a TLS handshake showed of the server and of the way it failed, kept
// by callbacks on the OpenSSL context of the connection, so that the cause
// of a failure can say which one it was: an expired certificate, one for
// other names, a CA not trusted, a client certificate the server wants, no
// protocol in common.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "transport/net_abi.h"

namespace transport::module {

struct TlsWitness {
  // The first error of the certificate check (X509_V_*), the depth of the
  // certificate it concerns and that certificate's dates.
  long verifyError = 0;
  int depth = 0;
  std::string notBefore;
  std::string notAfter;
  // The names the server's own certificate is for.
  std::string names;
  // The server asked for a client certificate (none is sent).
  bool clientCertificateAsked = false;
  // The last fatal TLS alert received and sent (the alert's description),
  // -1 when none. Alerts may come on a kept connection while another
  // request has it, so they are set atomically; the rest is set during the
  // handshake only.
  std::atomic<int> alertReceived{-1};
  std::atomic<int> alertSent{-1};
};

// Installs the callbacks that fill a witness on `ctx`, keeping its verify
// mode; connections made from `ctx` afterwards report to the witness of
// attachTlsWitness. False when OpenSSL refused.
bool watchTls(SSL_CTX* ctx) noexcept;

// A new witness that the connections of `ctx` report to, shared by `ctx`
// (which keeps it as long as it lives) and the caller; nullptr when it
// could not be attached.
std::shared_ptr<TlsWitness> attachTlsWitness(SSL_CTX* ctx) noexcept;

// The cause of a failed handshake, or of a failure on a connection whose
// handshake the witness saw, as far as the witness tells; none when it
// tells nothing. `peerUnverified`: the client refused the server after the
// chain had passed, which is the check of its name.
std::optional<ml_cause> tlsCause(const TlsWitness& witness,
                                 bool peerUnverified) noexcept;

// "2026-01-31 12:00:00 UTC" for an ASN.1 time; empty when unreadable.
std::string certificateDate(const ASN1_TIME* time);

// The DNS names and IP addresses a certificate is for, ", " between them;
// its common name when it has no subject alternative names.
std::string certificateNames(X509* cert);

}  // namespace transport::module
