package zorvane;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.NoSuchElementException;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;

class ApiTest {
  record Refusal(String argument, Executable call) {}

  static final byte[] NUL = {'a', 0, 'b'};

  /** Each text argument of each export, in both forms; an earlier bad argument does not hide the refusal. */
  @Test
  void aNulIsRefusedNamingTheArgument() {
    List<Refusal> refusals = List.of(new Refusal("state", () -> Zorvane.policyApply("a\0", "", "")),
        new Refusal("envelope", () -> Zorvane.policyApply(null, NUL, null)),
        new Refusal("keys", () -> Zorvane.policyApply("", "", "\0")),
        new Refusal("envelope", () -> Zorvane.releaseVerify("\0", "", "", 0)),
        new Refusal("keys", () -> Zorvane.releaseVerify(null, NUL, null, 0)),
        new Refusal("now", () -> Zorvane.releaseVerify("", "", "2025\0", 0)),
        new Refusal("envelope", () -> Zorvane.updateVerify(NUL, null, null, 0, 0)),
        new Refusal("keys", () -> Zorvane.updateVerify("", "\0", "", 0, 0)),
        new Refusal("platform", () -> Zorvane.updateVerify(null, null, NUL, 0, 0)),
        new Refusal("envelope", () -> Zorvane.attestationVerify("\0", "", "", "")),
        new Refusal("keys", () -> Zorvane.attestationVerify(null, NUL, null, null)),
        new Refusal("deviceId", () -> Zorvane.attestationVerify("", "", "d\0", "")),
        new Refusal("nonce", () -> Zorvane.attestationVerify(null, null, null, NUL)));
    for (Refusal refusal : refusals) {
      var thrown = assertThrows(IllegalArgumentException.class, refusal.call());
      assertTrue(thrown.getMessage().startsWith(refusal.argument() + " holds a NUL"), thrown.getMessage());
    }
  }

  @Test
  void otherBadArgumentsThrowNamingTheArgument() {
    record Bad(Class<? extends Throwable> type, String argument, Executable call) {}
    List<Bad> bad = List.of(new Bad(NullPointerException.class, "keys", () -> Zorvane.policyApply("", "", null)),
        new Bad(NullPointerException.class, "nonce",
            () -> Zorvane.attestationVerify("", "", "", (String) null)),
        new Bad(IllegalArgumentException.class, "deviceId", () -> Zorvane.attestationVerify("", "", "\ud800", "")),
        new Bad(IllegalArgumentException.class, "clientVersion", () -> Zorvane.releaseVerify("", "", "", -1)),
        new Bad(IllegalArgumentException.class, "clientVersion",
            () -> Zorvane.releaseVerify("", "", "", 1L << 32)),
        new Bad(IllegalArgumentException.class, "rolloutBucket", () -> Zorvane.updateVerify("", "", "", 0, -1)));
    for (Bad b : bad) {
      Throwable thrown = assertThrows(b.type(), b.call());
      assertTrue(thrown.getMessage().startsWith(b.argument()), thrown.getMessage());
    }
  }

  /** The whole unsigned range reaches the library: 4294967295 is not -1. */
  @Test
  void unsignedArgumentsKeepTheirValue() {
    Vectors.Case c = Vectors.named("largest client version");
    Answer answer = Zorvane.releaseVerify(
        c.string("envelope"), c.string("keys"), c.string("now"), c.integer("client_version"));
    assertEquals(4294967295L, c.integer("client_version"));
    assertTrue(answer.ok(), answer.text());
  }

  @Test
  void integersAreExactBeyondDoubles() {
    Answer update = ConformanceTest.callBytes(Vectors.named("largest build and size"));
    assertEquals(Long.MAX_VALUE, update.getLong("build"));
    assertEquals(Long.MAX_VALUE, update.getLong("size"));
    Answer old = ConformanceTest.callBytes(Vectors.named("minimum of 2^63-1 is accepted"));
    assertEquals(Code.CLIENT_TOO_OLD, old.code());
    assertEquals(Long.MAX_VALUE, old.getLong("minimum_client_version"));
    assertEquals(Long.MIN_VALUE,
        ConformanceTest.callBytes(Vectors.named("policy_seq extremes low")).getLong("policy_seq"));
    // Beside the extremes (where a double's rounding saturates back to them), a
    // value one past 2^53 that a double cannot hold.
    Answer near = new Answer("{\"build\":9007199254740993,\"error\":\"not_newer\",\"ok\":false}");
    assertEquals(9007199254740993L, near.getLong("build"));
    assertEquals(-9007199254740993L, new Answer("{\"ok\":true,\"policy_seq\":-9007199254740993}").getLong("policy_seq"));
    assertThrows(NoSuchElementException.class, () -> update.getLong("name"));
    assertThrows(NoSuchElementException.class, () -> update.getLong("absent"));
  }

  /** Texts cross as bytes: characters beyond the BMP and escapes come back exactly. */
  @Test
  void textsBeyondTheBmpCrossUnchanged() {
    Vectors.Case c = Vectors.named("result strings use only the short escapes");
    Answer answer = ConformanceTest.callStrings(c);
    assertEquals(c.string("platform"), answer.getString("platform"));
    assertTrue(c.string("platform").contains("\ud83d\ude00"));
    assertEquals(answer, ConformanceTest.callBytes(c));
  }

  @Test
  void theStoredStateIsWhatTheNextCallReads() {
    Vectors.Case c = Vectors.named("fresh state takes policy 1");
    Answer first = Zorvane.policyApply(c.string("state"), c.string("envelope"), c.string("keys"));
    assertEquals("applied", first.getString("outcome"));
    Answer again = Zorvane.policyApply(first.state(), c.string("envelope"), c.string("keys"));
    assertEquals("ignored", again.getString("outcome"));
    assertEquals(first.state(), again.state());
    Answer refused = Zorvane.policyApply(first.state(), c.string("envelope"), "{\"policy_keys\":[]}");
    assertFalse(refused.ok());
    assertEquals(Code.UNKNOWN_KEY, refused.code());
    assertNull(refused.state());
    assertThrows(UnsupportedOperationException.class, () -> refused.names().clear());
  }

  /** An empty String is the empty text; only a null byte[] is a null pointer. */
  @Test
  void emptyTextIsNotNull() {
    Vectors.Case c = Vectors.named("empty platform matches the empty name");
    Answer empty = Zorvane.updateVerify(c.string("envelope"), c.string("keys"), "", c.integer("current_build"),
        c.integer("rollout_bucket"));
    assertTrue(empty.ok(), empty.text());
    Answer none = Zorvane.updateVerify(c.bytes("envelope"), c.bytes("keys"), null, 0, 0);
    assertEquals(Code.INVALID_ARGUMENT, none.code());
    assertNotEquals(empty, none);
  }

  @Test
  void thePlatformFolderOfThisMachine() {
    String arch = System.getProperty("os.arch");
    String expected = arch.equals("amd64") ? "linux-x86-64" : arch.equals("aarch64") ? "linux-aarch64" : null;
    if (System.getProperty("os.name").equals("Linux") && expected != null) {
      assertEquals(expected, NativeLibrary.platform());
    }
    assertEquals("0.1.0", new String(Zorvane.version().getBytes(StandardCharsets.UTF_8), StandardCharsets.UTF_8));
  }
}
