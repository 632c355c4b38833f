// A host's first call: is this time attestation, signed by our service for
// this device and in answer to our nonce, to be trusted?
using System;
using Zorvane;

static class FirstCall
{
    // The public key the host pins for its service's policy family.
    const string PinnedKeys = "{\"policy_keys\":[[\"P1\",\"0EqyMnQrtKs6E2i9RhXk5tAiSrcaAWuvhSCjMsl3hzc\"]]}";
    // What the service sent back for the nonce "n-7f3a".
    const string Envelope = "{\"alg\":\"Ed25519\",\"key_id\":\"P1\",\"payload_b64\":\"eyJkZXZpY2VfaWQiOiJkZXYtMSIs" +
        "Im5vbmNlIjoibi03ZjNhIiwicG9saWN5X3NlcSI6MTIsInNlcnZlcl90aW1lIjoiMjAyNS0wMS0zMVQxMDowMDowMC43NSswMjowMCIsInR5" +
        "cGUiOiJ0aW1lX2F0dGVzdGF0aW9uIiwidiI6MX0\",\"sig\":\"ZyfSqNH9Sk1z6gTxs6j69Q3u-5-quseNsh7vx1FQKbimQZcrKt-gQOMc" +
        "Keram1UqrJof-QqVGgvQaXNdiHpaAQ\"}";

    static int Main()
    {
        Console.WriteLine("libzorvane " + Library.Version());
        Answer answer = Library.AttestationVerify(Envelope, PinnedKeys, "dev-1", "n-7f3a");
        if (answer.Ok)
        {
            Console.WriteLine($"trusted: policy {answer.GetInt64("policy_seq")} at {answer.GetString("server_time")}");
            return 0;
        }
        Console.WriteLine($"not trusted ({answer.Code?.Text()}): {answer.Text}");
        return 1;
    }
}
