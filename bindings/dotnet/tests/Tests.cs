using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Numerics;
using System.Threading;
using Zorvane;

namespace ZorvaneTests
{
    sealed class TestFailure : Exception
    {
        internal TestFailure(string message) : base(message) {}
    }

    static class Check
    {
        internal static void Equal<T>(T want, T got, string label)
        {
            if (!EqualityComparer<T>.Default.Equals(want, got))
                throw new TestFailure(label + ": want " + want + ", got " + got);
        }

        internal static void True(bool condition, string label)
        {
            if (!condition) throw new TestFailure(label);
        }

        internal static E Throws<E>(Action call, string label) where E : Exception
        {
            try
            {
                call();
            }
            catch (E e)
            {
                return e;
            }
            catch (Exception e)
            {
                throw new TestFailure(label + ": want " + typeof(E).Name + ", got " + e.GetType().Name + ": " + e.Message);
            }
            throw new TestFailure(label + ": want " + typeof(E).Name + ", nothing was thrown");
        }
    }

    sealed class Named
    {
        internal readonly string Name;
        internal readonly Action Run;

        internal Named(string name, Action run)
        {
            Name = name;
            Run = run;
        }
    }

    static class Tests
    {
        /// <summary>A verifying case through the byte[] forms, which every case can use.</summary>
        internal static Answer CallBytes(Case c)
        {
            switch (c.Export)
            {
                case "zorvane_policy_apply": return Library.PolicyApply(c.Bytes("state"), c.Bytes("envelope"), c.Bytes("keys"));
                case "zorvane_release_verify":
                    return Library.ReleaseVerify(c.Bytes("envelope"), c.Bytes("keys"), c.Bytes("now"), c.UInt32("client_version"));
                case "zorvane_update_verify":
                    return Library.UpdateVerify(c.Bytes("envelope"), c.Bytes("keys"), c.Bytes("platform"),
                                                c.Int64("current_build"), c.UInt32("rollout_bucket"));
                case "zorvane_attestation_verify":
                    return Library.AttestationVerify(c.Bytes("envelope"), c.Bytes("keys"), c.Bytes("device_id"), c.Bytes("nonce"));
            }
            throw new TestFailure(c.Export + " is not a verifying export");
        }

        /// <summary>The case through the string forms, where every text argument is a JSON string; else null.</summary>
        internal static Answer CallStrings(Case c)
        {
            if (Vectors.TextArgs[c.Export].Any(arg => c.Str(arg) == null)) return null;
            switch (c.Export)
            {
                case "zorvane_policy_apply": return Library.PolicyApply(c.Str("state"), c.Str("envelope"), c.Str("keys"));
                case "zorvane_release_verify":
                    return Library.ReleaseVerify(c.Str("envelope"), c.Str("keys"), c.Str("now"), c.UInt32("client_version"));
                case "zorvane_update_verify":
                    return Library.UpdateVerify(c.Str("envelope"), c.Str("keys"), c.Str("platform"), c.Int64("current_build"),
                                                c.UInt32("rollout_bucket"));
                default: return Library.AttestationVerify(c.Str("envelope"), c.Str("keys"), c.Str("device_id"), c.Str("nonce"));
            }
        }

        internal static string FirstNul(Case c) =>
            Vectors.TextArgs[c.Export].FirstOrDefault(arg => c.Bytes(arg) is byte[] b && Array.IndexOf(b, (byte)0) >= 0);

        /// <summary>The answer's text and every typed read agree with the expected result text.</summary>
        static void CheckAnswer(Case c, Answer answer, string want)
        {
            string label = c.Label;
            Check.Equal(want, answer.Text, label);
            var members = (Dictionary<string, object>)Json.Parse(want);
            Check.Equal(string.Join(",", members.Keys.OrderBy(k => k, StringComparer.Ordinal)),
                        string.Join(",", answer.Names.OrderBy(k => k, StringComparer.Ordinal)), label);
            Check.Equal((bool)members["ok"], answer.Ok, label);
            foreach (var member in members)
            {
                if (member.Key == "state")
                {
                    // Members are written in name order, so the state is the last one.
                    Check.Equal(want, "{\"ok\":true,\"outcome\":\"" + answer.GetString("outcome") + "\",\"state\":" +
                                answer.State + "}", label);
                }
                else if (member.Value is BigInteger integer)
                {
                    Check.Equal((long)integer, answer.GetInt64(member.Key), label + ": " + member.Key);
                }
                else if (member.Value is string text)
                {
                    Check.Equal(text, answer.GetString(member.Key), label + ": " + member.Key);
                }
                else if (member.Value is JsonNull)
                {
                    Check.True(answer.Has(member.Key) && answer.GetString(member.Key) == null, label + ": " + member.Key);
                }
            }
            if (!members.ContainsKey("state")) Check.Equal(null, answer.State, label);
            Check.Equal(answer.Ok ? null : Codes.FromText((string)members["error"]), answer.Code, label);
        }

