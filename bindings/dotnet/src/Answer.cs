using System;
using System.Collections.Generic;
using System.Collections.ObjectModel;

namespace Zorvane
{
    /// <summary>
    /// One answer of a verifying call: immutable, safe to share between threads. <see cref="Text"/> is the result
    /// document exactly as the library wrote it; the other reads are typed views of its top-level members. A
    /// document that is not trusted is an answer with <see cref="Ok"/> false and a <see cref="Code"/>, never an
    /// exception.
    /// </summary>
    public sealed class Answer : IEquatable<Answer>
    {
        readonly IReadOnlyDictionary<string, object> members;

        internal Answer(string text)
        {
            Text = text;
            members = new ReadOnlyDictionary<string, object>(ResultReader.Members(text));
        }

        /// <summary>The result document exactly as the library wrote it.</summary>
        public string Text { get; }

        /// <summary>True when the document may be trusted.</summary>
        public bool Ok => members.TryGetValue("ok", out object ok) && ok is bool b && b;

        /// <summary>The error code of a document that is not trusted; null when <see cref="Ok"/>.</summary>
        public Code? Code => GetString("error") is string error ? Codes.FromText(error) : null;

        /// <summary>
        /// The new client state of a successful policy apply, exactly as the library wrote it: store it and pass it
        /// as the state of the next PolicyApply. Null for every other answer; on a failure keep the state you had.
        /// </summary>
        public string State => members.TryGetValue("state", out object state) && state is ResultReader.Nested nested
            ? nested.Text : null;

        /// <summary>The names of the top-level members, "ok" among them.</summary>
        public IEnumerable<string> Names => members.Keys;

        /// <summary>Whether the result has the member (whose value may be JSON null).</summary>
        public bool Has(string name) => members.ContainsKey(name);

        /// <summary>The string member; null if it is absent, JSON null or not a string.</summary>
        public string GetString(string name) => members.TryGetValue(name, out object value) ? value as string : null;

        /// <summary>The integer member, exact over the whole signed 64-bit range.</summary>
        /// <exception cref="KeyNotFoundException">It is absent or not an integer.</exception>
        public long GetInt64(string name)
        {
            if (members.TryGetValue(name, out object value) && value is long integer) return integer;
            throw new KeyNotFoundException("the result has no integer member " + name + ": " + Text);
        }

        /// <summary>The result text.</summary>
        public override string ToString() => Text;

        /// <summary>Two answers are equal when their texts are.</summary>
        public bool Equals(Answer other) => other != null && other.Text == Text;

        /// <inheritdoc/>
        public override bool Equals(object other) => Equals(other as Answer);

        /// <inheritdoc/>
        public override int GetHashCode() => Text.GetHashCode();
    }
}
