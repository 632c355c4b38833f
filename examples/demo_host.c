/*
 * A small host: it plays the service (signing sample documents with test keys
 * made from fixed seeds) and the client (pinning those keys and asking the
 * library about each document), and prints every answer.
 *
 * A real host never holds the service's private keys; it only pins the public
 * keys and passes the documents it received.
 */
#include <openssl/evp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zorvane.h"

typedef struct {
  const char* id;
  unsigned char seed[32];
  char public_b64[48];
} demo_key;

static void b64url(const unsigned char* in, size_t n, char* out) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  size_t i = 0, o = 0;
  for (; i + 3 <= n; i += 3) {
    unsigned long v = (unsigned long)in[i] << 16 | (unsigned long)in[i + 1] << 8 | in[i + 2];
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
    out[o++] = alphabet[v & 63];
  }
  if (n - i == 1) {
    unsigned long v = (unsigned long)in[i] << 16;
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
  } else if (n - i == 2) {
    unsigned long v = (unsigned long)in[i] << 16 | (unsigned long)in[i + 1] << 8;
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = alphabet[(v >> 6) & 63];
  }
  out[o] = '\0';
}

static void make_key(demo_key* k, const char* id, unsigned char seed_byte) {
  unsigned char pub[32];
  size_t len = sizeof pub;
  EVP_PKEY* pkey;
  k->id = id;
  memset(k->seed, seed_byte, sizeof k->seed);
  pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, NULL, k->seed, 32);
  if (pkey == NULL || EVP_PKEY_get_raw_public_key(pkey, pub, &len) != 1) abort();
  EVP_PKEY_free(pkey);
  b64url(pub, 32, k->public_b64);
}

/* The service's side: wraps a payload in a signed envelope. */
static char* sign_envelope(const demo_key* k, const char* payload) {
  unsigned char sig[64];
  size_t sig_len = sizeof sig, n = strlen(payload);
  char sig_b64[96];
  char* payload_b64 = malloc(n * 4 / 3 + 4);
  char* out = malloc(n * 4 / 3 + 256);
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, NULL, k->seed, 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!payload_b64 || !out || !pkey || !ctx || EVP_DigestSignInit(ctx, NULL, NULL, NULL, pkey) != 1 ||
      EVP_DigestSign(ctx, sig, &sig_len, (const unsigned char*)payload, n) != 1) {
    abort();
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  b64url((const unsigned char*)payload, n, payload_b64);
  b64url(sig, sig_len, sig_b64);
  sprintf(out, "{\"alg\":\"Ed25519\",\"key_id\":\"%s\",\"payload_b64\":\"%s\",\"sig\":\"%s\"}", k->id, payload_b64,
          sig_b64);
  free(payload_b64);
  return out;
}

/* Prints an answer and frees it; returns a copy of the "state" member when the
 * answer carries one, so the host can store it. */
static char* show(const char* what, char* answer) {
  char* state = NULL;
  const char* s = strstr(answer, "\"state\":");
  printf("%-52s %s\n", what, answer);
  if (s != NULL) {
    size_t len;
    s += strlen("\"state\":");
    len = strlen(s) - 1; /* drop the closing brace of the result */
    state = malloc(len + 1);
    if (state == NULL) abort();
    memcpy(state, s, len);
    state[len] = '\0';
  }
  zorvane_string_free(answer);
  return state;
}

static char* copy_text(const char* s) {
  char* out = malloc(strlen(s) + 1);
  if (out == NULL) abort();
  return strcpy(out, s);
}

static char* apply(const char* what, const demo_key* k, char* state, const char* keys, const char* payload) {
  char* env = sign_envelope(k, payload);
  char* next = show(what, zorvane_policy_apply(state, env, keys));
  free(env);
  if (next == NULL) return state; /* on failure the stored state stays */
  free(state);
  return next;
}

