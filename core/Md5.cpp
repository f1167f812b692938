#include "core/Md5.h"

#include <openssl/evp.h>

#include <new>

namespace qzcore {

Md5::Md5() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) throw std::bad_alloc();
  Init();
}

Md5::~Md5() { EVP_MD_CTX_free(ctx_); }

void Md5::Init() { EVP_DigestInit_ex(ctx_, EVP_md5(), nullptr); }

void Md5::Update(const void* data, size_t length) {
  if (length) EVP_DigestUpdate(ctx_, data, length);
}

void Md5::Final(uint8_t digest[16]) {
  unsigned int len = 16;
  EVP_DigestFinal_ex(ctx_, digest, &len);
  Init();  // ready for the next message, as a fresh context would be
}

}  // namespace qzcore
