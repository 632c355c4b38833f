using System;
using System.Runtime.InteropServices;

namespace Zorvane
{
    /// <summary>The seven exports of zorvane.h.</summary>
    /// <remarks>
    /// "zorvane" is resolved to the file each platform installs: zorvane.dll, libzorvane.so.0 (the runtime name on
    /// Linux, where libzorvane.so comes only with the development files) or libzorvane.dylib. On .NET a resolver does
    /// this; on Mono the Zorvane.dll.config beside the assembly does.
    /// </remarks>
    static class Native
    {
        const string Name = "zorvane";

        internal static string FileName()
        {
            if (RuntimeInformation.IsOSPlatform(OSPlatform.Windows)) return "zorvane.dll";
            if (RuntimeInformation.IsOSPlatform(OSPlatform.OSX)) return "libzorvane.dylib";
            return "libzorvane.so.0";
        }

#if NETCOREAPP3_0_OR_GREATER
        static Native()
        {
            NativeLibrary.SetDllImportResolver(typeof(Native).Assembly, (name, assembly, path) =>
                name == Name ? NativeLibrary.Load(FileName(), assembly, path) : IntPtr.Zero);
        }
#endif

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr zorvane_version();

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        internal static extern void zorvane_string_free(IntPtr text);

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        internal static extern long zorvane_clamp_offline_runtime(long seconds);

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr zorvane_policy_apply(byte[] state, byte[] envelope, byte[] keys);

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr zorvane_release_verify(byte[] envelope, byte[] keys, byte[] now,
                                                             uint clientVersion);

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr zorvane_update_verify(byte[] envelope, byte[] keys, byte[] platform,
                                                            long currentBuild, uint rolloutBucket);

        [DllImport(Name, CallingConvention = CallingConvention.Cdecl)]
        internal static extern IntPtr zorvane_attestation_verify(byte[] envelope, byte[] keys, byte[] deviceId,
                                                                 byte[] nonce);
    }
}
