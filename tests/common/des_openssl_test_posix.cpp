// Our DES against OpenSSL's (legacy provider) on random keys and blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "runtime/external_function.h"
#include "common/des_cipher.h"

namespace {

using Fetch = void* (*)(void*, const char*, const char*);
const rt::ExternalFunction<void* (*)(void*, const char*)> providerLoad{"libcrypto.so.3", "OSSL_PROVIDER_load"};
const rt::ExternalFunction<int (*)(void*)> providerUnload{"libcrypto.so.3", "OSSL_PROVIDER_unload"};
const rt::ExternalFunction<Fetch> cipherFetch{"libcrypto.so.3", "EVP_CIPHER_fetch"};
const rt::ExternalFunction<void (*)(void*)> cipherFree{"libcrypto.so.3", "EVP_CIPHER_free"};
const rt::ExternalFunction<void* (*)()> contextNew{"libcrypto.so.3", "EVP_CIPHER_CTX_new"};
const rt::ExternalFunction<void (*)(void*)> contextFree{"libcrypto.so.3", "EVP_CIPHER_CTX_free"};
const rt::ExternalFunction<int (*)(void*, const void*, void*, const unsigned char*, const unsigned char*, int)>
    cipherInit{"libcrypto.so.3", "EVP_CipherInit_ex"};
const rt::ExternalFunction<int (*)(void*, int)> setPadding{"libcrypto.so.3", "EVP_CIPHER_CTX_set_padding"};
const rt::ExternalFunction<int (*)(void*, unsigned char*, int*, const unsigned char*, int)> cipherUpdate{
    "libcrypto.so.3", "EVP_CipherUpdate"};

class OpenSslDes {
 public:
  OpenSslDes() {
    legacy_ = providerLoad(nullptr, "legacy");
    default_ = providerLoad(nullptr, "default");
    cipher_ = cipherFetch(nullptr, "DES-ECB", nullptr);
    context_ = contextNew();
  }
  ~OpenSslDes() {
    if (context_) contextFree(context_);
    if (cipher_) cipherFree(cipher_);
    if (default_) providerUnload(default_);
    if (legacy_) providerUnload(legacy_);
  }
  bool ready() const { return legacy_ && cipher_ && context_; }

  // encrypt = 1, decrypt = 0; false when OpenSSL refused.
  bool run(const common::DesKey& key, const std::uint8_t in[8], std::uint8_t out[8], int encrypt) {
    int n = 0;
    return cipherInit(context_, cipher_, nullptr, key.data(), nullptr, encrypt) == 1 &&
           setPadding(context_, 0) == 1 && cipherUpdate(context_, out, &n, in, 8) == 1 && n == 8;
  }

 private:
  void* legacy_ = nullptr;
  void* default_ = nullptr;
  void* cipher_ = nullptr;
  void* context_ = nullptr;
};

}  // namespace

TEST(DesCipher, AgreesWithOpenSslOnRandomKeysAndBlocks) {
  OpenSslDes openssl;
  ASSERT_TRUE(openssl.ready()) << "OpenSSL's legacy provider or DES-ECB is not available";
  std::mt19937_64 random(20190501);
  for (int trial = 0; trial < 2000; ++trial) {
    common::DesKey key;
    std::uint8_t plain[8], theirs[8], ours[8], back[8];
    for (auto& b : key) b = static_cast<std::uint8_t>(random());
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    SCOPED_TRACE(trial);
    ASSERT_TRUE(openssl.run(key, plain, theirs, 1));
    std::copy(plain, plain + 8, ours);
    common::DesCipher des(key);
    des.encryptBytes(ours);
    ASSERT_TRUE(std::equal(ours, ours + 8, theirs));
    ASSERT_TRUE(openssl.run(key, theirs, back, 0));
    des.decryptBytes(ours);
    ASSERT_TRUE(std::equal(ours, ours + 8, back));
    ASSERT_TRUE(std::equal(back, back + 8, plain));
  }
}