        static void EveryConformanceVector()
        {
            var notExpressible = new List<string>();
            var answered = new HashSet<Code>();
            int throughStrings = 0;
            var cases = Vectors.Cases();
            foreach (Case c in cases)
            {
                if (c.Export == "zorvane_version")
                {
                    Check.Equal((string)c.Expected, Library.Version(), c.Label);
                    continue;
                }
                if (c.Export == "zorvane_clamp_offline_runtime")
                {
                    Check.Equal((long)(BigInteger)c.Expected, Library.ClampOfflineRuntime(c.Int64("seconds")), c.Label);
                    continue;
                }
                string nul = FirstNul(c);
                if (nul != null)
                {
                    // Refused before the call, naming the argument: not expressible.
                    notExpressible.Add(c.Label);
                    var thrown = Check.Throws<ArgumentException>(() => CallBytes(c), c.Label);
                    Check.Equal(Vectors.CSharpName(nul), thrown.ParamName, c.Label);
                    continue;
                }
                Answer answer = CallBytes(c);
                CheckAnswer(c, answer, (string)c.Expected);
                if (answer.Code.HasValue) answered.Add(answer.Code.Value);
                Answer viaStrings = CallStrings(c);
                if (viaStrings != null)
                {
                    CheckAnswer(c, viaStrings, (string)c.Expected);
                    throughStrings++;
                }
            }
            Console.WriteLine("not expressible (a text holds a NUL): " + string.Join("; ", notExpressible));
            Check.True(notExpressible.Count > 0, "no case held a NUL: the refusal went untested");
            Check.True(throughStrings > cases.Count / 2, "only " + throughStrings + " cases ran through string");
            // Every code but "internal" is provoked by some vector and read back.
            var unseen = Codes.All().Where(code => code != Code.Internal && !answered.Contains(code));
            Check.Equal("", string.Join(",", unseen), "codes no vector answered");
        }

        static List<object> CodesJson()
        {
            string path = Path.Combine(Vectors.Dir(), "codes.json");
            if (!File.Exists(path))
                throw new TestFailure("codes.json is needed to check the codes: set ZORVANE_CONFORMANCE_DIR to an " +
                                      "installed share/zorvane/conformance or a build's (" + Path.GetFullPath(path) + ")");
            return (List<object>)((Dictionary<string, object>)Json.Parse(File.ReadAllText(path)))["codes"];
        }

        static void TheEnumIsTheListOfCodes()
        {
            var listed = CodesJson().Select(entry => (string)((Dictionary<string, object>)entry)["code"]);
            Check.Equal(string.Join(",", listed), string.Join(",", Codes.All().Select(code => code.Text())), "codes");
            Check.Equal(Codes.All().Length, Enum.GetValues(typeof(Code)).Length, "enum members");
            foreach (Code code in Codes.All()) Check.Equal((Code?)code, Codes.FromText(code.Text()), code.Text());
        }

        /// <summary>Each member codes.json names is read from a real answer with the read its type calls for.</summary>
        static void TheMembersOfCodesReadWithTheirType()
        {
            var withMember = new HashSet<string>();
            var checkedCodes = new HashSet<string>();
            foreach (Dictionary<string, object> entry in CodesJson())
            {
                if (!(entry["member"] is Dictionary<string, object> member)) continue;
                string code = (string)entry["code"];
                string name = (string)member["name"];
                withMember.Add(code);
                foreach (Case c in Vectors.Cases())
                {
                    if (!(c.Expected is string want) || !want.Contains("\"error\":\"" + code + "\"")) continue;
                    Answer answer = CallBytes(c);
                    Check.Equal(Codes.FromText(code), answer.Code, c.Label);
                    switch ((string)member["type"])
                    {
                        case "integer": answer.GetInt64(name); break;
                        case "string": Check.True(answer.GetString(name) != null, c.Label + ": " + name); break;
                        default: throw new TestFailure("unknown member type in codes.json: " + member["type"]);
                    }
                    checkedCodes.Add(code);
                }
            }
            Check.True(withMember.Count > 0, "codes.json names no member");
            Check.Equal(string.Join(",", withMember.OrderBy(x => x)), string.Join(",", checkedCodes.OrderBy(x => x)),
                        "codes with a member that no vector answers");
        }

