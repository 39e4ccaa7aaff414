// The system's trusted roots, for a transport built without a CA file.
#pragma once

#include <openssl/x509_vfy.h>

#include "core/error.h"

namespace veltra::api {

// The system's trusted roots as OpenSSL's default verify paths give them:
// the bundle at its default file and the hashed folder at its default
// folder, each as SSL_CERT_FILE and SSL_CERT_DIR name them when set.
// Neither alone serves every distribution: the rpm family keeps bundles
// (cert.pem, ca-bundle.crt) and no hash links, others have only the links.
// A missing file or folder is no error; a store without the roots a chain
// needs fails its handshake ("unable to get local issuer certificate").
//
// Every file is read only when it is a regular file (a link is followed:
// Debian's are links) of at most 16 MiB, and parsed from memory: a FIFO
// or a device planted at one of the paths would otherwise block every
// request in the open, past its deadline. Anything else is skipped, as a
// missing file is.
//
// The store is made once per process, at the first connection that needs
// it, and every context shares it (OpenSSL locks it). The bundle is parsed
// whole then; the folder's files are read one subject at a time, as a
// chain needs them.
core::Result<X509_STORE*> SystemRoots();

}  // namespace veltra::api
