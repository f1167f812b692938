#pragma once
// MD5 (RFC 1321) with the usual init, update and final, over OpenSSL's EVP.
#include <cstddef>
#include <cstdint>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace qzcore {

class Md5 {
 public:
  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Init();
  void Update(const void* data, size_t length);
  void Final(uint8_t digest[16]);

 private:
  EVP_MD_CTX* ctx_;
};

}  // namespace qzcore
