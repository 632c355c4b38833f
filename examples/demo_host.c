/*
 * A small host. It plays the service with the `zorvane` command-line tool
 * (making test keys and signing sample documents, as a service would) and the
 * client with the library (pinning the public keys and asking about each
 * document), and prints every answer.
 *
 * A real host never holds the service's private keys: it pins the public
 * keys, receives signed documents, and passes them to the library as below.
 *
 * usage: zorvane_demo PATH_TO_ZORVANE_TOOL
 */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#define popen _popen
#define pclose _pclose
#define unlink _unlink
#define rmdir _rmdir
#else
#include <unistd.h>
#endif

#include "zorvane.h"

static const char* tool;
static char dir[200];

/* A fresh folder for the keys and documents, in the system's temporary folder. */
static int make_work_dir(void) {
#ifdef _WIN32
  const char* temp = getenv("TEMP");
  snprintf(dir, sizeof dir, "%s\\zorvane-demo-XXXXXX", temp != NULL ? temp : ".");
  return _mktemp(dir) != NULL && _mkdir(dir) == 0;
#else
  snprintf(dir, sizeof dir, "/tmp/zorvane-demo-XXXXXX");
  return mkdtemp(dir) != NULL;
#endif
}

/* Runs the tool with the arguments and returns what it printed, without the
 * final line feed. The paths and ids come from this program only. */
static char* run_tool(const char* args) {
  char command[1024];
  char* out = NULL;
  size_t len = 0, cap = 0;
  char chunk[4096];
  size_t n;
  FILE* p;
#ifdef _WIN32
  /* cmd.exe drops the outer quotes of a command that starts with one. */
  snprintf(command, sizeof command, "\"\"%s\" %s\"", tool, args);
#else
  snprintf(command, sizeof command, "'%s' %s", tool, args);
#endif
  p = popen(command, "r");
  if (p == NULL) abort();
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) {
    if (len + n + 1 > cap) {
      cap = (len + n + 1) * 2;
      out = realloc(out, cap);
      if (out == NULL) abort();
    }
    memcpy(out + len, chunk, n);
    len += n;
  }
  if (pclose(p) != 0 || out == NULL) {
    fprintf(stderr, "demo: `zorvane %s` failed\n", args);
    exit(1);
  }
  while (len > 0 && out[len - 1] == '\n') --len;
  out[len] = '\0';
  return out;
}

/* The service's side: a test key pair; returns the public entry for the key set. */
static char* make_key(const char* id) {
  char args[512];
  snprintf(args, sizeof args, "keygen --id %s --private %s/%s.key", id, dir, id);
  return run_tool(args);
}

/* The service's side: wraps a payload in a signed envelope. */
static char* sign_envelope(const char* key_id, const char* payload) {
  char path[256], args[512];
  FILE* f;
  snprintf(path, sizeof path, "%s/payload.json", dir);
  f = fopen(path, "wb");
  if (f == NULL || fputs(payload, f) < 0 || fclose(f) != 0) abort();
  snprintf(args, sizeof args, "sign --private %s/%s.key --payload %s", dir, key_id, path);
  return run_tool(args);
}

/* Prints an answer and frees it; returns a copy of the "state" member when the
 * answer carries one, so the host can store it. */
