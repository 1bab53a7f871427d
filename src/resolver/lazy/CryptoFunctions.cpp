// OpenSSL's libcrypto functions that the resolver calls (the checksums of downloaded files),
// loaded on the first of them. A function the resolver starts to call needs its line here; the
// link names any that lacks one.
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include "resolver/lazy/LazyLibrary.hpp"

#define VORN_STRINGIFY2(x) #x
#define VORN_STRINGIFY(x) VORN_STRINGIFY2(x)

namespace {
// OpenSSL 3 keeps its soname at the major version.
vorn::resolver::LazyLibrary cryptoLibrary("libcrypto.so." VORN_STRINGIFY(OPENSSL_VERSION_MAJOR),
                                          "vorn needs it for checksums; install Debian's libssl3");
}  // namespace

#define VORN_CRYPTO(Ret, name, params, args) \
  VORN_LAZY_FUNCTION(cryptoLibrary, Ret, name, params, args)

VORN_CRYPTO(const EVP_MD*, EVP_sha1, (void), ())
VORN_CRYPTO(const EVP_MD*, EVP_sha256, (void), ())
VORN_CRYPTO(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
VORN_CRYPTO(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))
VORN_CRYPTO(int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* engine),
            (ctx, type, engine))
VORN_CRYPTO(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* data, size_t size),
            (ctx, data, size))
VORN_CRYPTO(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* size),
            (ctx, md, size))