        static readonly byte[] Nul = { (byte)'a', 0, (byte)'b' };

        /// <summary>Each text argument of each export, in both forms; an earlier bad argument does not hide it.</summary>
        static void ANulIsRefusedNamingTheArgument()
        {
            var refusals = new Named[]
            {
                new Named("state", () => Library.PolicyApply("a\0", "", "")),
                new Named("envelope", () => Library.PolicyApply(null, Nul, null)),
                new Named("keys", () => Library.PolicyApply("", "", "\0")),
                new Named("envelope", () => Library.ReleaseVerify("\0", "", "", 0)),
                new Named("keys", () => Library.ReleaseVerify(null, Nul, null, 0)),
                new Named("now", () => Library.ReleaseVerify("", "", "2025\0", 0)),
                new Named("envelope", () => Library.UpdateVerify(Nul, null, null, 0, 0)),
                new Named("keys", () => Library.UpdateVerify("", "\0", "", 0, 0)),
                new Named("platform", () => Library.UpdateVerify(null, null, Nul, 0, 0)),
                new Named("envelope", () => Library.AttestationVerify("\0", "", "", "")),
                new Named("keys", () => Library.AttestationVerify(null, Nul, null, null)),
                new Named("deviceId", () => Library.AttestationVerify("", "", "d\0", "")),
                new Named("nonce", () => Library.AttestationVerify(null, null, null, Nul)),
            };
            foreach (var refusal in refusals)
            {
                var thrown = Check.Throws<ArgumentException>(refusal.Run, refusal.Name);
                Check.Equal(refusal.Name, thrown.ParamName, "named");
                Check.True(thrown.Message.StartsWith(refusal.Name + " holds a NUL"), thrown.Message);
            }
        }

        static void OtherBadArgumentsThrowNamingTheArgument()
        {
            var nullKeys = Check.Throws<ArgumentNullException>(() => Library.PolicyApply("", "", (string)null), "keys");
            Check.Equal("keys", nullKeys.ParamName, "null keys");
            var surrogate = Check.Throws<ArgumentException>(() => Library.AttestationVerify("", "", "\ud800", ""), "surrogate");
            Check.Equal("deviceId", surrogate.ParamName, "lone surrogate");
        }

        static void IntegersAreExactBeyondDoubles()
        {
            Answer update = CallBytes(Vectors.Named("largest build and size"));
            Check.Equal(long.MaxValue, update.GetInt64("build"), "build");
            Check.Equal(long.MaxValue, update.GetInt64("size"), "size");
            Answer old = CallBytes(Vectors.Named("minimum of 2^63-1 is accepted"));
            Check.Equal((Code?)Code.ClientTooOld, old.Code, "client too old");
            Check.Equal(long.MaxValue, old.GetInt64("minimum_client_version"), "minimum");
            Check.Equal(long.MinValue, CallBytes(Vectors.Named("policy_seq extremes low")).GetInt64("policy_seq"), "low");
            // Beside the extremes (where a double's rounding saturates back to
            // them), one past 2^53, which a double cannot hold.
            var near = new Answer("{\"build\":9007199254740993,\"error\":\"not_newer\",\"ok\":false}");
            Check.Equal(9007199254740993L, near.GetInt64("build"), "one past 2^53");
            Check.Throws<KeyNotFoundException>(() => update.GetInt64("name"), "a string read as an integer");
            Check.Throws<KeyNotFoundException>(() => update.GetInt64("absent"), "an absent member");
        }

        /// <summary>The whole unsigned range reaches the library, and texts beyond the BMP cross unchanged.</summary>
        static void ArgumentsCrossUnchanged()
        {
            Case c = Vectors.Named("largest client version");
            Check.Equal(4294967295u, c.UInt32("client_version"), "the case's version");
            Check.True(CallStrings(c).Ok, c.Label);
            c = Vectors.Named("result strings use only the short escapes");
            Answer answer = CallStrings(c);
            Check.True(c.Str("platform").Contains("\ud83d\ude00"), "a character beyond the BMP");
            Check.Equal(c.Str("platform"), answer.GetString("platform"), "platform");
            Check.Equal(answer, CallBytes(c), "string and byte[] forms");
        }

