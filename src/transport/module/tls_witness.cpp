/*
 * Keeps one TlsWitness for each OpenSSL context in the context's ex-data, and has it filled by the
 * verify, client-certificate and info callbacks that watchTls installs. Each callback finds the
 * witness through the connection's context, so it records nothing until attachTlsWitness has
 * stored one there. The verify verdict is passed through unchanged. tlsCause later reads the
 * witness in a fixed order: a certificate error, then a client certificate the server wanted, then
 * no common protocol, then a name refused after the chain passed, and turns the first that applies
 * into an ml_cause. certificateNames and certificateDate format what the causes show of a
 * certificate.
 */
#include "transport/module/tls_witness.h"

#include <arpa/inet.h>
#include <openssl/x509v3.h>

#include <ctime>

#include "transport/module/c_text.h"
#include "transport/module/failure_cause.h"

namespace transport::module {

namespace {

// TLS alert descriptions (RFC 8446, 6.2).
constexpr int kAlertHandshakeFailure = 40;
constexpr int kAlertBadCertificate = 42;
constexpr int kAlertProtocolVersion = 70;
constexpr int kAlertInsufficientSecurity = 71;
constexpr int kAlertCertificateRequired = 116;

using SharedWitness = std::shared_ptr<TlsWitness>;

// Frees a context's share of its witness with the context.
void releaseWitness(void*, void* share, CRYPTO_EX_DATA*, int, long, void*) {
  // Each context's slot holds a heap-allocated shared_ptr; deleting it drops only the context's
  // share, so the witness lives on while the caller holds its own.
  delete static_cast<SharedWitness*>(share);
}

int witnessIndex() {
  // The index is taken once per process; a negative one means OpenSSL refused, and every user
  // checks for that before touching ex-data.
  static const int index =
      SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, releaseWitness);
  return index;
}

TlsWitness* witnessOf(const SSL* ssl) {
  if (!ssl || witnessIndex() < 0) return nullptr;
  auto* share = static_cast<SharedWitness*>(
      SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), witnessIndex()));
  return share ? share->get() : nullptr;
}

// A text from a certificate as a line may show it: control characters
// become '?'.
std::string printable(const unsigned char* data, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    unsigned char c = data[i];
    text += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
  }
  return text;
}

std::string addressText(const ASN1_OCTET_STRING* address) {
  char text[INET6_ADDRSTRLEN] = {0};
  int length = ASN1_STRING_length(address);
  const unsigned char* bytes = ASN1_STRING_get0_data(address);
  // Four bytes are IPv4 and sixteen are IPv6; any other length gives an empty text, which addName
  // then skips.
  int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
  if (family == 0 || !inet_ntop(family, bytes, text, sizeof text)) return "";
  return text;
}

void addName(std::string& names, const std::string& name) {
  // Skipping empty names keeps stray ", " separators out of the list.
  if (name.empty()) return;
  if (!names.empty()) names += ", ";
  names += name;
}

std::string commonName(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  int at =
      subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (at < 0) return "";
  const ASN1_STRING* value =
      X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
  return printable(ASN1_STRING_get0_data(value), ASN1_STRING_length(value));
}

// Records what the check of each certificate found; its verdict stands.
int onVerify(int passed, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  TlsWitness* witness = witnessOf(ssl);
  // The callbacks only watch, so every path returns OpenSSL's own verdict.
  if (!witness) return passed;
  // OpenSSL calls this from C, so any exception from building the strings is swallowed here rather
  // than let through.
  try {
    if (witness->names.empty()) {
      // The target certificate is the server's own whatever depth is being checked, so its names
      // are read on the first call and kept.
      if (X509* leaf = X509_STORE_CTX_get0_cert(store)) {
        witness->names = certificateNames(leaf);
      }
    }
    // Only the first failure is kept (verifyError starts at 0, X509_V_OK), so a later failure at
    // another depth does not replace it.
    if (!passed && witness->verifyError == X509_V_OK) {
      witness->verifyError = X509_STORE_CTX_get_error(store);
      witness->depth = X509_STORE_CTX_get_error_depth(store);
      if (X509* cert = X509_STORE_CTX_get_current_cert(store)) {
        witness->notBefore = certificateDate(X509_get0_notBefore(cert));
        witness->notAfter = certificateDate(X509_get0_notAfter(cert));
      }
    }
  } catch (...) {
  }
  return passed;
}

