"""Python binding for libzorvane, on the standard library's ctypes alone.

The shared library is found through the ZORVANE_LIBRARY environment variable,
else ctypes.util.find_library("zorvane"), else the soname libzorvane.so.0.

Text arguments take str (sent as UTF-8), bytes (sent as they are) or None (a
null pointer). Each verifying function returns the result document parsed
with json.loads: {"ok": True, ...} or {"ok": False, "error": code, ...}.
"""

import ctypes
import ctypes.util
import functools
import json
import operator
import os

__all__ = [
    "Library", "load", "version", "clamp_offline_runtime", "policy_apply", "release_verify", "update_verify",
    "attestation_verify"
]

_INT64 = (-(2**63), 2**63 - 1)
_UINT32 = (0, 2**32 - 1)


def _text(value, name):
    if value is None or isinstance(value, bytes):
        return value
    if isinstance(value, bytearray):
        return bytes(value)
    if isinstance(value, str):
        # A NUL would silently cut the text short on the C side.
        if "\0" in value:
            raise ValueError(f"{name} must not contain a NUL character")
        return value.encode("utf-8")
    raise TypeError(f"{name} must be str, bytes or None, not {type(value).__name__}")


def _integer(value, name, bounds):
    if isinstance(value, bool):
        raise TypeError(f"{name} must be an integer, not bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None
    low, high = bounds
    if not low <= number <= high:
        raise ValueError(f"{name} must be between {low} and {high}, got {number}")
    return number


class Library:
    """One loaded copy of the shared library, with its seven functions declared."""

    def __init__(self, path=None):
        if path is None:
            path = os.environ.get("ZORVANE_LIBRARY") or ctypes.util.find_library("zorvane") or "libzorvane.so.0"
        self.path = path
        lib = ctypes.CDLL(path)
        text, result = ctypes.c_char_p, ctypes.c_void_p
        declarations = {
            "zorvane_version": (ctypes.c_char_p, []),
            "zorvane_string_free": (None, [ctypes.c_void_p]),
            "zorvane_clamp_offline_runtime": (ctypes.c_int64, [ctypes.c_int64]),
            "zorvane_policy_apply": (result, [text, text, text]),
            "zorvane_release_verify": (result, [text, text, text, ctypes.c_uint32]),
            "zorvane_update_verify": (result, [text, text, text, ctypes.c_int64, ctypes.c_uint32]),
            "zorvane_attestation_verify": (result, [text, text, text, text]),
        }
        for name, (restype, argtypes) in declarations.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        self._lib = lib

    def _result(self, pointer):
        # The returned string is ours until handed back, whatever happens while reading it.
        if not pointer:
            raise RuntimeError("libzorvane returned a null pointer")
        try:
            raw = ctypes.string_at(pointer)
        finally:
            self._lib.zorvane_string_free(pointer)
        return json.loads(raw.decode("utf-8"))

    def version(self):
        """The library's version text, e.g. "0.1.0"."""
        return self._lib.zorvane_version().decode("utf-8")

    def clamp_offline_runtime(self, seconds):
        """seconds clamped to one to thirty days (86400 to 2592000)."""
        return self._lib.zorvane_clamp_offline_runtime(_integer(seconds, "seconds", _INT64))

    def policy_apply(self, state, envelope, keys):
        """Applies a signed device policy to the stored client state; on success store result["state"]."""
        args = (_text(state, "state"), _text(envelope, "envelope"), _text(keys, "keys"))
        return self._result(self._lib.zorvane_policy_apply(*args))

    def release_verify(self, envelope, keys, now, client_version):
        """Verifies a signed release certificate at the RFC 3339 time `now` for a client version (uint32)."""
        args = (_text(envelope, "envelope"), _text(keys, "keys"), _text(now, "now"),
                _integer(client_version, "client_version", _UINT32))
        return self._result(self._lib.zorvane_release_verify(*args))

    def update_verify(self, envelope, keys, platform, current_build, rollout_bucket):
        """Verifies a signed update manifest and picks this platform's build (current_build int64, bucket uint32)."""
        args = (_text(envelope, "envelope"), _text(keys, "keys"), _text(platform, "platform"),
                _integer(current_build, "current_build", _INT64),
                _integer(rollout_bucket, "rollout_bucket", _UINT32))
        return self._result(self._lib.zorvane_update_verify(*args))

    def attestation_verify(self, envelope, keys, device_id, nonce):
        """Verifies a signed time attestation bound to this device and nonce."""
        args = (_text(envelope, "envelope"), _text(keys, "keys"), _text(device_id, "device_id"),
                _text(nonce, "nonce"))
        return self._result(self._lib.zorvane_attestation_verify(*args))


@functools.lru_cache(maxsize=None)
def load(path=None):
    """The Library at `path` (default: as described above), loaded once per path."""
    return Library(path)


def version():
    """The library's version text."""
    return load().version()


def clamp_offline_runtime(seconds):
    """seconds clamped to 86400..2592000."""
    return load().clamp_offline_runtime(seconds)


def policy_apply(state, envelope, keys):
    """See Library.policy_apply."""
    return load().policy_apply(state, envelope, keys)


def release_verify(envelope, keys, now, client_version):
    """See Library.release_verify."""
    return load().release_verify(envelope, keys, now, client_version)


def update_verify(envelope, keys, platform, current_build, rollout_bucket):
    """See Library.update_verify."""
    return load().update_verify(envelope, keys, platform, current_build, rollout_bucket)


def attestation_verify(envelope, keys, device_id, nonce):
    """See Library.attestation_verify."""
    return load().attestation_verify(envelope, keys, device_id, nonce)
