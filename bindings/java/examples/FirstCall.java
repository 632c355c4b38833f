// A host's first call: is this time attestation, signed by our service for
// this device and in answer to our nonce, to be trusted?
import zorvane.Answer;
import zorvane.Zorvane;

public final class FirstCall {
  // The public key the host pins for its service's policy family.
  static final String PINNED_KEYS = "{\"policy_keys\":[[\"P1\",\"0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc\"]]}";
  // What the service sent back for the nonce "n-7f3a".
  static final String ENVELOPE = "{\"alg\":\"Ed25519\",\"key_id\":\"P1\",\"payload_b64\":\"eyJkZXZpY2VfaWQiOiJkZXYtMSIs"
      + "Im5vbmNlIjoibi03ZjNhIiwicG9saWN5X3NlcSI6MTIsInNlcnZlcl90aW1lIjoiMjAyNS0wMS0zMVQxMDowMDowMC43NSswMjowMCIsInR5"
      + "cGUiOiJ0aW1lX2F0dGVzdGF0aW9uIiwidiI6MX0\",\"sig\":\"ZyfSqNH9Sk1z6gTxs6j69Q3u-5-quseNsh7vx1FQKbimQZcrKt-gQOMc"
      + "Keram1UqrJof-QqVGgvQaXNdiHpaAQ\"}";

  public static void main(String[] args) {
    System.out.println("libzorvane " + Zorvane.version());
    Answer answer = Zorvane.attestationVerify(ENVELOPE, PINNED_KEYS, "dev-1", "n-7f3a");
    if (answer.ok()) {
      System.out.println("trusted: policy " + answer.getLong("policy_seq") + " at " + answer.getString("server_time"));
    } else {
      System.out.println("not trusted (" + answer.code() + "): " + answer.text());
      System.exit(1);
    }
  }
}