// The server asked for a client certificate: none is sent.
int onClientCertificate(SSL* ssl, X509**, EVP_PKEY**) {
  if (TlsWitness* witness = witnessOf(ssl)) {
    witness->clientCertificateAsked = true;
  }
  // Returning 0 supplies no certificate, so the handshake goes on without one.
  return 0;
}

void onTlsEvent(const SSL* ssl, int where, int value) {
  if (where & SSL_CB_HANDSHAKE_DONE) {
    // A resumed session checks no certificate, so the names are read from
    // the one the session was made with.
    TlsWitness* witness = witnessOf(ssl);
    if (!witness || !witness->names.empty()) return;
    try {
      if (X509* peer = SSL_get0_peer_certificate(ssl)) {
        witness->names = certificateNames(peer);
      }
    } catch (...) {
    }
    return;
  }
  // The value holds the alert level in its high byte and the description in its low byte: 0x0228
  // is level 2 (fatal) with description 40, handshake failure.
  if (!(where & SSL_CB_ALERT) || (value >> 8) != SSL3_AL_FATAL) return;
  TlsWitness* witness = witnessOf(ssl);
  if (!witness) return;
  // With SSL_CB_READ set, the server sent the alert; otherwise this client sent it.
  int description = value & 0xff;
  (where & SSL_CB_READ ? witness->alertReceived : witness->alertSent)
      .store(description);
}

int tlsProblemOf(long verifyError) {
  switch (verifyError) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return ML_TLS_EXPIRED;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return ML_TLS_NOT_YET_VALID;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return ML_TLS_OTHER_NAMES;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return ML_TLS_SELF_SIGNED;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      // A self-signed certificate higher up the chain counts as an untrusted CA; only a
      // self-signed leaf (depth zero) is ML_TLS_SELF_SIGNED.
      return ML_TLS_UNKNOWN_CA;
    case X509_V_ERR_CERT_REVOKED:
      return ML_TLS_REVOKED;
    default:
      return ML_TLS_UNKNOWN;
  }
}

ml_cause tlsProblem(int kind, int problem, const TlsWitness& witness) {
  ml_cause cause = makeCause(kind);
  cause.tls = problem;
  cause.tls_depth = witness.depth;
  // Only these problems carry extra detail: the end date for an expired certificate, the start
  // date for one not yet valid, and the names for a name mismatch.
  if (problem == ML_TLS_EXPIRED) {
    copyText(witness.notAfter, cause.tls_date, sizeof cause.tls_date);
  } else if (problem == ML_TLS_NOT_YET_VALID) {
    copyText(witness.notBefore, cause.tls_date, sizeof cause.tls_date);
  } else if (problem == ML_TLS_OTHER_NAMES) {
    copyText(witness.names, cause.tls_names, sizeof cause.tls_names);
  }
  return cause;
}

bool refusedForClientCertificate(const TlsWitness& witness) {
  // certificate_required (116) settles it alone; handshake_failure (40) and bad_certificate (42)
  // count only after the server asked for a certificate, because they also arise for other
  // reasons.
  int alert = witness.alertReceived;
  return alert == kAlertCertificateRequired ||
         (witness.clientCertificateAsked &&
          (alert == kAlertHandshakeFailure || alert == kAlertBadCertificate));
}

