// Platform layer: the TLS client context every secure connection uses.
//
// Supports: a POCO client context that verifies the peer's certificate
// chain against the system store (SSL_CERT_FILE and SSL_CERT_DIR honoured,
// read at each call) with TLS 1.2 at least; the caller still names the host
// the certificate must match. There is no way to turn verification off.
// Dependencies: POCO NetSSL (OpenSSL).
#pragma once

#include <Poco/Net/Context.h>

namespace Platform {

/// A new verifying client context; SSL is initialised on first use. Any
/// thread may call.
Poco::Net::Context::Ptr VerifiedClientContext();

}  // namespace Platform