        static void TheStoredStateIsWhatTheNextCallReads()
        {
            Case c = Vectors.Named("fresh state takes policy 1");
            Answer first = Library.PolicyApply(c.Str("state"), c.Str("envelope"), c.Str("keys"));
            Check.Equal("applied", first.GetString("outcome"), "first");
            Answer again = Library.PolicyApply(first.State, c.Str("envelope"), c.Str("keys"));
            Check.Equal("ignored", again.GetString("outcome"), "replay");
            Check.Equal(first.State, again.State, "state kept");
            Answer refused = Library.PolicyApply(first.State, c.Str("envelope"), "{\"policy_keys\":[]}");
            Check.Equal((Code?)Code.UnknownKey, refused.Code, "unknown key");
            Check.Equal(null, refused.State, "nothing to store");
        }

        /// <summary>An empty string is the empty text; only a null byte[] is a null pointer.</summary>
        static void EmptyTextIsNotNull()
        {
            Case c = Vectors.Named("empty platform matches the empty name");
            Answer empty = Library.UpdateVerify(c.Str("envelope"), c.Str("keys"), "", c.Int64("current_build"),
                                                c.UInt32("rollout_bucket"));
            Check.True(empty.Ok, empty.Text);
            Answer none = Library.UpdateVerify(c.Bytes("envelope"), c.Bytes("keys"), null, 0, 0);
            Check.Equal((Code?)Code.InvalidArgument, none.Code, "null platform");
        }

        /// <summary>Many threads calling at once get the answers one thread gets.</summary>
        static void ManyThreadsAgreeWithOne()
        {
            var cases = Vectors.Cases().Where(c => Vectors.TextArgs.ContainsKey(c.Export) && FirstNul(c) == null).ToList();
            var want = cases.Select(c => CallBytes(c).Text).ToList();
            int count = Math.Max(8, 4 * Environment.ProcessorCount);
            var failures = new List<string>();
            var threads = Enumerable.Range(0, count).Select(t => new Thread(() =>
            {
                // Each thread starts elsewhere, so different calls overlap.
                for (int k = 0; k < cases.Count; k++)
                {
                    int i = (k + t * cases.Count / count) % cases.Count;
                    string got;
                    try
                    {
                        got = CallBytes(cases[i]).Text;
                    }
                    catch (Exception e)
                    {
                        got = e.GetType().Name + ": " + e.Message;
                    }
                    if (got != want[i]) lock (failures) failures.Add(cases[i].Label + ": " + got);
                }
            })).ToList();
            threads.ForEach(thread => thread.Start());
            threads.ForEach(thread => thread.Join());
            Check.Equal("", string.Join("; ", failures), "answers that differ between threads");
        }

        static void TheLibraryFileOfThisPlatform()
        {
            Check.Equal("libzorvane.so.0", Native.FileName(), "Linux");
            Check.Equal("0.1.0", Library.Version(), "version");
        }

        static int Main()
        {
            var tests = new Named[]
            {
                new Named(nameof(EveryConformanceVector), EveryConformanceVector),
                new Named(nameof(TheEnumIsTheListOfCodes), TheEnumIsTheListOfCodes),
                new Named(nameof(TheMembersOfCodesReadWithTheirType), TheMembersOfCodesReadWithTheirType),
                new Named(nameof(ANulIsRefusedNamingTheArgument), ANulIsRefusedNamingTheArgument),
                new Named(nameof(OtherBadArgumentsThrowNamingTheArgument), OtherBadArgumentsThrowNamingTheArgument),
                new Named(nameof(IntegersAreExactBeyondDoubles), IntegersAreExactBeyondDoubles),
                new Named(nameof(ArgumentsCrossUnchanged), ArgumentsCrossUnchanged),
                new Named(nameof(TheStoredStateIsWhatTheNextCallReads), TheStoredStateIsWhatTheNextCallReads),
                new Named(nameof(EmptyTextIsNotNull), EmptyTextIsNotNull),
                new Named(nameof(ManyThreadsAgreeWithOne), ManyThreadsAgreeWithOne),
                new Named(nameof(TheLibraryFileOfThisPlatform), TheLibraryFileOfThisPlatform),
            };
            int passed = 0, failed = 0;
            foreach (var test in tests)
            {
                try
                {
                    test.Run();
                    passed++;
                }
                catch (Exception e)
                {
                    failed++;
                    Console.WriteLine("FAILED " + test.Name + ": " + (e is TestFailure ? e.Message : e.ToString()));
                }
            }
            Console.WriteLine(passed + " passed, " + failed + " failed");
            return failed == 0 ? 0 : 1;
        }
    }
}