bool noCommonProtocol(const TlsWitness& witness) {
  // Version and security alerts count in either direction; handshake_failure counts only when
  // received.
  for (int alert : {witness.alertReceived.load(), witness.alertSent.load()}) {
    if (alert == kAlertProtocolVersion || alert == kAlertInsufficientSecurity) {
      return true;
    }
  }
  return witness.alertReceived == kAlertHandshakeFailure;
}

}  // namespace

bool watchTls(SSL_CTX* ctx) noexcept {
  if (!ctx || witnessIndex() < 0) return false;
  // The mode is read back and passed again, so only the callback changes.
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), onVerify);
  SSL_CTX_set_client_cert_cb(ctx, onClientCertificate);
  SSL_CTX_set_info_callback(ctx, onTlsEvent);
  return true;
}

std::shared_ptr<TlsWitness> attachTlsWitness(SSL_CTX* ctx) noexcept {
  // A context that already holds a witness gets no second one, so the stored share is never
  // overwritten.
  if (!ctx || witnessIndex() < 0 || SSL_CTX_get_ex_data(ctx, witnessIndex())) {
    return nullptr;
  }
  try {
    auto share =
        std::make_unique<SharedWitness>(std::make_shared<TlsWitness>());
    // The caller's copy is taken first; the unique_ptr frees the share when OpenSSL refuses it,
    // and releases it to the context, freed later by releaseWitness, only once it is stored.
    SharedWitness witness = *share;
    if (SSL_CTX_set_ex_data(ctx, witnessIndex(), share.get()) != 1) {
      return nullptr;
    }
    share.release();
    return witness;
  } catch (...) {
    return nullptr;
  }
}

std::optional<ml_cause> tlsCause(const TlsWitness& witness,
                                 bool peerUnverified) noexcept {
  if (witness.verifyError != X509_V_OK) {
    int problem = tlsProblemOf(witness.verifyError);
    ml_cause cause = tlsProblem(ML_CAUSE_CERTIFICATE, problem, witness);
    // For errors without their own ML_TLS_* value, OpenSSL's own wording goes into reason.
    if (problem == ML_TLS_UNKNOWN) {
      copyText(X509_verify_cert_error_string(witness.verifyError), cause.reason,
               sizeof cause.reason);
    }
    return cause;
  }
  if (refusedForClientCertificate(witness)) {
    return tlsProblem(ML_CAUSE_TLS, ML_TLS_CLIENT_CERTIFICATE, witness);
  }
  if (noCommonProtocol(witness)) {
    return tlsProblem(ML_CAUSE_TLS, ML_TLS_NO_COMMON_PROTOCOL, witness);
  }
  // With no names recorded, a refused name has nothing to show, so no cause is given.
  if (peerUnverified && !witness.names.empty()) {
    return tlsProblem(ML_CAUSE_CERTIFICATE, ML_TLS_OTHER_NAMES, witness);
  }
  return std::nullopt;
}

std::string certificateDate(const ASN1_TIME* time) {
  std::tm parts{};
  if (!time || ASN1_TIME_to_tm(time, &parts) != 1) return "";
  char text[32];
  // strftime returns 0 when the text does not fit; 32 bytes hold the 23 characters of a four-digit
  // year and the terminator.
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) {
    return "";
  }
  return text;
}

std::string certificateNames(X509* cert) {
  std::string names;
  auto* alternatives = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  // A certificate without the extension yields null, and the loop then does not run.
  for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
    // Only DNS names and IP addresses are listed; other kinds of alternative name are passed over.
    if (name->type == GEN_DNS) {
      addName(names, printable(ASN1_STRING_get0_data(name->d.dNSName),
                               ASN1_STRING_length(name->d.dNSName)));
    } else if (name->type == GEN_IPADD) {
      addName(names, addressText(name->d.iPAddress));
    }
  }
  GENERAL_NAMES_free(alternatives);
  // The common name is used only when no alternative name gave any usable text.
  return names.empty() ? commonName(cert) : names;
}

}  // namespace transport::module
