#include "mail/openssl_api.h"

namespace mail::ossl {

rt::ExternalFunction<int (*)(unsigned long long, const void*)> OPENSSL_init_ssl{kSslLibrary, "OPENSSL_init_ssl"};
rt::ExternalFunction<const SslMethod* (*)()> TLS_client_method{kSslLibrary, "TLS_client_method"};
rt::ExternalFunction<SslContext* (*)(const SslMethod*)> SSL_CTX_new{kSslLibrary, "SSL_CTX_new"};
rt::ExternalFunction<void (*)(SslContext*)> SSL_CTX_free{kSslLibrary, "SSL_CTX_free"};
rt::ExternalFunction<long (*)(SslContext*, int, long, void*)> SSL_CTX_ctrl{kSslLibrary, "SSL_CTX_ctrl"};
rt::ExternalFunction<void (*)(SslContext*, int, void*)> SSL_CTX_set_verify{kSslLibrary, "SSL_CTX_set_verify"};
rt::ExternalFunction<int (*)(SslContext*, const char*, int)> SSL_CTX_use_certificate_file{kSslLibrary, "SSL_CTX_use_certificate_file"};
rt::ExternalFunction<int (*)(SslContext*, const char*, int)> SSL_CTX_use_PrivateKey_file{kSslLibrary, "SSL_CTX_use_PrivateKey_file"};
rt::ExternalFunction<int (*)(const SslContext*)> SSL_CTX_check_private_key{kSslLibrary, "SSL_CTX_check_private_key"};
rt::ExternalFunction<Ssl* (*)(SslContext*)> SSL_new{kSslLibrary, "SSL_new"};
rt::ExternalFunction<void (*)(Ssl*)> SSL_free{kSslLibrary, "SSL_free"};
rt::ExternalFunction<void (*)(Ssl*, Bio*, Bio*)> SSL_set_bio{kSslLibrary, "SSL_set_bio"};
rt::ExternalFunction<long (*)(Ssl*, int, long, void*)> SSL_ctrl{kSslLibrary, "SSL_ctrl"};
rt::ExternalFunction<int (*)(Ssl*)> SSL_connect{kSslLibrary, "SSL_connect"};
rt::ExternalFunction<int (*)(Ssl*, void*, int)> SSL_read{kSslLibrary, "SSL_read"};
rt::ExternalFunction<int (*)(Ssl*, const void*, int)> SSL_write{kSslLibrary, "SSL_write"};
rt::ExternalFunction<int (*)(const Ssl*, int)> SSL_get_error{kSslLibrary, "SSL_get_error"};
rt::ExternalFunction<int (*)(Ssl*)> SSL_shutdown{kSslLibrary, "SSL_shutdown"};
rt::ExternalFunction<X509* (*)(const Ssl*)> SSL_get1_peer_certificate{kSslLibrary, "SSL_get1_peer_certificate"};
rt::ExternalFunction<Stack* (*)(const Ssl*)> SSL_get_peer_cert_chain{kSslLibrary, "SSL_get_peer_cert_chain"};
rt::ExternalFunction<const char* (*)(const Ssl*)> SSL_get_version{kSslLibrary, "SSL_get_version"};
rt::ExternalFunction<int (*)(unsigned long long, const void*)> OPENSSL_init_crypto{kCryptoLibrary, "OPENSSL_init_crypto"};
rt::ExternalFunction<int (*)(const Stack*)> OPENSSL_sk_num{kCryptoLibrary, "OPENSSL_sk_num"};
rt::ExternalFunction<void* (*)(const Stack*, int)> OPENSSL_sk_value{kCryptoLibrary, "OPENSSL_sk_value"};
rt::ExternalFunction<int (*)(const X509*, unsigned char**)> i2d_X509{kCryptoLibrary, "i2d_X509"};
rt::ExternalFunction<X509Name* (*)(const X509*)> X509_get_subject_name{kCryptoLibrary, "X509_get_subject_name"};
rt::ExternalFunction<X509Name* (*)(const X509*)> X509_get_issuer_name{kCryptoLibrary, "X509_get_issuer_name"};
rt::ExternalFunction<char* (*)(const X509Name*, char*, int)> X509_NAME_oneline{kCryptoLibrary, "X509_NAME_oneline"};
rt::ExternalFunction<X509Store* (*)()> X509_STORE_new{kCryptoLibrary, "X509_STORE_new"};
rt::ExternalFunction<void (*)(X509Store*)> X509_STORE_free{kCryptoLibrary, "X509_STORE_free"};
rt::ExternalFunction<int (*)(X509Store*, const char*)> X509_STORE_load_file{kCryptoLibrary, "X509_STORE_load_file"};
rt::ExternalFunction<X509StoreContext* (*)()> X509_STORE_CTX_new{kCryptoLibrary, "X509_STORE_CTX_new"};
rt::ExternalFunction<void (*)(X509StoreContext*)> X509_STORE_CTX_free{kCryptoLibrary, "X509_STORE_CTX_free"};
rt::ExternalFunction<int (*)(X509StoreContext*, X509Store*, X509*, Stack*)> X509_STORE_CTX_init{kCryptoLibrary, "X509_STORE_CTX_init"};
rt::ExternalFunction<X509VerifyParam* (*)(const X509StoreContext*)> X509_STORE_CTX_get0_param{kCryptoLibrary, "X509_STORE_CTX_get0_param"};
rt::ExternalFunction<int (*)(X509StoreContext*, int)> X509_STORE_CTX_set_purpose{kCryptoLibrary, "X509_STORE_CTX_set_purpose"};
rt::ExternalFunction<int (*)(X509StoreContext*)> X509_STORE_CTX_get_error{kCryptoLibrary, "X509_STORE_CTX_get_error"};
rt::ExternalFunction<int (*)(X509VerifyParam*, const char*, std::size_t)> X509_VERIFY_PARAM_set1_host{kCryptoLibrary, "X509_VERIFY_PARAM_set1_host"};
rt::ExternalFunction<int (*)(X509VerifyParam*, const char*)> X509_VERIFY_PARAM_set1_ip_asc{kCryptoLibrary, "X509_VERIFY_PARAM_set1_ip_asc"};
rt::ExternalFunction<int (*)(X509StoreContext*)> X509_verify_cert{kCryptoLibrary, "X509_verify_cert"};
rt::ExternalFunction<Stack* (*)(const X509StoreContext*)> X509_STORE_CTX_get0_chain{kCryptoLibrary, "X509_STORE_CTX_get0_chain"};
rt::ExternalFunction<X509Lookup* (*)(X509Store*, const X509LookupMethod*)> X509_STORE_add_lookup{kCryptoLibrary, "X509_STORE_add_lookup"};
rt::ExternalFunction<const X509LookupMethod* (*)()> X509_LOOKUP_hash_dir{kCryptoLibrary, "X509_LOOKUP_hash_dir"};
rt::ExternalFunction<int (*)(X509Lookup*, int, const char*, long, char**)> X509_LOOKUP_ctrl{kCryptoLibrary, "X509_LOOKUP_ctrl"};
rt::ExternalFunction<const BioMethod* (*)()> BIO_s_mem{kCryptoLibrary, "BIO_s_mem"};
rt::ExternalFunction<Bio* (*)(const BioMethod*)> BIO_new{kCryptoLibrary, "BIO_new"};
rt::ExternalFunction<int (*)(Bio*)> BIO_free{kCryptoLibrary, "BIO_free"};
rt::ExternalFunction<int (*)(Bio*, void*, int)> BIO_read{kCryptoLibrary, "BIO_read"};
rt::ExternalFunction<int (*)(Bio*, const void*, int)> BIO_write{kCryptoLibrary, "BIO_write"};
rt::ExternalFunction<long (*)(Bio*, int, long, void*)> BIO_ctrl{kCryptoLibrary, "BIO_ctrl"};
rt::ExternalFunction<X509* (*)(X509**, const unsigned char**, long)> d2i_X509{kCryptoLibrary, "d2i_X509"};
rt::ExternalFunction<void (*)(X509*)> X509_free{kCryptoLibrary, "X509_free"};
rt::ExternalFunction<int (*)(X509Store*, X509*)> X509_STORE_add_cert{kCryptoLibrary, "X509_STORE_add_cert"};
rt::ExternalFunction<void (*)()> ERR_clear_error{kCryptoLibrary, "ERR_clear_error"};
rt::ExternalFunction<unsigned long (*)()> ERR_get_error{kCryptoLibrary, "ERR_get_error"};
rt::ExternalFunction<void (*)(unsigned long, char*, std::size_t)> ERR_error_string_n{kCryptoLibrary, "ERR_error_string_n"};
rt::ExternalFunction<const char* (*)(long)> X509_verify_cert_error_string{kCryptoLibrary, "X509_verify_cert_error_string"};

void initialise() {
  // libssl first: a program without the libraries names libssl-3.dll. Both
  // calls carry the flag, so whichever runs first marks the configuration as
  // done without reading it.
  OPENSSL_init_ssl(kInitNoLoadConfig | kInitLoadSslStrings, nullptr);
  OPENSSL_init_crypto(kInitNoLoadConfig | kInitLoadCryptoStrings, nullptr);
}

}  // namespace mail::ossl
