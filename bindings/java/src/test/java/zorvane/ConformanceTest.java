package zorvane;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.math.BigInteger;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.junit.jupiter.api.Test;

class ConformanceTest {
  /** A verifying case through the byte[] forms, which every case can use. */
  static Answer callBytes(Vectors.Case c) {
    return switch (c.export()) {
      case "zorvane_policy_apply" -> Zorvane.policyApply(c.bytes("state"), c.bytes("envelope"), c.bytes("keys"));
      case "zorvane_release_verify" -> Zorvane.releaseVerify(
          c.bytes("envelope"), c.bytes("keys"), c.bytes("now"), c.integer("client_version"));
      case "zorvane_update_verify" -> Zorvane.updateVerify(c.bytes("envelope"), c.bytes("keys"),
          c.bytes("platform"), c.integer("current_build"), c.integer("rollout_bucket"));
      case "zorvane_attestation_verify" -> Zorvane.attestationVerify(
          c.bytes("envelope"), c.bytes("keys"), c.bytes("device_id"), c.bytes("nonce"));
      default -> throw new AssertionError(c.export() + " is not a verifying export");
    };
  }

  /** The case through the String forms, where every text argument is a JSON string; else null. */
  static Answer callStrings(Vectors.Case c) {
    if (Vectors.TEXT_ARGS.get(c.export()).stream().anyMatch(arg -> c.string(arg) == null)) return null;
    return switch (c.export()) {
      case "zorvane_policy_apply" -> Zorvane.policyApply(c.string("state"), c.string("envelope"), c.string("keys"));
      case "zorvane_release_verify" -> Zorvane.releaseVerify(
          c.string("envelope"), c.string("keys"), c.string("now"), c.integer("client_version"));
      case "zorvane_update_verify" -> Zorvane.updateVerify(c.string("envelope"), c.string("keys"),
          c.string("platform"), c.integer("current_build"), c.integer("rollout_bucket"));
      default -> Zorvane.attestationVerify(
          c.string("envelope"), c.string("keys"), c.string("device_id"), c.string("nonce"));
    };
  }

  static String firstNul(Vectors.Case c) {
    for (String arg : Vectors.TEXT_ARGS.get(c.export())) {
      byte[] bytes = c.bytes(arg);
      if (bytes != null) {
        for (byte b : bytes) {
          if (b == 0) return arg;
        }
      }
    }
    return null;
  }

  /** The answer's text and every typed read agree with the expected result text. */
  static void check(Vectors.Case c, Answer answer, String want) {
    String label = c.label();
    assertEquals(want, answer.text(), label);
    Map<?, ?> members = (Map<?, ?>) Vectors.parse(want);
    assertEquals(members.keySet(), answer.names(), label);
    assertEquals(members.get("ok"), answer.ok(), label);
    for (Map.Entry<?, ?> member : members.entrySet()) {
      String name = (String) member.getKey();
      Object value = member.getValue();
      if (name.equals("state")) {
        // Members are written in name order, so the state is the last one.
        assertEquals(want, "{\"ok\":true,\"outcome\":\"" + answer.getString("outcome") + "\",\"state\":"
            + answer.state() + "}", label);
      } else if (value instanceof BigInteger integer) {
        assertEquals(integer.longValueExact(), answer.getLong(name), label + ": " + name);
      } else if (value instanceof String text) {
        assertEquals(text, answer.getString(name), label + ": " + name);
      } else if (value == Vectors.NULL) {
        assertTrue(answer.has(name), label);
        assertNull(answer.getString(name), label);
      }
    }
    if (!members.containsKey("state")) assertNull(answer.state(), label);
    assertEquals(answer.ok() ? null : Code.fromText((String) members.get("error")), answer.code(), label);
  }

  @Test
  void everyConformanceVector() {
    List<Vectors.Case> cases = Vectors.cases();
    List<String> notExpressible = new ArrayList<>();
    Set<Code> answered = EnumSet.noneOf(Code.class);
    int throughStrings = 0;
    for (Vectors.Case c : cases) {
      switch (c.export()) {
        case "zorvane_version" -> assertEquals(c.expected(), Zorvane.version(), c.label());
        case "zorvane_clamp_offline_runtime" -> assertEquals(((BigInteger) c.expected()).longValueExact(),
            Zorvane.clampOfflineRuntime(c.integer("seconds")), c.label());
        default -> {
          String nul = firstNul(c);
          if (nul != null) {
            // Refused before the call, naming the argument: not expressible.
            notExpressible.add(c.label());
            var thrown = assertThrows(IllegalArgumentException.class, () -> callBytes(c), c.label());
            assertTrue(thrown.getMessage().startsWith(Vectors.javaName(nul) + " "), thrown.getMessage());
            continue;
          }
          Answer answer = callBytes(c);
          check(c, answer, (String) c.expected());
          if (answer.code() != null) answered.add(answer.code());
          Answer viaStrings = callStrings(c);
          if (viaStrings != null) {
            check(c, viaStrings, (String) c.expected());
            throughStrings++;
          }
        }
      }
    }
    System.out.println("not expressible (a text holds a NUL): " + notExpressible);
    assertFalse(notExpressible.isEmpty(), "no case held a NUL: the refusal went untested");
    assertTrue(throughStrings > cases.size() / 2, "only " + throughStrings + " cases ran through String");
    // Every code but "internal" is provoked by some vector and read back.
    assertEquals(EnumSet.complementOf(EnumSet.of(Code.INTERNAL)), answered);
  }
}
