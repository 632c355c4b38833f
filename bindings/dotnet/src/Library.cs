using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Text;

[assembly: InternalsVisibleTo("ZorvaneTests")]

namespace Zorvane
{
    /// <summary>
    /// The library's calls, one static method per export.
    /// </summary>
    /// <remarks>
    /// Texts are taken as string (encoded as UTF-8) or as byte[] (passed unchanged, so bytes that are not UTF-8
    /// reach the library and get that argument's code). A text holding a NUL character is refused before the call
    /// with an <see cref="ArgumentException"/> naming the argument, since C would read only the text before it; so
    /// is a string holding a lone surrogate, which UTF-8 cannot encode. A null string throws
    /// <see cref="ArgumentNullException"/>; a null byte[] passes a null pointer, which the library answers with that
    /// argument's code. Verification failures are answers (<see cref="Answer.Ok"/> false), never exceptions. The
    /// library keeps no state and takes no locks: every method may be called from any number of threads at once.
    /// </remarks>
    public static class Library
    {
        static readonly UTF8Encoding strictUtf8 = new UTF8Encoding(false, true);

        /// <summary>The loaded library's version, such as "0.1.0".</summary>
        public static string Version() => Copy(Native.zorvane_version());

        /// <summary>Seconds clamped to one to thirty days (86400 to 2592000).</summary>
        public static long ClampOfflineRuntime(long seconds) => Native.zorvane_clamp_offline_runtime(seconds);

        /// <summary>
        /// Applies a signed device policy to the client state the host stored. On success <see cref="Answer.State"/>
        /// is the state to store; on a failure keep the state you had.
        /// </summary>
        public static Answer PolicyApply(string state, string envelope, string keys) =>
            PolicyApply(Utf8(state, nameof(state)), Utf8(envelope, nameof(envelope)), Utf8(keys, nameof(keys)));

        /// <summary>PolicyApply with texts as bytes.</summary>
        public static Answer PolicyApply(byte[] state, byte[] envelope, byte[] keys) =>
            Take(Native.zorvane_policy_apply(C(state, nameof(state)), C(envelope, nameof(envelope)),
                                             C(keys, nameof(keys))));

        /// <summary>Verifies a signed release certificate; <paramref name="now"/> is RFC 3339 text.</summary>
        public static Answer ReleaseVerify(string envelope, string keys, string now, uint clientVersion) =>
            ReleaseVerify(Utf8(envelope, nameof(envelope)), Utf8(keys, nameof(keys)), Utf8(now, nameof(now)),
                          clientVersion);

        /// <summary>ReleaseVerify with texts as bytes.</summary>
        public static Answer ReleaseVerify(byte[] envelope, byte[] keys, byte[] now, uint clientVersion) =>
            Take(Native.zorvane_release_verify(C(envelope, nameof(envelope)), C(keys, nameof(keys)),
                                               C(now, nameof(now)), clientVersion));

        /// <summary>Verifies a signed update manifest and picks this platform's build.</summary>
        public static Answer UpdateVerify(string envelope, string keys, string platform, long currentBuild,
                                          uint rolloutBucket) =>
            UpdateVerify(Utf8(envelope, nameof(envelope)), Utf8(keys, nameof(keys)), Utf8(platform, nameof(platform)),
                         currentBuild, rolloutBucket);

        /// <summary>UpdateVerify with texts as bytes.</summary>
        public static Answer UpdateVerify(byte[] envelope, byte[] keys, byte[] platform, long currentBuild,
                                          uint rolloutBucket) =>
            Take(Native.zorvane_update_verify(C(envelope, nameof(envelope)), C(keys, nameof(keys)),
                                              C(platform, nameof(platform)), currentBuild, rolloutBucket));

        /// <summary>Verifies a signed time attestation bound to this device and to the host's nonce.</summary>
        public static Answer AttestationVerify(string envelope, string keys, string deviceId, string nonce) =>
            AttestationVerify(Utf8(envelope, nameof(envelope)), Utf8(keys, nameof(keys)),
                              Utf8(deviceId, nameof(deviceId)), Utf8(nonce, nameof(nonce)));

        /// <summary>AttestationVerify with texts as bytes.</summary>
        public static Answer AttestationVerify(byte[] envelope, byte[] keys, byte[] deviceId, byte[] nonce) =>
            Take(Native.zorvane_attestation_verify(C(envelope, nameof(envelope)), C(keys, nameof(keys)),
                                                   C(deviceId, nameof(deviceId)), C(nonce, nameof(nonce))));

        static byte[] Utf8(string text, string name)
        {
            if (text == null) throw new ArgumentNullException(name);
            if (text.IndexOf('\0') >= 0) throw new ArgumentException(name + " holds a NUL character", name);
            try
            {
                return strictUtf8.GetBytes(text);
            }
            catch (EncoderFallbackException e)
            {
                throw new ArgumentException(name + " holds a lone surrogate, which UTF-8 cannot encode", name, e);
            }
        }

        /// <summary>The bytes with a terminating NUL; null stays null, a null pointer.</summary>
        static byte[] C(byte[] text, string name)
        {
            if (text == null) return null;
            if (Array.IndexOf(text, (byte)0) >= 0) throw new ArgumentException(name + " holds a NUL byte", name);
            var terminated = new byte[text.Length + 1];
            Buffer.BlockCopy(text, 0, terminated, 0, text.Length);
            return terminated;
        }

        static Answer Take(IntPtr result)
        {
            try
            {
                return new Answer(Copy(result));
            }
            finally
            {
                Native.zorvane_string_free(result);
            }
        }

        static unsafe string Copy(IntPtr text)
        {
            byte* bytes = (byte*)text;
            int length = 0;
            while (bytes[length] != 0) length++;
            return Encoding.UTF8.GetString(bytes, length);
        }
    }
}
