// The few OpenSSL 3 entry points the program uses, bound by library and
// function name at their first call (libssl-3.dll and libcrypto-3.dll beside
// the program on Windows, the system's libssl.so.3 and libcrypto.so.3
// elsewhere). A missing library or function ends the program with the
// runtime's message naming both, so callers ask unavailableLibraries first.
// The object types stay opaque. Each entry point is also listed in
// allEntryPoints (openssl_api.cpp), which unavailableLibraries checks.
#pragma once
#include <cstddef>

#include "runtime/external_function.h"
#include "runtime/text.h"

namespace mail::ossl {

struct Ssl;
struct SslContext;
struct SslMethod;
struct Bio;
struct BioMethod;
struct X509;
struct X509Store;
struct X509StoreContext;
struct X509VerifyParam;
struct X509Name;
struct X509Lookup;
struct X509LookupMethod;
struct Stack;  // STACK_OF(X509)
struct EvpMd;  // EVP_MD

#ifdef _WIN32
inline constexpr const char* kSslLibrary = "libssl-3.dll";
inline constexpr const char* kCryptoLibrary = "libcrypto-3.dll";
#else
inline constexpr const char* kSslLibrary = "libssl.so.3";
inline constexpr const char* kCryptoLibrary = "libcrypto.so.3";
#endif

enum : int {
  kFiletypePem = 1,
  kFiletypeDefault = 3,
  kLookupAddDir = 2,
  kVerifyNone = 0,
  kVerifyPeer = 1,
  kErrorNone = 0,
  kErrorSsl = 1,
  kErrorWantRead = 2,
  kErrorWantWrite = 3,
  kErrorSyscall = 5,
  kErrorZeroReturn = 6,
  kCtrlSetTlsextHostname = 55,
  kTlsextNametypeHostName = 0,
  kCtrlSetMinProtoVersion = 123,
  kTls12Version = 0x0303,
  kBioCtrlPending = 10,
  kBioSetBufMemEofReturn = 130,
  kVerifyOk = 0,
  kVerifyUnableToGetIssuerCert = 2,
  kVerifyCertNotYetValid = 9,
  kVerifyCertHasExpired = 10,
  kVerifyDepthZeroSelfSigned = 18,
  kVerifySelfSignedInChain = 19,
  kVerifyUnableToGetIssuerLocally = 20,
  kVerifyUnableToVerifyLeafSignature = 21,
  kVerifyHostnameMismatch = 62,
  kVerifyIpAddressMismatch = 64,
  kPurposeSslServer = 2,
};

// OPENSSL_init_ssl and OPENSSL_init_crypto flags.
inline constexpr unsigned long long kInitNoLoadConfig = 0x00000080ULL;
inline constexpr unsigned long long kInitLoadCryptoStrings = 0x00000002ULL;
inline constexpr unsigned long long kInitLoadSslStrings = 0x00200000ULL;

// Whether both libraries load and offer every entry point below, found out
// without the fatal error that a missing one raises at its first call: ""
// when they do; otherwise, a line each, which library is missing (on Windows:
// not in the program's folder, say after an antivirus quarantine or an
// incomplete copy) or unusable (damaged, or another build), in the operator's
// words. Asked before anything touches OpenSSL: a MailSession, a TLS
// channel, libcurl (which would otherwise take whatever OpenSSL the system's
// search finds), a signature. Once they were found usable the answer is
// kept (they stay loaded); a failure is looked at again at the next call.
rt::Text unavailableLibraries();

// Initialises both libraries without reading any configuration file (no
// openssl.cnf, whatever OPENSSL_CONF or the build's folder say). Must come
// before any other OpenSSL call; later calls do nothing more.
void initialise();

// Every OpenSSL function the program calls, once: F(library, name, pointer
// type), library Ssl or Crypto. The declarations below, their definitions
// and the probe of unavailableLibraries all come from this list.
#define QP_OPENSSL_FUNCTIONS(F) \
  F(Ssl, OPENSSL_init_ssl, int (*)(unsigned long long, const void*)) \
  F(Ssl, TLS_client_method, const SslMethod* (*)()) \
  F(Ssl, SSL_CTX_new, SslContext* (*)(const SslMethod*)) \
  F(Ssl, SSL_CTX_free, void (*)(SslContext*)) \
  F(Ssl, SSL_CTX_ctrl, long (*)(SslContext*, int, long, void*)) \
  F(Ssl, SSL_CTX_set_verify, void (*)(SslContext*, int, void*)) \
  F(Ssl, SSL_CTX_use_certificate_file, int (*)(SslContext*, const char*, int)) \
  F(Ssl, SSL_CTX_use_PrivateKey_file, int (*)(SslContext*, const char*, int)) \
  F(Ssl, SSL_CTX_check_private_key, int (*)(const SslContext*)) \
  F(Ssl, SSL_new, Ssl* (*)(SslContext*)) \
  F(Ssl, SSL_free, void (*)(Ssl*)) \
  F(Ssl, SSL_set_bio, void (*)(Ssl*, Bio*, Bio*)) \
  F(Ssl, SSL_ctrl, long (*)(Ssl*, int, long, void*)) \
  F(Ssl, SSL_connect, int (*)(Ssl*)) \
  F(Ssl, SSL_read, int (*)(Ssl*, void*, int)) \
  F(Ssl, SSL_write, int (*)(Ssl*, const void*, int)) \
  F(Ssl, SSL_get_error, int (*)(const Ssl*, int)) \
  F(Ssl, SSL_shutdown, int (*)(Ssl*)) \
  F(Ssl, SSL_get1_peer_certificate, X509* (*)(const Ssl*)) \
  F(Ssl, SSL_get_peer_cert_chain, Stack* (*)(const Ssl*)) \
  F(Ssl, SSL_get_version, const char* (*)(const Ssl*)) \
  F(Crypto, OPENSSL_init_crypto, int (*)(unsigned long long, const void*)) \
  F(Crypto, OPENSSL_sk_num, int (*)(const Stack*)) \
  F(Crypto, OPENSSL_sk_value, void* (*)(const Stack*, int)) \
  F(Crypto, i2d_X509, int (*)(const X509*, unsigned char**)) \
  F(Crypto, X509_get_subject_name, X509Name* (*)(const X509*)) \
  F(Crypto, X509_get_issuer_name, X509Name* (*)(const X509*)) \
  F(Crypto, X509_NAME_oneline, char* (*)(const X509Name*, char*, int)) \
  F(Crypto, X509_STORE_new, X509Store* (*)()) \
  F(Crypto, X509_STORE_free, void (*)(X509Store*)) \
  F(Crypto, X509_STORE_load_file, int (*)(X509Store*, const char*)) \
  F(Crypto, X509_STORE_CTX_new, X509StoreContext* (*)()) \
  F(Crypto, X509_STORE_CTX_free, void (*)(X509StoreContext*)) \
  F(Crypto, X509_STORE_CTX_init, int (*)(X509StoreContext*, X509Store*, X509*, Stack*)) \
  F(Crypto, X509_STORE_CTX_get0_param, X509VerifyParam* (*)(const X509StoreContext*)) \
  F(Crypto, X509_STORE_CTX_set_purpose, int (*)(X509StoreContext*, int)) \
  F(Crypto, X509_STORE_CTX_get_error, int (*)(X509StoreContext*)) \
  F(Crypto, X509_VERIFY_PARAM_set1_host, int (*)(X509VerifyParam*, const char*, std::size_t)) \
  F(Crypto, X509_VERIFY_PARAM_set1_ip_asc, int (*)(X509VerifyParam*, const char*)) \
  F(Crypto, X509_verify_cert, int (*)(X509StoreContext*)) \
  F(Crypto, X509_STORE_CTX_get0_chain, Stack* (*)(const X509StoreContext*)) \
  F(Crypto, X509_STORE_add_lookup, X509Lookup* (*)(X509Store*, const X509LookupMethod*)) \
  F(Crypto, X509_LOOKUP_hash_dir, const X509LookupMethod* (*)()) \
  F(Crypto, X509_LOOKUP_ctrl, int (*)(X509Lookup*, int, const char*, long, char**)) \
  F(Crypto, BIO_s_mem, const BioMethod* (*)()) \
  F(Crypto, BIO_new, Bio* (*)(const BioMethod*)) \
  F(Crypto, BIO_free, int (*)(Bio*)) \
  F(Crypto, BIO_read, int (*)(Bio*, void*, int)) \
  F(Crypto, BIO_write, int (*)(Bio*, const void*, int)) \
  F(Crypto, BIO_ctrl, long (*)(Bio*, int, long, void*)) \
  F(Crypto, d2i_X509, X509* (*)(X509**, const unsigned char**, long)) \
  F(Crypto, X509_free, void (*)(X509*)) \
  F(Crypto, X509_STORE_add_cert, int (*)(X509Store*, X509*)) \
  F(Crypto, ERR_clear_error, void (*)()) \
  F(Crypto, ERR_get_error, unsigned long (*)()) \
  F(Crypto, ERR_error_string_n, void (*)(unsigned long, char*, std::size_t)) \
  F(Crypto, X509_verify_cert_error_string, const char* (*)(long)) \
  F(Ssl, SSL_CTX_set_cert_verify_callback, void (*)(SslContext*, int (*)(X509StoreContext*, void*), void*)) \
  F(Crypto, X509_STORE_CTX_get0_cert, X509* (*)(const X509StoreContext*)) \
  F(Crypto, X509_STORE_CTX_get0_untrusted, Stack* (*)(const X509StoreContext*)) \
  F(Crypto, X509_STORE_CTX_set_error, void (*)(X509StoreContext*, int)) \
  F(Crypto, EVP_sha256, const EvpMd* (*)()) \
  F(Crypto, HMAC, unsigned char* (*)(const EvpMd*, const void*, int, const unsigned char*, std::size_t, \
                                     unsigned char*, unsigned int*))

#define QP_OPENSSL_DECLARE(library, name, ...) extern rt::ExternalFunction<__VA_ARGS__> name;
QP_OPENSSL_FUNCTIONS(QP_OPENSSL_DECLARE)
#undef QP_OPENSSL_DECLARE

}  // namespace mail::ossl
