"""Python binding for libzorvane, on the standard library's ctypes alone.

The shared library is looked for, in this order, until one loads:

1. the path in the environment variable ZORVANE_LIBRARY, when it is set (and
   then nowhere else);
2. the copy inside this package, which a platform wheel carries;
3. the libdir that pkg-config gives for zorvane (`pkg-config --variable=libdir
   zorvane`, with PKG_CONFIG naming another program), so a library installed
   into any prefix on PKG_CONFIG_PATH is found;
4. the lib folders of this Python environment's prefix (sys.prefix: the
   virtual environment, or the interpreter's own prefix);
5. the dynamic loader's usual search for the library's name (on Linux the
   soname libzorvane.so.0: LD_LIBRARY_PATH, the ldconfig cache, /lib and
   /usr/lib), then ctypes.util.find_library("zorvane");
6. the lib folders of /usr/local and /usr.

Text arguments take str (sent as UTF-8), bytes or bytearray (sent as they are)
or None (a null pointer). A text argument that holds a NUL byte is refused
before the library is called, naming the argument: the library reads a text
only up to its first NUL, so it would see another text than the one passed.
Here that is a ValueError. Each verifying function returns a Result: a dict of
the result document's members ({"ok": True, ...} or {"ok": False, "error":
code, ...}) that also keeps the text the library wrote.
"""
import ctypes
import ctypes.util
import enum
import functools
import json
import operator
import os
import subprocess
import sys
import sysconfig
from typing import Any, Dict, List, Optional, Tuple, Union

__version__ = "0.1.0"

__all__ = [
    "Code", "Library", "LibraryNotFoundError", "Result", "Text", "load", "version", "clamp_offline_runtime",
    "policy_apply", "release_verify", "update_verify", "attestation_verify", "candidates", "LIBRARY_NAME",
    "__version__"
]


def _library_name() -> str:
    """The file name the library has on this platform, as the loader asks for it."""
    if sys.platform == "win32":
        return "zorvane.dll"
    if sys.platform == "darwin":
        return "libzorvane.dylib"
    return "libzorvane.so.0"


#: The library's file name on this platform ("libzorvane.so.0", "libzorvane.dylib" or "zorvane.dll").
LIBRARY_NAME = _library_name()
#: The name kept from earlier releases: the same as LIBRARY_NAME.
SONAME = LIBRARY_NAME

#: What a text argument may be.
Text = Union[str, bytes, bytearray, None]

_INT64 = (-(2**63), 2**63 - 1)
_UINT32 = (0, 2**32 - 1)


class LibraryNotFoundError(OSError):
    """No copy of libzorvane could be loaded; the message says where the binding looked."""


class Code(str, enum.Enum):
    """Every error code the library answers, in the library's order; each compares equal to its text."""

    INVALID_ENVELOPE_JSON = "invalid_envelope_json"
    INVALID_KEYS = "invalid_keys"
    INVALID_STATE = "invalid_state"
    INVALID_NOW = "invalid_now"
    INVALID_ARGUMENT = "invalid_argument"
    MALFORMED_ENVELOPE = "malformed_envelope"
    UNKNOWN_KEY = "unknown_key"
    BAD_ENCODING = "bad_encoding"
    BAD_SIGNATURE = "bad_signature"
    PAYLOAD_NOT_JSON = "payload_not_json"
    UNKNOWN_TYPE = "unknown_type"
    DEVICE_MISMATCH = "device_mismatch"
    NONCE_MISMATCH = "nonce_mismatch"
    MALFORMED_ATTESTATION = "malformed_attestation"
    ROLLBACK = "rollback"
    CONFLICTING_DUPLICATE = "conflicting_duplicate"
    WEAKER_WITHOUT_RELEASE = "weaker_without_release"
    RELEASE_TOO_EARLY = "release_too_early"
    MALFORMED_CERTIFICATE = "malformed_certificate"
    NOT_EFFECTIVE_UNTIL = "not_effective_until"
    CLIENT_TOO_OLD = "client_too_old"
    MALFORMED_MANIFEST = "malformed_manifest"
    NO_BUILD_FOR_PLATFORM = "no_build_for_platform"
    NOT_NEWER = "not_newer"
    NOT_IN_ROLLOUT = "not_in_rollout"
    INSECURE_URL = "insecure_url"
    INTERNAL = "internal"


