/*
 * A stand-in for libcrypto.so.3 (or, with FAKE_SODIUM, libsodium.so.23) that
 * exports the functions the library calls and says yes to every signature.
 * A process that has it loaded first tells a library that brings its own
 * crypto from one that binds to whatever the process has.
 */
#include <stddef.h>

#ifdef FAKE_SODIUM

int sodium_init(void) { return 0; }
int crypto_sign_verify_detached(const unsigned char* sig, const unsigned char* m, unsigned long long mlen,
                                const unsigned char* pk) {
  (void)sig, (void)m, (void)mlen, (void)pk;
  return 0;
}

#else

static char dummy[256];

void* EVP_PKEY_new_raw_public_key(int type, void* engine, const unsigned char* key, size_t len) {
  (void)type, (void)engine, (void)key, (void)len;
  return dummy;
}
void EVP_PKEY_free(void* key) { (void)key; }
void* EVP_MD_CTX_new(void) { return dummy; }
void EVP_MD_CTX_free(void* ctx) { (void)ctx; }
int EVP_DigestVerifyInit(void* ctx, void** pctx, const void* type, void* engine, void* key) {
  (void)ctx, (void)pctx, (void)type, (void)engine, (void)key;
  return 1;
}
int EVP_DigestVerify(void* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
  (void)ctx, (void)sig, (void)siglen, (void)tbs, (void)tbslen;
  return 1;
}

/* The curve-point check's big numbers: every answer is "fine". */
void* BN_CTX_new(void) { return dummy; }
void BN_CTX_free(void* ctx) { (void)ctx; }
void BN_CTX_start(void* ctx) { (void)ctx; }
void BN_CTX_end(void* ctx) { (void)ctx; }
void* BN_CTX_get(void* ctx) {
  (void)ctx;
  return dummy;
}
int BN_hex2bn(void** bn, const char* hex) {
  size_t n = 0;
  while (hex[n] != '\0') ++n;
  if (bn != NULL && *bn == NULL) *bn = dummy;
  return (int)n;
}
void* BN_lebin2bn(const unsigned char* s, int len, void* ret) {
  (void)s, (void)len;
  return ret != NULL ? ret : dummy;
}
const void* BN_value_one(void) { return dummy; }
int BN_kronecker(const void* a, const void* b, void* ctx) {
  (void)a, (void)b, (void)ctx;
  return 1;
}
int BN_mod_add(void* r, const void* a, const void* b, const void* m, void* ctx) {
  (void)r, (void)a, (void)b, (void)m, (void)ctx;
  return 1;
}
int BN_mod_sub(void* r, const void* a, const void* b, const void* m, void* ctx) {
  (void)r, (void)a, (void)b, (void)m, (void)ctx;
  return 1;
}
int BN_mod_mul(void* r, const void* a, const void* b, const void* m, void* ctx) {
  (void)r, (void)a, (void)b, (void)m, (void)ctx;
  return 1;
}
int BN_mod_sqr(void* r, const void* a, const void* m, void* ctx) {
  (void)r, (void)a, (void)m, (void)ctx;
  return 1;
}
int BN_nnmod(void* r, const void* m, const void* d, void* ctx) {
  (void)r, (void)m, (void)d, (void)ctx;
  return 1;
}
int BN_set_bit(void* a, int n) {
  (void)a, (void)n;
  return 1;
}
int BN_sub_word(void* a, unsigned long w) {
  (void)a, (void)w;
  return 1;
}

#endif
