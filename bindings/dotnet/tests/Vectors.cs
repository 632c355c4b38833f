using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Numerics;
using System.Text;

namespace ZorvaneTests
{
    /// <summary>JSON null, where a dictionary value must tell it from an absent member.</summary>
    sealed class JsonNull
    {
        internal static readonly JsonNull Value = new JsonNull();
        public override string ToString() => "null";
    }

    /// <summary>One conformance case; a text argument is a string, raw bytes, or JsonNull for a null pointer.</summary>
    sealed class Case
    {
        internal string File, Name, Export;
        internal Dictionary<string, object> Args;
        internal object Expected;

        internal string Label => File + " / " + Name;

        internal byte[] Bytes(string arg)
        {
            object value = Args[arg];
            if (value is string text) return Encoding.UTF8.GetBytes(text);
            return value as byte[];
        }

        internal string Str(string arg) => Args[arg] as string;

        internal long Int64(string arg) => (long)(BigInteger)Args[arg];

        internal uint UInt32(string arg) => (uint)(BigInteger)Args[arg];
    }

    static class Vectors
    {
        /// <summary>Text arguments of each verifying export, in the order it reads them.</summary>
        internal static readonly Dictionary<string, string[]> TextArgs = new Dictionary<string, string[]>
        {
            ["zorvane_policy_apply"] = new[] { "state", "envelope", "keys" },
            ["zorvane_release_verify"] = new[] { "envelope", "keys", "now" },
            ["zorvane_update_verify"] = new[] { "envelope", "keys", "platform" },
            ["zorvane_attestation_verify"] = new[] { "envelope", "keys", "device_id", "nonce" },
        };

        internal static string CSharpName(string arg) => arg == "device_id" ? "deviceId" : arg;

        /// <summary>ZORVANE_CONFORMANCE_DIR (an installed share/zorvane/conformance), else the checkout's vectors.</summary>
        internal static string Dir()
        {
            string dir = Environment.GetEnvironmentVariable("ZORVANE_CONFORMANCE_DIR");
            return string.IsNullOrEmpty(dir) ? Path.Combine("..", "..", "tests", "vectors", "conformance") : dir;
        }

        static List<Case> cases;

        internal static List<Case> Cases()
        {
            if (cases != null) return cases;
            var all = new List<Case>();
            foreach (string file in Directory.GetFiles(Dir(), "*.json").OrderBy(f => f, StringComparer.Ordinal))
            {
                if (Path.GetFileName(file) == "codes.json") continue;
                var doc = (Dictionary<string, object>)Json.Parse(System.IO.File.ReadAllText(file));
                foreach (Dictionary<string, object> c in (List<object>)doc["cases"])
                {
                    var args = new Dictionary<string, object>();
                    foreach (var arg in (Dictionary<string, object>)c["args"])
                    {
                        args[arg.Key] = arg.Value is Dictionary<string, object> raw ? Hex((string)raw["hex"]) : arg.Value;
                    }
                    all.Add(new Case { File = Path.GetFileName(file), Name = (string)c["name"],
                                       Export = (string)c["export"], Args = args, Expected = c["expected"] });
                }
            }
            if (all.Count == 0) throw new InvalidOperationException("no conformance vectors in " + Dir());
            return cases = all;
        }

        internal static Case Named(string name) => Cases().First(c => c.Name == name);

        static byte[] Hex(string hex)
        {
            var bytes = new byte[hex.Length / 2];
            for (int i = 0; i < bytes.Length; i++)
                bytes[i] = byte.Parse(hex.Substring(2 * i, 2), NumberStyles.HexNumber, CultureInfo.InvariantCulture);
            return bytes;
        }
    }

    /// <summary>A small JSON reader: objects as Dictionary, arrays as List, integers as BigInteger.</summary>
    static class Json
    {
        internal static object Parse(string text)
        {
            int at = 0;
            object value = Value(text, ref at);
            Space(text, ref at);
            if (at != text.Length) throw new FormatException("text after the JSON value");
            return value;
        }

        static void Space(string text, ref int at)
        {
            while (at < text.Length && " \t\r\n".IndexOf(text[at]) >= 0) at++;
        }

        static object Value(string text, ref int at)
        {
            Space(text, ref at);
            char c = text[at];
            if (c == '{')
            {
                var members = new Dictionary<string, object>();
                at++;
                Space(text, ref at);
                if (text[at] == '}') { at++; return members; }
                do
                {
                    Space(text, ref at);
                    string name = (string)Value(text, ref at);
                    Space(text, ref at);
                    at++; // ':'
                    members[name] = Value(text, ref at);
                    Space(text, ref at);
                } while (text[at++] == ',');
                return members;
            }
            if (c == '[')
            {
                var items = new List<object>();
                at++;
                Space(text, ref at);
                if (text[at] == ']') { at++; return items; }
                do
                {
                    items.Add(Value(text, ref at));
                    Space(text, ref at);
                } while (text[at++] == ',');
                return items;
            }
            if (c == '"') return Str(text, ref at);
            foreach (string word in new[] { "true", "false", "null" })
            {
                if (string.CompareOrdinal(text, at, word, 0, word.Length) == 0)
                {
                    at += word.Length;
                    return word == "null" ? (object)JsonNull.Value : word == "true";
                }
            }
            int start = at;
            while (at < text.Length && "-0123456789".IndexOf(text[at]) >= 0) at++;
            return BigInteger.Parse(text.Substring(start, at - start), CultureInfo.InvariantCulture);
        }

        static string Str(string text, ref int at)
        {
            var output = new StringBuilder();
            at++;
            while (true)
            {
                char c = text[at++];
                if (c == '"') return output.ToString();
                if (c != '\\') { output.Append(c); continue; }
                char e = text[at++];
                switch (e)
                {
                    case 'b': output.Append('\b'); break;
                    case 'f': output.Append('\f'); break;
                    case 'n': output.Append('\n'); break;
                    case 'r': output.Append('\r'); break;
                    case 't': output.Append('\t'); break;
                    case 'u':
                        output.Append((char)int.Parse(text.Substring(at, 4), NumberStyles.HexNumber,
                                                      CultureInfo.InvariantCulture));
                        at += 4;
                        break;
                    default: output.Append(e); break;
                }
            }
        }
    }
}