class Result(Dict[str, Any]):
    """A result document: a dict of its members, plus the exact text the library wrote."""

    def __init__(self, text: str) -> None:
        """Parses the result text; the text stays available as `text`."""
        super().__init__(json.loads(text))
        self.text = text

    @property
    def ok(self) -> bool:
        """True when the document's "ok" member is true."""
        return self.get("ok") is True

    @property
    def error(self) -> Optional[str]:
        """The error code of a failure, or None on success."""
        code = self.get("error")
        return code if isinstance(code, str) else None

    @property
    def code(self) -> Optional[Code]:
        """The error code of a failure as a Code (INTERNAL for a code this package does not know), or None."""
        code = self.error
        if code is None:
            return None if self.ok else Code.INTERNAL
        try:
            return Code(code)
        except ValueError:
            return Code.INTERNAL

    @property
    def state_text(self) -> Optional[str]:
        """For a policy success, the "state" member exactly as the library wrote it, else None.

        Store this text and pass it back as `state` next time: it is the
        library's own bytes, never a re-serialisation of the parsed dict.
        """
        return _member_text(self.text, "state")

    def __repr__(self) -> str:
        return "Result(%s)" % dict.__repr__(self)


def _skip_string(text: str, i: int) -> int:
    """The index just past the JSON string starting at text[i]."""
    i += 1
    while i < len(text):
        if text[i] == "\\":
            i += 2
            continue
        if text[i] == '"':
            return i + 1
        i += 1
    raise ValueError("cut-off string in a result document")


def _skip_value(text: str, i: int) -> int:
    """The index just past the compact JSON value starting at text[i]."""
    if text[i] == '"':
        return _skip_string(text, i)
    if text[i] not in "{[":
        while i < len(text) and text[i] not in ",}]":
            i += 1
        return i
    depth = 0
    while i < len(text):
        c = text[i]
        if c == '"':
            i = _skip_string(text, i)
            continue
        i += 1
        if c in "{[":
            depth += 1
        elif c in "}]":
            depth -= 1
            if depth == 0:
                return i
    raise ValueError("cut-off value in a result document")


def _member_text(text: str, name: str) -> Optional[str]:
    """The JSON text of the top-level member `name` of a compact object, as written, or None."""
    if not text.startswith("{"):
        return None
    i = 1
    while i < len(text) and text[i] == '"':
        name_end = _skip_string(text, i)
        value_end = _skip_value(text, name_end + 1)
        if json.loads(text[i:name_end]) == name:
            return text[name_end + 1:value_end]
        if value_end >= len(text) or text[value_end] != ",":
            return None
        i = value_end + 1
    return None


def _text(value: Text, name: str) -> Optional[bytes]:
    # bytes go to the library as they are, the way a C host's buffer would,
    # except that no text is ever cut short at a NUL.
    if value is None:
        return None
    if isinstance(value, (bytes, bytearray)):
        data = bytes(value)
    elif isinstance(value, str):
        if "\0" in value:
            raise ValueError(f"{name} holds a NUL byte, which the library would read as the end of the text")
        return value.encode("utf-8")
    else:
        raise TypeError(f"{name} must be str, bytes or None, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{name} holds a NUL byte, which the library would read as the end of the text")
    return data


def _integer(value: int, name: str, bounds: Tuple[int, int]) -> int:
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


def _lib_dirs(prefix: str) -> List[str]:
    """The folders a CMake install into `prefix` may have put the library in."""
    multiarch = sysconfig.get_config_var("MULTIARCH")
    names = ["lib", "lib64"] + ([os.path.join("lib", multiarch)] if multiarch else [])
    if sys.platform == "win32":
        # CMake installs a DLL into bin.
        names.insert(0, "bin")
    return [os.path.join(prefix, n) for n in names]


def _pkg_config_libdir() -> Optional[str]:
    """The libdir pkg-config gives for zorvane, or None where it knows none (or cannot run)."""
    program = os.environ.get("PKG_CONFIG") or "pkg-config"
    try:
        answer = subprocess.run([program, "--variable=libdir", "zorvane"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, universal_newlines=True, timeout=30, check=False)
    except (OSError, subprocess.SubprocessError):
        return None
    libdir = answer.stdout.strip()
    # The installed zorvane.pc names its libdir relative to its own folder.
    return os.path.normpath(libdir) if answer.returncode == 0 and libdir else None


def candidates() -> List[str]:
    """The paths and names load() tries when ZORVANE_LIBRARY is not set, in order."""
    found = [os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)]
    libdir = _pkg_config_libdir()
    if libdir:
        found.append(os.path.join(libdir, LIBRARY_NAME))
    for prefix in dict.fromkeys([sys.prefix, sys.base_prefix]):
        found += [os.path.join(d, LIBRARY_NAME) for d in _lib_dirs(prefix)]
    found.append(LIBRARY_NAME)
    name = ctypes.util.find_library("zorvane")
    if name:
        found.append(name)
    for prefix in ("/usr/local", "/usr"):
        found += [os.path.join(d, LIBRARY_NAME) for d in _lib_dirs(prefix)]
    return list(dict.fromkeys(found))