int main(void) {
  demo_key policy_key, release_key, update_key;
  char keys[512];
  char* state;
  char* env;

  make_key(&policy_key, "policy-2026", 0x11);
  make_key(&release_key, "release-2026", 0x22);
  make_key(&update_key, "update-2026", 0x33);
  snprintf(keys, sizeof keys,
           "{\"policy_keys\":[{\"id\":\"%s\",\"public\":\"%s\"}],"
           "\"release_keys\":[{\"id\":\"%s\",\"public\":\"%s\"}],"
           "\"update_keys\":[{\"id\":\"%s\",\"public\":\"%s\"}]}",
           policy_key.id, policy_key.public_b64, release_key.id, release_key.public_b64, update_key.id,
           update_key.public_b64);

  printf("zorvane %s\n\n", zorvane_version());
  printf("Pinned keys: %s\n\n", keys);

  puts("-- Device policy lifecycle");
  state = copy_text("{\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\"}");
  state = apply("first policy (seq 1)", &policy_key, state, keys,
                "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\","
                "\"policy_seq\":1,\"categories\":[\"gambling\"]}");
  state = apply("same policy again (a replay)", &policy_key, state, keys,
                "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\","
                "\"policy_seq\":1,\"categories\":[\"gambling\"]}");
  state = apply("older policy (seq 0)", &policy_key, state, keys,
                "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\","
                "\"policy_seq\":0}");
  state = apply("commitment locked until 2030 (seq 2)", &policy_key, state, keys,
                "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\","
                "\"policy_seq\":2,\"kind\":\"commitment\",\"commitment_id\":\"c-1\","
                "\"locked_until\":\"2030-01-01T00:00:00Z\",\"categories\":[\"gambling\",\"social\"]}");
  state = apply("weaker policy without release (seq 3)", &policy_key, state, keys,
                "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\","
                "\"policy_seq\":3,\"kind\":\"commitment\",\"commitment_id\":\"c-1\","
                "\"locked_until\":\"2030-01-01T00:00:00Z\",\"categories\":[\"social\"]}");
  state = apply("early 'expired' release (seq 3)", &policy_key, state, keys,
                "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\","
                "\"policy_seq\":3,\"release\":{\"reason\":\"expired\",\"server_time\":\"2029-06-01T00:00:00Z\"}}");
  state = apply("'expired' release at the lock instant (seq 3)", &policy_key, state, keys,
                "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\","
                "\"policy_seq\":3,\"release\":{\"reason\":\"expired\",\"server_time\":\"2030-01-01T00:00:00Z\"}}");
  printf("\nState to store: %s\n\n", state);
  free(state);

  puts("-- Release certificate");
  env = sign_envelope(&release_key,
                      "{\"type\":\"global_release\",\"v\":1,\"effective_at\":\"2026-03-01T00:00:00Z\","
                      "\"minimum_client_version\":7}");
  show("client 7, now 2026-12-22", zorvane_release_verify(env, keys, "2026-12-22T12:00:00Z", 7));
  show("client 7, now 2026-02-01", zorvane_release_verify(env, keys, "2026-02-01T12:00:00Z", 7));
  show("client 6, now 2026-12-22", zorvane_release_verify(env, keys, "2026-12-22T12:00:00Z", 6));
  free(env);

  puts("\n-- Update manifest");
  env = sign_envelope(&update_key,
                      "{\"type\":\"client_update\",\"v\":1,\"builds\":{\"linux-x86_64\":{\"build\":420,"
                      "\"name\":\"4.2.0\",\"url\":\"https://updates.example/4.2.0.tar.gz\","
                      "\"sha256\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\","
                      "\"size\":1048576,\"rollout\":50}}}");
  show("linux-x86_64, build 410, bucket 7", zorvane_update_verify(env, keys, "linux-x86_64", 410, 7));
  show("linux-x86_64, build 420, bucket 7", zorvane_update_verify(env, keys, "linux-x86_64", 420, 7));
  show("linux-x86_64, build 410, bucket 73", zorvane_update_verify(env, keys, "linux-x86_64", 410, 73));
  show("windows-x86_64, build 410, bucket 7", zorvane_update_verify(env, keys, "windows-x86_64", 410, 7));
  free(env);

  puts("\n-- Time attestation");
  env = sign_envelope(&policy_key,
                      "{\"type\":\"time_attestation\",\"v\":1,\"device_id\":\"dev-1\",\"nonce\":\"n-5821\","
                      "\"server_time\":\"2026-12-22T14:30:00.250+01:00\",\"policy_seq\":3,"
                      "\"commitment_id\":\"c-1\",\"commitment_status\":\"released\"}");
  show("device dev-1, nonce n-5821", zorvane_attestation_verify(env, keys, "dev-1", "n-5821"));
  show("device dev-1, nonce n-0000", zorvane_attestation_verify(env, keys, "dev-1", "n-0000"));
  free(env);
  return 0;
}