static char* show(const char* what, char* answer) {
  char* state = NULL;
  const char* s = strstr(answer, "\"state\":");
  /* Long answers (they carry the whole state) are cut for the screen. */
  if (strlen(answer) > 110) {
    printf("%-48s %.100s...\n", what, answer);
  } else {
    printf("%-48s %s\n", what, answer);
  }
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

static char* apply(const char* what, char* state, const char* keys, const char* payload) {
  char* env = sign_envelope("policy-2026", payload);
  char* next = show(what, zorvane_policy_apply(state, env, keys));
  free(env);
  if (next == NULL) return state; /* on failure the stored state stays */
  free(state);
  return next;
}

int main(int argc, char** argv) {
  char keys[1024];
  char *state, *env, *policy_pub, *release_pub, *update_pub;

  if (argc != 2) {
    fprintf(stderr, "usage: %s PATH_TO_ZORVANE_TOOL\n", argv[0]);
    return 2;
  }
  tool = argv[1];
  if (!make_work_dir()) abort();
  policy_pub = make_key("policy-2026");
  release_pub = make_key("release-2026");
  update_pub = make_key("update-2026");
  snprintf(keys, sizeof keys, "{\"policy_keys\":[%s],\"release_keys\":[%s],\"update_keys\":[%s]}", policy_pub,
           release_pub, update_pub);
  free(policy_pub);
  free(release_pub);
  free(update_pub);

  printf("zorvane %s\n\n", zorvane_version());
  printf("Pinned keys: %s\n\n", keys);

  puts("-- Device policy lifecycle");
  /* A host starts a device with its two identifiers and stores every state it gets back. */
  state = copy_text("{\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\"}");
#define POLICY(seq, rest)                                                                                          \
  "{\"type\":\"device_policy\",\"v\":1,\"device_id\":\"dev-1\",\"installation_id\":\"inst-1\",\"policy_seq\":" seq \
      rest "}"
#define COMMITMENT(cats, lock) \
  ",\"kind\":\"commitment\",\"commitment_id\":\"c-1\",\"locked_until\":\"" lock "\",\"categories\":" cats
  state = apply("first policy (seq 1)", state, keys, POLICY("1", ",\"categories\":[\"gambling\"]"));
  state = apply("the same policy again (a replay)", state, keys, POLICY("1", ",\"categories\":[\"gambling\"]"));
  state = apply("another policy with seq 1", state, keys, POLICY("1", ",\"categories\":[]"));
  state = apply("an older policy (seq 0)", state, keys, POLICY("0", ""));
  state = apply("commitment locked until 2030 (seq 2)", state, keys,
                POLICY("2", COMMITMENT("[\"gambling\",\"social\"]", "2030-01-01T00:00:00Z")));
  state = apply("weaker: drops a category (seq 3)", state, keys,
                POLICY("3", COMMITMENT("[\"social\"]", "2030-01-01T00:00:00Z")));
  state = apply("stronger: adds a category (seq 3)", state, keys,
                POLICY("3", COMMITMENT("[\"gambling\",\"social\",\"dating\"]", "2030-01-01T00:00:00Z")));
  state = apply("'expired' release before the lock (seq 4)", state, keys,
                POLICY("4", ",\"release\":{\"reason\":\"expired\",\"server_time\":\"2029-06-01T00:00:00Z\"}"));
  state = apply("'expired' release at the lock instant (seq 4)", state, keys,
                POLICY("4", ",\"release\":{\"reason\":\"expired\",\"server_time\":\"2030-01-01T00:00:00Z\"}"));
  state = apply("a new commitment until 2031 (seq 5)", state, keys,
                POLICY("5", COMMITMENT("[\"gambling\"]", "2031-01-01T00:00:00Z")));
  state = apply("'service_shutdown' release (seq 6)", state, keys,
                POLICY("6", ",\"release\":{\"reason\":\"service_shutdown\"}"));
  printf("\nState to store: %s\n\n", state);
  free(state);

  puts("-- Release certificate");
  env = sign_envelope("release-2026",
                      "{\"type\":\"global_release\",\"v\":1,\"effective_at\":\"2026-03-01T00:00:00Z\","
                      "\"minimum_client_version\":7}");
  show("client 7, now 2026-12-22", zorvane_release_verify(env, keys, "2026-12-22T12:00:00Z", 7));
  show("client 7, now 2026-02-01", zorvane_release_verify(env, keys, "2026-02-01T12:00:00Z", 7));
  show("client 6, now 2026-12-22", zorvane_release_verify(env, keys, "2026-12-22T12:00:00Z", 6));
  free(env);

  puts("\n-- Update manifest");
  env = sign_envelope("update-2026",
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
  env = sign_envelope("policy-2026",
                      "{\"type\":\"time_attestation\",\"v\":1,\"device_id\":\"dev-1\",\"nonce\":\"n-5821\","
                      "\"server_time\":\"2026-12-22T14:30:00.250+01:00\",\"policy_seq\":3,"
                      "\"commitment_id\":\"c-1\",\"commitment_status\":\"released\"}");
  show("device dev-1, nonce n-5821", zorvane_attestation_verify(env, keys, "dev-1", "n-5821"));
  show("device dev-1, nonce n-0000", zorvane_attestation_verify(env, keys, "dev-1", "n-0000"));
  free(env);

  {
    /* Tidy up the service's test keys. */
    const char* names[] = {"policy-2026.key", "release-2026.key", "update-2026.key", "payload.json"};
    char path[256];
    size_t i;
    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
      snprintf(path, sizeof path, "%s/%s", dir, names[i]);
      unlink(path);
    }
    rmdir(dir);
  }
  return 0;
}