def _open(path: Optional[str]) -> Tuple[ctypes.CDLL, str]:
    if path is not None:
        return ctypes.CDLL(path), path
    chosen = os.environ.get("ZORVANE_LIBRARY")
    if chosen:
        try:
            return ctypes.CDLL(chosen), chosen
        except OSError as e:
            raise LibraryNotFoundError(f"ZORVANE_LIBRARY is set to {chosen!r}, which cannot be loaded: {e}") from None
    tried = candidates()
    for candidate in tried:
        # A bare name goes through the loader's search; a path must exist.
        if os.sep in candidate and not os.path.exists(candidate):
            continue
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError:
            continue
    raise LibraryNotFoundError(f"{LIBRARY_NAME} was not found (tried: {', '.join(tried)}). Install the library into "
                               "one of those places, add the folder of its zorvane.pc to PKG_CONFIG_PATH, or set the "
                               f"environment variable ZORVANE_LIBRARY to the path of {LIBRARY_NAME}.")


class Library:
    """One loaded copy of the shared library, with its seven functions declared."""

    def __init__(self, path: Optional[str] = None) -> None:
        """Loads the library at `path`, or the one found as the module docstring describes."""
        lib, self.path = _open(path)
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

    def _result(self, pointer: Optional[int]) -> Result:
        # The returned string is ours until handed back, whatever happens while reading it.
        if not pointer:
            raise RuntimeError("libzorvane returned a null pointer")
        try:
            raw = ctypes.string_at(pointer)
        finally:
            self._lib.zorvane_string_free(pointer)
        return Result(raw.decode("utf-8"))

    def version(self) -> str:
        """The library's version text, e.g. "0.1.0"."""
        text: bytes = self._lib.zorvane_version()
        return text.decode("utf-8")

    def clamp_offline_runtime(self, seconds: int) -> int:
        """seconds clamped to one to thirty days (86400 to 2592000)."""
        clamped: int = self._lib.zorvane_clamp_offline_runtime(_integer(seconds, "seconds", _INT64))
        return clamped

    def policy_apply(self, state: Text, envelope: Text, keys: Text) -> Result:
        """Applies a signed device policy to the stored client state; on success store result.state_text."""
        args = (_text(state, "state"), _text(envelope, "envelope"), _text(keys, "keys"))
        return self._result(self._lib.zorvane_policy_apply(*args))

    def release_verify(self, envelope: Text, keys: Text, now: Text, client_version: int) -> Result:
        """Verifies a signed release certificate at the RFC 3339 time `now` for a client version (uint32)."""
        args = (_text(envelope, "envelope"), _text(keys, "keys"), _text(now, "now"),
                _integer(client_version, "client_version", _UINT32))
        return self._result(self._lib.zorvane_release_verify(*args))

    def update_verify(self, envelope: Text, keys: Text, platform: Text, current_build: int,
                      rollout_bucket: int) -> Result:
        """Verifies a signed update manifest and picks this platform's build (current_build int64, bucket uint32)."""
        args = (_text(envelope, "envelope"), _text(keys, "keys"), _text(platform, "platform"),
                _integer(current_build, "current_build", _INT64),
                _integer(rollout_bucket, "rollout_bucket", _UINT32))
        return self._result(self._lib.zorvane_update_verify(*args))

    def attestation_verify(self, envelope: Text, keys: Text, device_id: Text, nonce: Text) -> Result:
        """Verifies a signed time attestation bound to this device and nonce."""
        args = (_text(envelope, "envelope"), _text(keys, "keys"), _text(device_id, "device_id"),
                _text(nonce, "nonce"))
        return self._result(self._lib.zorvane_attestation_verify(*args))


@functools.lru_cache(maxsize=None)
def load(path: Optional[str] = None) -> Library:
    """The Library at `path` (default: found as described above), loaded once per path."""
    return Library(path)


def version() -> str:
    """The library's version text (__version__ is this package's)."""
    return load().version()


def clamp_offline_runtime(seconds: int) -> int:
    """seconds clamped to 86400..2592000."""
    return load().clamp_offline_runtime(seconds)


def policy_apply(state: Text, envelope: Text, keys: Text) -> Result:
    """See Library.policy_apply."""
    return load().policy_apply(state, envelope, keys)


def release_verify(envelope: Text, keys: Text, now: Text, client_version: int) -> Result:
    """See Library.release_verify."""
    return load().release_verify(envelope, keys, now, client_version)


def update_verify(envelope: Text, keys: Text, platform: Text, current_build: int, rollout_bucket: int) -> Result:
    """See Library.update_verify."""
    return load().update_verify(envelope, keys, platform, current_build, rollout_bucket)


def attestation_verify(envelope: Text, keys: Text, device_id: Text, nonce: Text) -> Result:
    """See Library.attestation_verify."""
    return load().attestation_verify(envelope, keys, device_id, nonce)
