// The few OpenSSL 3 entry points the mail channel uses, bound by library and
// function name at their first call (libssl-3.dll and libcrypto-3.dll beside
// the program on Windows, the system's libssl.so.3 and libcrypto.so.3
// elsewhere). A missing library or function ends the program with the
// runtime's message naming both. The object types stay opaque.
#pragma once
#include <cstddef>

#include "runtime/external_function.h"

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

// Initialises both libraries without reading any configuration file (no
// openssl.cnf, whatever OPENSSL_CONF or the build's folder say). Must come
// before any other OpenSSL call; later calls do nothing more.
void initialise();

// libssl
extern rt::ExternalFunction<int (*)(unsigned long long, const void*)> OPENSSL_init_ssl;
extern rt::ExternalFunction<const SslMethod* (*)()> TLS_client_method;
extern rt::ExternalFunction<SslContext* (*)(const SslMethod*)> SSL_CTX_new;
extern rt::ExternalFunction<void (*)(SslContext*)> SSL_CTX_free;
extern rt::ExternalFunction<long (*)(SslContext*, int, long, void*)> SSL_CTX_ctrl;
extern rt::ExternalFunction<void (*)(SslContext*, int, void*)> SSL_CTX_set_verify;
extern rt::ExternalFunction<int (*)(SslContext*, const char*, int)> SSL_CTX_use_certificate_file;
extern rt::ExternalFunction<int (*)(SslContext*, const char*, int)> SSL_CTX_use_PrivateKey_file;
extern rt::ExternalFunction<int (*)(const SslContext*)> SSL_CTX_check_private_key;
extern rt::ExternalFunction<Ssl* (*)(SslContext*)> SSL_new;
extern rt::ExternalFunction<void (*)(Ssl*)> SSL_free;
extern rt::ExternalFunction<void (*)(Ssl*, Bio*, Bio*)> SSL_set_bio;
extern rt::ExternalFunction<long (*)(Ssl*, int, long, void*)> SSL_ctrl;
extern rt::ExternalFunction<int (*)(Ssl*)> SSL_connect;
extern rt::ExternalFunction<int (*)(Ssl*, void*, int)> SSL_read;
extern rt::ExternalFunction<int (*)(Ssl*, const void*, int)> SSL_write;
extern rt::ExternalFunction<int (*)(const Ssl*, int)> SSL_get_error;
extern rt::ExternalFunction<int (*)(Ssl*)> SSL_shutdown;
extern rt::ExternalFunction<X509* (*)(const Ssl*)> SSL_get1_peer_certificate;
extern rt::ExternalFunction<Stack* (*)(const Ssl*)> SSL_get_peer_cert_chain;
extern rt::ExternalFunction<const char* (*)(const Ssl*)> SSL_get_version;

// libcrypto
extern rt::ExternalFunction<int (*)(unsigned long long, const void*)> OPENSSL_init_crypto;
extern rt::ExternalFunction<int (*)(const Stack*)> OPENSSL_sk_num;
extern rt::ExternalFunction<void* (*)(const Stack*, int)> OPENSSL_sk_value;
extern rt::ExternalFunction<int (*)(const X509*, unsigned char**)> i2d_X509;
extern rt::ExternalFunction<X509Name* (*)(const X509*)> X509_get_subject_name;
extern rt::ExternalFunction<X509Name* (*)(const X509*)> X509_get_issuer_name;
extern rt::ExternalFunction<char* (*)(const X509Name*, char*, int)> X509_NAME_oneline;
extern rt::ExternalFunction<X509Store* (*)()> X509_STORE_new;
extern rt::ExternalFunction<void (*)(X509Store*)> X509_STORE_free;
extern rt::ExternalFunction<int (*)(X509Store*, const char*)> X509_STORE_load_file;
extern rt::ExternalFunction<X509StoreContext* (*)()> X509_STORE_CTX_new;
extern rt::ExternalFunction<void (*)(X509StoreContext*)> X509_STORE_CTX_free;
extern rt::ExternalFunction<int (*)(X509StoreContext*, X509Store*, X509*, Stack*)> X509_STORE_CTX_init;
extern rt::ExternalFunction<X509VerifyParam* (*)(const X509StoreContext*)> X509_STORE_CTX_get0_param;
extern rt::ExternalFunction<int (*)(X509StoreContext*, int)> X509_STORE_CTX_set_purpose;
extern rt::ExternalFunction<int (*)(X509StoreContext*)> X509_STORE_CTX_get_error;
extern rt::ExternalFunction<int (*)(X509VerifyParam*, const char*, std::size_t)> X509_VERIFY_PARAM_set1_host;
extern rt::ExternalFunction<int (*)(X509VerifyParam*, const char*)> X509_VERIFY_PARAM_set1_ip_asc;
extern rt::ExternalFunction<int (*)(X509StoreContext*)> X509_verify_cert;
extern rt::ExternalFunction<Stack* (*)(const X509StoreContext*)> X509_STORE_CTX_get0_chain;
extern rt::ExternalFunction<X509Lookup* (*)(X509Store*, const X509LookupMethod*)> X509_STORE_add_lookup;
extern rt::ExternalFunction<const X509LookupMethod* (*)()> X509_LOOKUP_hash_dir;
extern rt::ExternalFunction<int (*)(X509Lookup*, int, const char*, long, char**)> X509_LOOKUP_ctrl;
extern rt::ExternalFunction<const BioMethod* (*)()> BIO_s_mem;
extern rt::ExternalFunction<Bio* (*)(const BioMethod*)> BIO_new;
extern rt::ExternalFunction<int (*)(Bio*)> BIO_free;
extern rt::ExternalFunction<int (*)(Bio*, void*, int)> BIO_read;
extern rt::ExternalFunction<int (*)(Bio*, const void*, int)> BIO_write;
extern rt::ExternalFunction<long (*)(Bio*, int, long, void*)> BIO_ctrl;
extern rt::ExternalFunction<X509* (*)(X509**, const unsigned char**, long)> d2i_X509;
extern rt::ExternalFunction<void (*)(X509*)> X509_free;
extern rt::ExternalFunction<int (*)(X509Store*, X509*)> X509_STORE_add_cert;
extern rt::ExternalFunction<void (*)()> ERR_clear_error;
extern rt::ExternalFunction<unsigned long (*)()> ERR_get_error;
extern rt::ExternalFunction<void (*)(unsigned long, char*, std::size_t)> ERR_error_string_n;
extern rt::ExternalFunction<const char* (*)(long)> X509_verify_cert_error_string;

}  // namespace mail::ossl
