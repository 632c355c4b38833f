/*
 * JNI glue of the Java binding: texts cross as byte arrays both ways, so
 * neither NUL nor characters beyond the BMP meet JNI's modified UTF-8. The
 * Java side has refused texts holding a NUL already; a null array is passed
 * as a null pointer, which the library answers with that argument's code.
 */
#include <jni.h>
#include <stdlib.h>
#include <string.h>

#include "zorvane.h"

/* A copy of the array's bytes with a terminating NUL; NULL for a null array. */
static char* text_of(JNIEnv* env, jbyteArray array) {
  if (array == NULL) return NULL;
  jsize length = (*env)->GetArrayLength(env, array);
  char* text = malloc((size_t)length + 1);
  /* Like the library itself, exhausted memory ends the process. */
  if (text == NULL) abort();
  (*env)->GetByteArrayRegion(env, array, 0, length, (jbyte*)text);
  text[length] = '\0';
  return text;
}

/* The result as a new byte array; the library's string is released either way. */
static jbyteArray answer_of(JNIEnv* env, char* result) {
  size_t length = strlen(result);
  jbyteArray array = (*env)->NewByteArray(env, (jsize)length);
  /* A null array leaves OutOfMemoryError pending, thrown on return to Java. */
  if (array != NULL) (*env)->SetByteArrayRegion(env, array, 0, (jsize)length, (const jbyte*)result);
  zorvane_string_free(result);
  return array;
}

JNIEXPORT jbyteArray JNICALL Java_zorvane_Zorvane_nativeVersion(JNIEnv* env, jclass cls) {
  (void)cls;
  const char* version = zorvane_version();
  size_t length = strlen(version);
  jbyteArray array = (*env)->NewByteArray(env, (jsize)length);
  if (array != NULL) (*env)->SetByteArrayRegion(env, array, 0, (jsize)length, (const jbyte*)version);
  return array;
}

JNIEXPORT jlong JNICALL Java_zorvane_Zorvane_nativeClampOfflineRuntime(JNIEnv* env, jclass cls, jlong seconds) {
  (void)env;
  (void)cls;
  return (jlong)zorvane_clamp_offline_runtime((int64_t)seconds);
}

JNIEXPORT jbyteArray JNICALL Java_zorvane_Zorvane_nativePolicyApply(JNIEnv* env, jclass cls, jbyteArray state,
                                                                    jbyteArray envelope, jbyteArray keys) {
  (void)cls;
  char* s = text_of(env, state);
  char* e = text_of(env, envelope);
  char* k = text_of(env, keys);
  char* result = zorvane_policy_apply(s, e, k);
  free(s);
  free(e);
  free(k);
  return answer_of(env, result);
}

JNIEXPORT jbyteArray JNICALL Java_zorvane_Zorvane_nativeReleaseVerify(JNIEnv* env, jclass cls, jbyteArray envelope,
                                                                      jbyteArray keys, jbyteArray now,
                                                                      jint client_version) {
  (void)cls;
  char* e = text_of(env, envelope);
  char* k = text_of(env, keys);
  char* n = text_of(env, now);
  /* Java has no unsigned int: the bits of the jint are the uint32_t. */
  char* result = zorvane_release_verify(e, k, n, (uint32_t)client_version);
  free(e);
  free(k);
  free(n);
  return answer_of(env, result);
}

JNIEXPORT jbyteArray JNICALL Java_zorvane_Zorvane_nativeUpdateVerify(JNIEnv* env, jclass cls, jbyteArray envelope,
                                                                     jbyteArray keys, jbyteArray platform,
                                                                     jlong current_build, jint rollout_bucket) {
  (void)cls;
  char* e = text_of(env, envelope);
  char* k = text_of(env, keys);
  char* p = text_of(env, platform);
  char* result = zorvane_update_verify(e, k, p, (int64_t)current_build, (uint32_t)rollout_bucket);
  free(e);
  free(k);
  free(p);
  return answer_of(env, result);
}

JNIEXPORT jbyteArray JNICALL Java_zorvane_Zorvane_nativeAttestationVerify(JNIEnv* env, jclass cls, jbyteArray envelope,
                                                                          jbyteArray keys, jbyteArray device_id,
                                                                          jbyteArray nonce) {
  (void)cls;
  char* e = text_of(env, envelope);
  char* k = text_of(env, keys);
  char* d = text_of(env, device_id);
  char* n = text_of(env, nonce);
  char* result = zorvane_attestation_verify(e, k, d, n);
  free(e);
  free(k);
  free(d);
  free(n);
  return answer_of(env, result);
}
