using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Zorvane
{
    /// <summary>
    /// Reads the top-level members of a result document, which the library writes as one compact JSON object.
    /// Strings become string, integers long (exact; never through a double), true and false bool, null null, and
    /// nested objects and arrays keep their exact text.
    /// </summary>
    static class ResultReader
    {
        internal sealed class Nested
        {
            internal Nested(string text) { Text = text; }
            internal string Text { get; }
        }

        sealed class Reader
        {
            readonly string text;
            int at;

            internal Reader(string text) { this.text = text; }

            internal Dictionary<string, object> Object()
            {
                var members = new Dictionary<string, object>();
                Expect('{');
                if (Peek() != '}')
                {
                    do
                    {
                        string name = String();
                        Expect(':');
                        members[name] = Value();
                    } while (Take(','));
                }
                Expect('}');
                if (at != text.Length) throw Fail();
                return members;
            }

            object Value()
            {
                switch (Peek())
                {
                    case '"': return String();
                    case '{':
                    case '[': return Skip();
                    case 't': Word("true"); return true;
                    case 'f': Word("false"); return false;
                    case 'n': Word("null"); return null;
                    default: return Number();
                }
            }

            object Number()
            {
                int start = at;
                bool integer = true;
                while (at < text.Length && "+-0123456789.eE".IndexOf(text[at]) >= 0)
                {
                    if ("+.eE".IndexOf(text[at]) >= 0) integer = false;
                    at++;
                }
                if (start == at) throw Fail();
                string digits = text.Substring(start, at - start);
                // The library writes only signed 64-bit integers; anything else stays text.
                if (integer && long.TryParse(digits, NumberStyles.AllowLeadingSign, CultureInfo.InvariantCulture,
                                             out long value))
                    return value;
                return new Nested(digits);
            }

            Nested Skip()
            {
                int start = at;
                int depth = 0;
                do
                {
                    char c = text[at];
                    if (c == '"')
                    {
                        String();
                        continue;
                    }
                    if (c == '{' || c == '[') depth++;
                    if (c == '}' || c == ']') depth--;
                    at++;
                } while (depth > 0 && at < text.Length);
                if (depth != 0) throw Fail();
                return new Nested(text.Substring(start, at - start));
            }

            string String()
            {
                Expect('"');
                var output = new StringBuilder();
                while (true)
                {
                    char c = Next();
                    if (c == '"') return output.ToString();
                    if (c != '\\')
                    {
                        output.Append(c);
                        continue;
                    }
                    char e = Next();
                    switch (e)
                    {
                        case 'b': output.Append('\b'); break;
                        case 'f': output.Append('\f'); break;
                        case 'n': output.Append('\n'); break;
                        case 'r': output.Append('\r'); break;
                        case 't': output.Append('\t'); break;
                        case 'u':
                            if (at + 4 > text.Length) throw Fail();
                            output.Append((char)int.Parse(text.Substring(at, 4), NumberStyles.HexNumber,
                                                          CultureInfo.InvariantCulture));
                            at += 4;
                            break;
                        default: output.Append(e); break;
                    }
                }
            }

            void Word(string word)
            {
                if (string.CompareOrdinal(text, at, word, 0, word.Length) != 0) throw Fail();
                at += word.Length;
            }

            char Peek()
            {
                if (at >= text.Length) throw Fail();
                return text[at];
            }

            char Next()
            {
                char c = Peek();
                at++;
                return c;
            }

            bool Take(char c)
            {
                if (at < text.Length && text[at] == c)
                {
                    at++;
                    return true;
                }
                return false;
            }

            void Expect(char c)
            {
                if (!Take(c)) throw Fail();
            }

            InvalidOperationException Fail() =>
                new InvalidOperationException("unreadable result at " + at + ": " + text);
        }

        internal static Dictionary<string, object> Members(string text) => new Reader(text).Object();
    }
}
