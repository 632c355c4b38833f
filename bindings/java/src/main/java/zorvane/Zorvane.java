package zorvane;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Objects;
import javax.annotation.Nonnull;
import javax.annotation.Nullable;

/**
 * The library's calls, one static method per export.
 *
 * <p>Texts are taken as {@code String} (encoded as UTF-8) or as {@code byte[]} (passed unchanged, so bytes that are
 * not UTF-8 reach the library and get that argument's code). A text holding a NUL character is refused before the
 * call with {@link IllegalArgumentException} naming the argument, since C would read only the text before it; so is
 * a {@code String} holding a lone surrogate, which UTF-8 cannot encode. A null {@code String} throws {@link
 * NullPointerException} naming the argument; a null {@code byte[]} passes a null pointer, which the library answers
 * with that argument's code. Verification failures are answers ({@link Answer#ok()} false), never exceptions.
 *
 * <p>The library keeps no state and takes no locks: every method may be called from any number of threads at once.
 * The native library is loaded once, at the first call (see {@link NativeLibrary}).
 */
public final class Zorvane {
  private Zorvane() {}

  /** The loaded library's version, such as {@code "0.1.0"}. */
  public static @Nonnull String version() {
    return new String(nativeVersion(), StandardCharsets.UTF_8);
  }

  /** {@code seconds} clamped to one to thirty days (86400 to 2592000). */
  public static long clampOfflineRuntime(long seconds) {
    return nativeClampOfflineRuntime(seconds);
  }

  /**
   * Applies a signed device policy to the client state the host stored. On success {@link Answer#state()} is the
   * state to store; on a failure keep the state you had.
   */
  public static @Nonnull Answer policyApply(@Nonnull String state, @Nonnull String envelope, @Nonnull String keys) {
    return policyApply(utf8(state, "state"), utf8(envelope, "envelope"), utf8(keys, "keys"));
  }

  /** {@link #policyApply(String, String, String)} with texts as bytes. */
  public static @Nonnull Answer policyApply(@Nullable byte[] state, @Nullable byte[] envelope,
      @Nullable byte[] keys) {
    return answer(nativePolicyApply(noNul(state, "state"), noNul(envelope, "envelope"), noNul(keys, "keys")));
  }

  /**
   * Verifies a signed release certificate; {@code now} is the current time as RFC 3339 text and {@code
   * clientVersion} an unsigned 32-bit number (0 to 4294967295).
   */
  public static @Nonnull Answer releaseVerify(
      @Nonnull String envelope, @Nonnull String keys, @Nonnull String now, long clientVersion) {
    return releaseVerify(utf8(envelope, "envelope"), utf8(keys, "keys"), utf8(now, "now"), clientVersion);
  }

  /** {@link #releaseVerify(String, String, String, long)} with texts as bytes. */
  public static @Nonnull Answer releaseVerify(@Nullable byte[] envelope, @Nullable byte[] keys,
      @Nullable byte[] now, long clientVersion) {
    int version = uint32(clientVersion, "clientVersion");
    return answer(nativeReleaseVerify(noNul(envelope, "envelope"), noNul(keys, "keys"), noNul(now, "now"), version));
  }

  /**
   * Verifies a signed update manifest and picks this platform's build; {@code rolloutBucket} is an unsigned 32-bit
   * number.
   */
  public static @Nonnull Answer updateVerify(
      @Nonnull String envelope, @Nonnull String keys, @Nonnull String platform, long currentBuild, long rolloutBucket) {
    return updateVerify(
        utf8(envelope, "envelope"), utf8(keys, "keys"), utf8(platform, "platform"), currentBuild, rolloutBucket);
  }

  /** {@link #updateVerify(String, String, String, long, long)} with texts as bytes. */
  public static @Nonnull Answer updateVerify(@Nullable byte[] envelope, @Nullable byte[] keys,
      @Nullable byte[] platform, long currentBuild, long rolloutBucket) {
    int bucket = uint32(rolloutBucket, "rolloutBucket");
    return answer(nativeUpdateVerify(
        noNul(envelope, "envelope"), noNul(keys, "keys"), noNul(platform, "platform"), currentBuild, bucket));
  }

  /** Verifies a signed time attestation bound to this device and to the host's nonce. */
  public static @Nonnull Answer attestationVerify(
      @Nonnull String envelope, @Nonnull String keys, @Nonnull String deviceId, @Nonnull String nonce) {
    return attestationVerify(
        utf8(envelope, "envelope"), utf8(keys, "keys"), utf8(deviceId, "deviceId"), utf8(nonce, "nonce"));
  }

  /** {@link #attestationVerify(String, String, String, String)} with texts as bytes. */
  public static @Nonnull Answer attestationVerify(@Nullable byte[] envelope, @Nullable byte[] keys,
      @Nullable byte[] deviceId, @Nullable byte[] nonce) {
    return answer(nativeAttestationVerify(
        noNul(envelope, "envelope"), noNul(keys, "keys"), noNul(deviceId, "deviceId"), noNul(nonce, "nonce")));
  }

  private static byte[] utf8(String text, String name) {
    Objects.requireNonNull(text, name);
    if (text.indexOf('\0') >= 0) throw new IllegalArgumentException(name + " holds a NUL character");
    try {
      ByteBuffer bytes = StandardCharsets.UTF_8.newEncoder()
                             .onMalformedInput(CodingErrorAction.REPORT)
                             .onUnmappableCharacter(CodingErrorAction.REPORT)
                             .encode(CharBuffer.wrap(text));
      return Arrays.copyOfRange(bytes.array(), bytes.arrayOffset(), bytes.arrayOffset() + bytes.limit());
    } catch (CharacterCodingException e) {
      throw new IllegalArgumentException(name + " holds a lone surrogate, which UTF-8 cannot encode", e);
    }
  }

  private static @Nullable byte[] noNul(@Nullable byte[] text, String name) {
    if (text != null) {
      for (byte b : text) {
        if (b == 0) throw new IllegalArgumentException(name + " holds a NUL byte");
      }
    }
    return text;
  }

  private static int uint32(long value, String name) {
    if (value < 0 || value > 0xFFFF_FFFFL) {
      throw new IllegalArgumentException(name + " must be from 0 to 4294967295, not " + value);
    }
    return (int) value;
  }

  private static Answer answer(byte[] result) {
    return new Answer(new String(result, StandardCharsets.UTF_8));
  }

  // Class initialisation runs once, on the first call from any thread.
  static {
    NativeLibrary.load();
  }

  private static native byte[] nativeVersion();

  private static native long nativeClampOfflineRuntime(long seconds);

  private static native byte[] nativePolicyApply(byte[] state, byte[] envelope, byte[] keys);

  private static native byte[] nativeReleaseVerify(byte[] envelope, byte[] keys, byte[] now, int clientVersion);

  private static native byte[] nativeUpdateVerify(
      byte[] envelope, byte[] keys, byte[] platform, long currentBuild, int rolloutBucket);

  private static native byte[] nativeAttestationVerify(byte[] envelope, byte[] keys, byte[] deviceId, byte[] nonce);
}
