#!/usr/bin/env python3
"""Writes the conformance vectors in tests/vectors/conformance/.

Every envelope is really signed, with Ed25519 keys made from fixed seeds (the
same seeds as tests/support/signer.h), so the output is the same on every run.
The expected result texts are written out here from the documented rules; the
library is never asked for them. Run: python3 tests/vectors/make_conformance.py
"""

import base64
import ctypes
import ctypes.util
import json
import pathlib

OUT_DIR = pathlib.Path(__file__).resolve().parent / "conformance"

# ---------------------------------------------------------------------------
# Signing through libcrypto (Ed25519 signatures are deterministic).

_crypto = ctypes.CDLL(ctypes.util.find_library("crypto") or "libcrypto.so.3")
_crypto.EVP_PKEY_new_raw_private_key.restype = ctypes.c_void_p
_crypto.EVP_PKEY_new_raw_private_key.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
_crypto.EVP_PKEY_get_raw_public_key.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t)]
_crypto.EVP_PKEY_free.argtypes = [ctypes.c_void_p]
_crypto.EVP_MD_CTX_new.restype = ctypes.c_void_p
_crypto.EVP_MD_CTX_free.argtypes = [ctypes.c_void_p]
_crypto.EVP_DigestSignInit.argtypes = [ctypes.c_void_p] * 5
_crypto.EVP_DigestSign.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p,
                                   ctypes.c_size_t]
_NID_ED25519 = 1087
# Order of the Ed25519 group.
_L = 2**252 + 27742317777372353535851937790883648493


def b64(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


class Key:
    def __init__(self, key_id: str, seed_byte: int):
        self.id = key_id
        self.seed = bytes([seed_byte]) * 32
        pkey = self._pkey()
        out = ctypes.create_string_buffer(32)
        size = ctypes.c_size_t(32)
        assert _crypto.EVP_PKEY_get_raw_public_key(pkey, out, ctypes.byref(size)) == 1 and size.value == 32
        _crypto.EVP_PKEY_free(pkey)
        self.public = out.raw
        self.public_b64 = b64(self.public)

    def _pkey(self):
        pkey = _crypto.EVP_PKEY_new_raw_private_key(_NID_ED25519, None, self.seed, 32)
        assert pkey
        return pkey

    def sign(self, message: bytes) -> bytes:
        pkey = self._pkey()
        ctx = _crypto.EVP_MD_CTX_new()
        sig = ctypes.create_string_buffer(64)
        size = ctypes.c_size_t(64)
        assert _crypto.EVP_DigestSignInit(ctx, None, None, None, pkey) == 1
        assert _crypto.EVP_DigestSign(ctx, sig, ctypes.byref(size), message, len(message)) == 1
        _crypto.EVP_MD_CTX_free(ctx)
        _crypto.EVP_PKEY_free(pkey)
        return sig.raw


P1 = Key("P1", 0x11)
R1 = Key("R1", 0x22)
U1 = Key("U1", 0x33)
P2 = Key("P2", 0x44)

# ---------------------------------------------------------------------------
# Hand-written JSON texts. `q` and `obj` follow the result writer's rules
# (compact, members in byte order of their names, only the short escapes), so
# the texts they build are what a correct library writes.

_SHORT_ESCAPES = {'"': '\\"', "\\": "\\\\", "\b": "\\b", "\t": "\\t", "\n": "\\n", "\f": "\\f", "\r": "\\r"}


def q(text: str) -> str:
    out = []
    for ch in text:
        if ch in _SHORT_ESCAPES:
            out.append(_SHORT_ESCAPES[ch])
        elif ord(ch) < 0x20:
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def obj(members: dict) -> str:
    """An object text from raw member texts; a member whose text is None is left out."""
    names = sorted((n for n, v in members.items() if v is not None), key=lambda n: n.encode())
    return "{" + ",".join(q(n) + ":" + members[n] for n in names) + "}"


def err(code: str) -> str:
    return '{"error":' + q(code) + ',"ok":false}'


def key_list(*keys: Key) -> str:
    return "[" + ",".join(obj({"id": q(k.id), "public": q(k.public_b64)}) for k in keys) + "]"


def key_set(policy=(P1,), release=(R1,), update=(U1,)) -> str:
    return obj({"policy_keys": key_list(*policy), "release_keys": key_list(*release), "update_keys": key_list(*update)})


KEYS = key_set()


def family_keys(list_name: str, key: Key, other: str = None, foreign: Key = None) -> str:
    """A small key set pinning only what a case needs (entries in the two-element array form)."""
    members = {list_name: '[[' + q(key.id) + "," + q(key.public_b64) + "]]"}
    if other:
        members[other] = '[[' + q(foreign.id) + "," + q(foreign.public_b64) + "]]"
    return obj(members)


POL_KEYS = family_keys("policy_keys", P1)
REL_KEYS = family_keys("release_keys", R1)
UPD_KEYS = family_keys("update_keys", U1)


def envelope(key: Key, payload, **members) -> str:
    """A signed envelope; keyword members replace the signed ones (raw JSON text, None drops the member)."""
    data = payload.encode() if isinstance(payload, str) else payload
    fields = {"alg": q("Ed25519"), "key_id": q(key.id), "payload_b64": q(b64(data)), "sig": q(b64(key.sign(data)))}
    fields.update(members)
    return obj(fields)


def text_arg(value):
    """Texts travel as JSON strings; bytes that are not UTF-8 (or hold a NUL) as {"hex": ...}."""
    if isinstance(value, bytes):
        try:
            decoded = value.decode("utf-8")
            if "\0" not in decoded:
                return decoded
        except UnicodeDecodeError:
            pass
        return {"hex": value.hex()}
    return value


def case(name: str, export: str, expected, **args) -> dict:
    return {"name": name, "export": export, "args": {k: text_arg(v) for k, v in args.items()}, "expected": expected}


def nested_arrays(depth: int) -> str:
    return "[" * depth + "]" * depth


# ---------------------------------------------------------------------------
# Envelope failures, shared by the four families: each family verifies with
# its own key list, so every family gets the five codes through its own export.


# The cases kept when a family only needs each envelope code once.
_SHORT = {"envelope empty array", "alg lower case", "unknown key id with undecodable texts",
          "key pinned only for another family", "payload_b64 with plus", "sig of 63 bytes", "sig of another payload",
          "signed payload is an array", "signed empty object", "alg written twice, last Ed25519"}


def envelope_cases(make, key: Key, payload: str, own_list: str, foreign: Key, foreign_list: str, full: bool) -> list:
    """`make(name, expected, envelope, keys)` builds one case of the family (expected None: its success);
    `foreign` is pinned only under `foreign_list`."""
    good = envelope(key, payload)
    sig = key.sign(payload.encode())
    s_plus_l = (int.from_bytes(sig[32:], "little") + _L).to_bytes(32, "little")
    other = payload.replace("}", ',"extra":1}', 1) if payload.startswith("{") else payload + " "
    cases = [
        make("envelope null", err("malformed_envelope"), "null"),
        make("envelope number", err("malformed_envelope"), "5"),
        make("envelope empty array", err("malformed_envelope"), "[]"),
        make("envelope empty object", err("malformed_envelope"), "{}"),
        make("alg lower case", err("malformed_envelope"), envelope(key, payload, alg=q("ed25519"))),
        make("alg number", err("malformed_envelope"), envelope(key, payload, alg="1")),
        make("alg missing", err("malformed_envelope"), envelope(key, payload, alg=None)),
        make("key_id number", err("malformed_envelope"), envelope(key, payload, key_id="1")),
        make("payload_b64 missing", err("malformed_envelope"), envelope(key, payload, payload_b64=None)),
        make("sig null", err("malformed_envelope"), envelope(key, payload, sig="null")),
        make("wrong alg and no sig", err("malformed_envelope"), envelope(key, payload, alg=q("RS256"), sig=None)),
        make("unknown key id with undecodable texts", err("unknown_key"),
             envelope(key, payload, key_id=q("nobody"), payload_b64=q("!!"), sig=q("!!"))),
        make("key id differs in case", err("unknown_key"), envelope(key, payload, key_id=q(key.id.lower()))),
        make("key pinned only for another family", err("unknown_key"), envelope(foreign, payload),
             family_keys(own_list, key, foreign_list, foreign)),
        make("payload_b64 with plus", err("bad_encoding"), envelope(key, payload, payload_b64=q("+" + b64(
            payload.encode())[1:]))),
        make("bad payload_b64 reported before short sig", err("bad_encoding"),
             envelope(key, payload, payload_b64=q("e30/"), sig=q("AAAA"))),
        make("sig with space", err("bad_encoding"), envelope(key, payload, sig=q(b64(sig)[:40] + " " + b64(sig)[40:]))),
        make("sig of 63 bytes", err("bad_signature"), envelope(key, payload, sig=q(b64(sig[:63])))),
        make("sig of 65 bytes", err("bad_signature"), envelope(key, payload, sig=q(b64(sig + b"\0")))),
        make("sig of another payload", err("bad_signature"),
             envelope(key, payload, payload_b64=q(b64(other.encode())))),
        make("sig over the base64url text", err("bad_signature"),
             envelope(key, payload, sig=q(b64(key.sign(b64(payload.encode()).encode()))))),
        make("sig with S plus L", err("bad_signature"), envelope(key, payload, sig=q(b64(sig[:32] + s_plus_l)))),
        make("signed payload is an array", err("payload_not_json"), envelope(key, "[]")),
        make("signed payload is a string", err("payload_not_json"), envelope(key, '"x"')),
        make("signed payload has a stray character", err("payload_not_json"), envelope(key, payload + "x")),
        make("signed payload has invalid UTF-8", err("payload_not_json"), envelope(key, b'{"a":"\xff"}')),
        make("signed payload has a NUL byte", err("payload_not_json"), envelope(key, payload.encode() + b"\0")),
        make("signed payload nested 128 deep", err("payload_not_json"),
             envelope(key, '{"a":' + nested_arrays(127) + "}")),
        make("signed payload is empty", err("payload_not_json"), envelope(key, "")),
        make("signed empty object", err("unknown_type"), envelope(key, "{}")),
        # A repeated member keeps its last value, and unknown members are ignored.
        make("alg written twice, last Ed25519", None, good.replace('{"alg":', '{"alg":"none","alg":', 1)),
    ]
    return cases if full else [c for c in cases if c["name"] in _SHORT]


# ---------------------------------------------------------------------------
# zorvane_release_verify

NOW = "2025-03-01T00:00:00Z"
REL_EXPORT = "zorvane_release_verify"


def rel_payload(**members) -> str:
    base = {"effective_at": q(NOW), "minimum_client_version": "7", "type": q("global_release"), "v": "1"}
    base.update(members)
    return obj(base)


def rel_ok(effective_at=NOW, key_id="R1", minimum=7, reason="service_shutdown") -> str:
    return obj({"effective_at": q(effective_at), "key_id": q(key_id), "minimum_client_version": str(minimum),
                "ok": "true", "reason": q(reason)})


def rel(name, expected, env, keys=REL_KEYS, now=NOW, client_version=7):
    return case(name, REL_EXPORT, expected, envelope=env, keys=keys, now=now, client_version=client_version)


def release_cases() -> list:
    good = envelope(R1, rel_payload())

    def signed(**members):
        return envelope(R1, rel_payload(**members))

    def too_new(effective_at):
        return '{"effective_at":' + q(effective_at) + ',"error":"not_effective_until","ok":false}'

    def too_old(minimum):
        return '{"error":"client_too_old","minimum_client_version":' + str(minimum) + ',"ok":false}'

    cases = [
        rel("success without reason", rel_ok(), good),
        rel("success with all three lists pinned", rel_ok(), good, keys=KEYS),
        rel("reason is echoed", rel_ok(reason="expired"), signed(reason=q("expired"))),
        rel("reason of another type counts as absent", rel_ok(), signed(reason="7")),
        rel("empty reason is echoed", rel_ok(reason=""), signed(reason=q(""))),
        rel("unknown members are ignored", rel_ok(), signed(note='{"a":[1,2]}')),
        rel("now with an offset is the same instant", rel_ok(), good, now="2025-03-01T02:00:00+02:00"),
        rel("effective_at is reported in UTC", rel_ok(), signed(effective_at=q("2025-03-01T01:00:00+01:00"))),
        rel("fraction of effective_at is dropped", rel_ok(effective_at="2025-02-28T23:59:59Z"),
            signed(effective_at=q("2025-02-28T23:59:59.999Z"))),
        rel("leap second is reported as second 59", rel_ok(effective_at="2016-12-31T23:59:59Z"),
            signed(effective_at=q("2016-12-31T23:59:60Z"))),
        rel("now with space separator and lower case z", rel_ok(), good, now="2025-03-01 00:00:00z"),
        rel("effective_at before year 0 in UTC is written empty", rel_ok(effective_at=""),
            signed(effective_at=q("0000-01-01T00:30:00+01:00"))),
        rel("client version equal to minimum", rel_ok(), good, client_version=7),
        rel("largest client version", rel_ok(minimum=4294967295), signed(minimum_client_version="4294967295"),
            client_version=4294967295),
        rel("minimum of 2^63-1 is accepted", too_old(9223372036854775807),
            signed(minimum_client_version="9223372036854775807"), client_version=4294967295),
        rel("one second early", too_new("2025-03-01T00:00:01Z"), signed(effective_at=q("2025-03-01T00:00:01Z"))),
        rel("half a second early shows the whole second", too_new(NOW),
            signed(effective_at=q("2025-03-01T00:00:00.5Z"))),
        rel("early and too old gives not_effective_until", too_new("2025-03-02T00:00:00Z"),
            signed(effective_at=q("2025-03-02T00:00:00Z")), client_version=1),
        rel("early beyond year 9999 in UTC is written empty", too_new(""),
            signed(effective_at=q("9999-12-31T23:30:00-01:00"))),
        rel("client one below minimum", too_old(7), good, client_version=6),
        rel("minimum above 2^32-1", too_old(4294967296), signed(minimum_client_version="4294967296"),
            client_version=4294967295),
        rel("client version 0", too_old(7), good, client_version=0),
    ]
    for label, value in [("zero", "0"), ("negative", "-1"), ("1.0", "1.0"), ("1e0", "1e0"), ("string", '"3"'),
                         ("true", "true"), ("2^63", "9223372036854775808"), ("absent", None)]:
        cases.append(rel("minimum_client_version " + label, err("malformed_certificate"),
                         signed(minimum_client_version=value)))
    for label, value in [("absent", None), ("number", "20250301"), ("date only", q("2025-03-01")),
                         ("no offset", q("2025-03-01T00:00:00")), ("not a leap day", q("2025-02-29T00:00:00Z")),
                         ("trailing space", q(NOW + " "))]:
        cases.append(rel("effective_at " + label, err("malformed_certificate"), signed(effective_at=value)))
    cases += [
        rel("malformed minimum on an early certificate", err("malformed_certificate"),
            signed(effective_at=q("2030-01-01T00:00:00Z"), minimum_client_version="0")),
        rel("bad effective_at on a too old client", err("malformed_certificate"),
            signed(effective_at=q("soon")), client_version=0),
    ]
    for label, members in [("type of attestation", {"type": q("time_attestation")}),
                           ("type in other case", {"type": q("Global_release")}), ("type absent", {"type": None}),
                           ("v 2", {"v": "2"}), ("v 1.0", {"v": "1.0"}), ("v string", {"v": '"1"'}),
                           ("v absent", {"v": None})]:
        cases.append(rel(label, err("unknown_type"), signed(**members)))
    cases.append(rel("attestation signed with a release key", err("unknown_type"), envelope(R1, att_payload())))
    for label, now in [("null", None), ("empty", ""), ("no offset", "2025-03-01T00:00:00"),
                       ("trailing line feed", NOW + "\n"), ("hour 24", "2025-03-01T24:00:00Z"),
                       ("offset without colon", "2025-03-01T00:00:00+0000"), ("not UTF-8", b"2025-03-01T00:00:00\xe9"),
                       ("JSON quoted", '"' + NOW + '"')]:
        cases.append(rel("now " + label, err("invalid_now"), good, now=now))
    cases += [
        rel("null envelope before everything", err("invalid_envelope_json"), None, keys=None, now=None),
        rel("bad keys before bad now", err("invalid_keys"), good, keys="{", now=None),
        rel("keys without release_keys", err("unknown_key"), good, keys=family_keys("policy_keys", R1,
                                                                                    "update_keys", R1)),
    ]
    cases += envelope_cases(lambda n, e, env, keys=REL_KEYS: rel(n, e or rel_ok(), env, keys), R1, rel_payload(),
                            "release_keys", P1, "policy_keys", full=True)
    return cases


# ---------------------------------------------------------------------------
# zorvane_update_verify

SHA = "0123456789abcdef" * 4
URL = "https://dl.example.test/z-42.tar.gz"
PLATFORM = "linux-x64"
UPD_EXPORT = "zorvane_update_verify"


def entry(**members) -> str:
    base = {"build": "42", "name": q("Build 4.2"), "rollout": "50", "sha256": q(SHA), "size": "1048576", "url": q(URL)}
    base.update(members)
    return obj(base)


_DEFAULT_BUILDS = object()


def manifest(builds=_DEFAULT_BUILDS, **members) -> str:
    """A manifest with the given "builds" text (None leaves it out)."""
    base = {"builds": obj({PLATFORM: entry()}) if builds is _DEFAULT_BUILDS else builds, "type": q("client_update"),
            "v": "1"}
    base.update(members)
    return obj(base)


def upd_ok(build=42, name="Build 4.2", platform=PLATFORM, sha=SHA, size=1048576, url=URL) -> str:
    return obj({"build": str(build), "key_id": q("U1"), "name": q(name), "ok": "true", "platform": q(platform),
                "sha256": q(sha), "size": str(size), "url": q(url)})


def upd(name, expected, env, keys=UPD_KEYS, platform=PLATFORM, current_build=41, rollout_bucket=10):
    return case(name, UPD_EXPORT, expected, envelope=env, keys=keys, platform=platform, current_build=current_build,
                rollout_bucket=rollout_bucket)


def update_cases() -> list:
    def signed_entry(**members):
        return envelope(U1, manifest(obj({PLATFORM: entry(**members)})))

    def not_newer(build):
        return '{"build":' + str(build) + ',"error":"not_newer","ok":false}'

    good = envelope(U1, manifest())
    cases = [
        upd("success", upd_ok(), good),
        upd("success with all three lists pinned", upd_ok(), good, keys=KEYS),
        upd("build far above a negative current build", upd_ok(), good, current_build=-9223372036854775808),
        upd("url of just the scheme", upd_ok(url="https://"), signed_entry(url=q("https://"))),
        upd("unknown members ignored at both levels", upd_ok(),
            envelope(U1, manifest(obj({PLATFORM: entry(arch='"x"')}), channel='"beta"'))),
        upd("top-level rollout has no effect", upd_ok(), envelope(U1, manifest(rollout="0")), rollout_bucket=49),
        upd("malformed entry under another platform", upd_ok(),
            envelope(U1, manifest(obj({PLATFORM: entry(), "win-x64": '{"build":"x"}'})))),
        upd("empty platform matches the empty name", upd_ok(platform=""), envelope(U1, manifest(obj({"": entry()}))),
            platform=""),
        upd("largest build and size", upd_ok(build=9223372036854775807, size=9223372036854775807),
            signed_entry(build="9223372036854775807", size="9223372036854775807"),
            current_build=9223372036854775806),
        upd("build equal to current", not_newer(42), good, current_build=42),
        upd("build below current", not_newer(42), good, current_build=9223372036854775807),
        upd("rollout absent admits bucket 99", upd_ok(), signed_entry(rollout=None), rollout_bucket=99),
        upd("rollout absent refuses bucket 100", err("not_in_rollout"), signed_entry(rollout=None), rollout_bucket=100),
        upd("rollout null admits bucket 99", upd_ok(), signed_entry(rollout="null"), rollout_bucket=99),
        upd("rollout null refuses bucket 100", err("not_in_rollout"), signed_entry(rollout="null"), rollout_bucket=100),
        upd("rollout 0 refuses bucket 0", err("not_in_rollout"), signed_entry(rollout="0"), rollout_bucket=0),
        upd("rollout 1 admits bucket 0", upd_ok(), signed_entry(rollout="1"), rollout_bucket=0),
        upd("rollout 1 refuses bucket 1", err("not_in_rollout"), signed_entry(rollout="1"), rollout_bucket=1),
        upd("rollout 50 refuses bucket 50", err("not_in_rollout"), good, rollout_bucket=50),
        upd("rollout 100 refuses the largest bucket", err("not_in_rollout"), signed_entry(rollout="100"),
            rollout_bucket=4294967295),
        upd("http url", err("insecure_url"), signed_entry(url=q("http://dl.example.test/z"))),
        upd("upper-case scheme", err("insecure_url"), signed_entry(url=q("HTTPS://dl.example.test/z"))),
        upd("url shorter than the scheme", err("insecure_url"), signed_entry(url=q("https:/"))),
        upd("builds without the platform", err("no_build_for_platform"),
            envelope(U1, manifest(obj({"win-x64": entry()})))),
        upd("platform differs in case", err("no_build_for_platform"), good, platform="Linux-x64"),
        upd("string under the platform", err("no_build_for_platform"),
            envelope(U1, manifest(obj({PLATFORM: q("42")})))),
        upd("empty builds", err("no_build_for_platform"), envelope(U1, manifest("{}"))),
        upd("empty platform without an empty name", err("no_build_for_platform"), good, platform=""),
        upd("builds absent", err("malformed_manifest"), envelope(U1, manifest(None))),
        upd("builds is a list", err("malformed_manifest"), envelope(U1, manifest("[" + entry() + "]"))),
        upd("builds is null", err("malformed_manifest"), envelope(U1, manifest("null"))),
        # The checks run in a fixed order: form, then https, then newness, then the rollout share.
        upd("bad digest beats http url", err("malformed_manifest"),
            signed_entry(sha256=q(SHA[:63]), url=q("http://x"))),
        upd("http url beats not newer", err("insecure_url"), signed_entry(url=q("http://x")), current_build=42),
        upd("not newer beats bad rollout", not_newer(42), signed_entry(rollout="150"), current_build=42),
        upd("bad rollout on a newer build", err("malformed_manifest"), signed_entry(rollout="150")),
    ]
    for label, members in [
            ("build absent", {"build": None}), ("build 0", {"build": "0"}), ("build negative", {"build": "-1"}),
            ("build 5.0", {"build": "5.0"}), ("build string", {"build": '"42"'}),
            ("build 2^63", {"build": "9223372036854775808"}), ("name empty", {"name": q("")}),
            ("name number", {"name": "1"}), ("url empty", {"url": q("")}), ("url absent", {"url": None}),
            ("sha256 of 63", {"sha256": q(SHA[:63])}), ("sha256 of 65", {"sha256": q(SHA + "0")}),
            ("sha256 upper case", {"sha256": q(SHA.upper())}), ("sha256 not hex", {"sha256": q("g" * 64)}),
            ("size 0", {"size": "0"}), ("size absent", {"size": None}), ("size -0", {"size": "-0"}),
            ("rollout 101", {"rollout": "101"}), ("rollout -1", {"rollout": "-1"}), ("rollout -0", {"rollout": "-0"}),
            ("rollout 50.5", {"rollout": "50.5"}), ("rollout string", {"rollout": '"50"'}),
            ("rollout true", {"rollout": "true"}), ("rollout 50.0", {"rollout": "50.0"})]:
        cases.append(upd(label, err("malformed_manifest"), signed_entry(**members)))
    for label, members in [("v 2", {"v": "2"}), ("v string", {"v": '"1"'}), ("v 1.0", {"v": "1.0"}),
                           ("v absent", {"v": None}), ("type in other case", {"type": q("Client_update")}),
                           ("type absent", {"type": None})]:
        cases.append(upd(label, err("unknown_type"), envelope(U1, manifest(**members))))
    cases += [
        upd("platform null", err("invalid_argument"), good, platform=None),
        upd("platform not UTF-8", err("invalid_argument"), good, platform=b"\xe9"),
        upd("platform with an overlong slash", err("invalid_argument"), good, platform=b"linux\xc0\xafx64"),
        upd("null platform and bad keys", err("invalid_keys"), good, keys="[[],[],[],[]]", platform=None),
        upd("null platform and bad envelope", err("invalid_envelope_json"), "{", keys=None, platform=None),
    ]
    cases += envelope_cases(lambda n, e, env, keys=UPD_KEYS: upd(n, e or upd_ok(), env, keys), U1, manifest(),
                            "update_keys", R1, "release_keys", full=False)
    return cases


# ---------------------------------------------------------------------------
# zorvane_attestation_verify

ATT_EXPORT = "zorvane_attestation_verify"
DEVICE = "dev-1"
NONCE = "n-7f3a"


def att_payload(**members) -> str:
    base = {"device_id": q(DEVICE), "nonce": q(NONCE), "policy_seq": "12",
            "server_time": q("2025-01-31T10:00:00.75+02:00"), "type": q("time_attestation"), "v": "1"}
    base.update(members)
    return obj(base)


def att_ok(commitment_id=None, status="none", seq=12, time="2025-01-31T08:00:00Z") -> str:
    return obj({"commitment_id": q(commitment_id) if commitment_id is not None else "null",
                "commitment_status": q(status), "ok": "true", "policy_seq": str(seq), "server_time": q(time)})


def att(name, expected, env, keys=POL_KEYS, device_id=DEVICE, nonce=NONCE):
    return case(name, ATT_EXPORT, expected, envelope=env, keys=keys, device_id=device_id, nonce=nonce)


def attestation_cases() -> list:
    def signed(**members):
        return envelope(P1, att_payload(**members))

    good = signed()
    cases = [
        att("success with neither optional member", att_ok(), good),
        att("success with all three lists pinned", att_ok(), good, keys=KEYS),
        att("commitment members are echoed", att_ok("c-1", "active"),
            signed(commitment_id=q("c-1"), commitment_status=q("active"))),
        att("numeric commitment_id is null", att_ok(), signed(commitment_id="42")),
        att("null commitment_status is none", att_ok(), signed(commitment_status="null")),
        att("empty commitment_status is echoed", att_ok(status=""), signed(commitment_status=q(""))),
        att("negative policy_seq", att_ok(seq=-3), signed(policy_seq="-3")),
        att("policy_seq 0", att_ok(seq=0), signed(policy_seq="0")),
        att("policy_seq extremes high", att_ok(seq=9223372036854775807), signed(policy_seq="9223372036854775807")),
        att("policy_seq extremes low", att_ok(seq=-9223372036854775808), signed(policy_seq="-9223372036854775808")),
        att("server_time with a space separator", att_ok(time="2025-01-31T08:00:00Z"),
            signed(server_time=q("2025-01-31 08:00:00Z"))),
        att("server_time fraction dropped not rounded", att_ok(time="2025-01-31T08:00:00Z"),
            signed(server_time=q("2025-01-31T08:00:00.999999999999Z"))),
        att("server_time beyond year 9999 in UTC is written empty", att_ok(time=""),
            signed(server_time=q("9999-12-31T23:30:00-01:00"))),
        att("server_time leap second with offset", att_ok(time="2016-12-31T23:59:59Z"),
            signed(server_time=q("2017-01-01T00:59:60+01:00"))),
        att("empty device and nonce", att_ok(), signed(device_id=q(""), nonce=q("")), device_id="", nonce=""),
        att("other device", err("device_mismatch"), good, device_id="dev-2"),
        att("device with trailing space", err("device_mismatch"), signed(device_id=q(DEVICE + " "))),
        att("device differs in case", err("device_mismatch"), good, device_id="DEV-1"),
        att("device absent", err("device_mismatch"), signed(device_id=None)),
        att("device number", err("device_mismatch"), signed(device_id="1")),
        att("other device and other nonce", err("device_mismatch"), good, device_id="dev-2", nonce="n-0"),
        att("other nonce", err("nonce_mismatch"), good, nonce="n-0"),
        att("nonce absent", err("nonce_mismatch"), signed(nonce=None)),
        att("other nonce and no server_time", err("nonce_mismatch"), signed(server_time=None), nonce="n-0"),
    ]
    for label, members in [
            ("server_time absent", {"server_time": None}), ("server_time number", {"server_time": "1"}),
            ("server_time without offset", {"server_time": q("2025-01-31T08:00:00")}),
            ("server_time 61st second", {"server_time": q("2016-12-30T23:59:60Z")}),
            ("policy_seq absent", {"policy_seq": None}), ("policy_seq 3.0", {"policy_seq": "3.0"}),
            ("policy_seq -0", {"policy_seq": "-0"}), ("policy_seq 2^63", {"policy_seq": "9223372036854775808"}),
            ("policy_seq string", {"policy_seq": '"3"'}), ("policy_seq null", {"policy_seq": "null"}),
            ("bad server_time and bad policy_seq", {"server_time": q("x"), "policy_seq": q("x")})]:
        cases.append(att(label, err("malformed_attestation"), signed(**members)))
    for label, members in [("v 1.0", {"v": "1.0"}), ("v string", {"v": '"1"'}), ("v absent", {"v": None}),
                           ("type in other case", {"type": q("Time_attestation")}),
                           ("type of device policy", {"type": q("device_policy")}), ("type absent", {"type": None}),
                           ("wrong type beats wrong device", {"type": q("time"), "device_id": q("dev-2")})]:
        cases.append(att(label, err("unknown_type"), signed(**members)))
    cases += [
        att("device policy signed with the policy key", err("unknown_type"), envelope(P1, pol_payload(1))),
        att("keys without policy_keys", err("unknown_key"), good, keys=obj({"release_keys": key_list(R1)})),
        att("nonce null", err("invalid_argument"), good, nonce=None),
        att("device_id not UTF-8", err("invalid_argument"), good, device_id=b"\xe9"),
        att("nonce with a surrogate", err("invalid_argument"), good, nonce=b"n-\xed\xa0\x80"),
        att("nonce above U+10FFFF", err("invalid_argument"), good, nonce=b"\xf4\x90\x80\x80"),
        att("device_id null and bad keys", err("invalid_keys"), good, keys="5", device_id=None),
        att("null envelope whatever else", err("invalid_envelope_json"), None, keys=None, device_id=None, nonce=None),
    ]
    cases += envelope_cases(lambda n, e, env, keys=POL_KEYS: att(n, e or att_ok(), env, keys), P1, att_payload(),
                            "policy_keys", R1, "release_keys", full=False)
    return cases


# ---------------------------------------------------------------------------
# zorvane_policy_apply

POL_EXPORT = "zorvane_policy_apply"
INSTALL = "inst-1"
FRESH = obj({"device_id": q(DEVICE), "installation_id": q(INSTALL)})


def pol_payload(seq, **members) -> str:
    base = {"device_id": q(DEVICE), "installation_id": q(INSTALL), "policy_seq": str(seq),
            "type": q("device_policy"), "v": "1"}
    base.update(members)
    return obj(base)


def state(seq, policy=None, policy_bytes=None) -> str:
    """The state document as the library writes it."""
    data = policy_bytes if policy_bytes is not None else (policy.encode() if policy is not None else None)
    return obj({"device_id": q(DEVICE), "highest_policy_seq": str(seq), "installation_id": q(INSTALL),
                "policy": policy if policy is not None else "null",
                "policy_bytes": q(b64(data)) if data is not None else "null"})


def applied(seq, policy: str, policy_bytes=None) -> str:
    return '{"ok":true,"outcome":"applied","state":' + state(seq, policy, policy_bytes) + "}"


def ignored(state_text: str) -> str:
    return '{"ok":true,"outcome":"ignored","state":' + state_text + "}"


def pol(name, expected, state_text, env, keys=POL_KEYS):
    return case(name, POL_EXPORT, expected, state=state_text, envelope=env, keys=keys)


COMMITMENT = {"categories": '["adult","gambling"]', "commitment_id": q("c-1"), "kind": q("commitment"),
              "locked_until": q("2030-01-01T00:00:00Z")}


def policy_cases() -> list:
    p1 = pol_payload(1)
    cases = [
        pol("fresh state takes policy 1", applied(1, p1), FRESH, envelope(P1, p1)),
        pol("success with all three lists pinned", applied(1, p1), FRESH, envelope(P1, p1), keys=KEYS),
        pol("fresh state in array form", applied(1, p1), '["dev-1","inst-1"]', envelope(P1, p1)),
        pol("fresh state with every member null or default", applied(1, p1),
            '{"policy":null,"policy_bytes":null,"highest_policy_seq":0,"installation_id":"inst-1","device_id":"dev-1"}',
            envelope(P1, p1)),
        pol("unknown state member is ignored", applied(1, p1),
            '{"device_id":"dev-1","installation_id":"inst-1","extra":[1,{"a":null}]}', envelope(P1, p1)),
        pol("negative stored sequence", applied(-5, pol_payload(-5)),
            '["dev-1","inst-1",-7]', envelope(P1, pol_payload(-5))),
        pol("any policy in force that is not a commitment is replaced", applied(2, pol_payload(2)),
            state(1, pol_payload(1, categories='["adult"]')), envelope(P1, pol_payload(2))),
        pol("a commitment_id that is not a string is no commitment", applied(6, pol_payload(6)),
            state(5, pol_payload(5, **{**COMMITMENT, "commitment_id": "7"})), envelope(P1, pol_payload(6))),
        pol("kind in other case is no commitment", applied(6, pol_payload(6)),
            state(5, pol_payload(5, **{**COMMITMENT, "kind": q("Commitment")})), envelope(P1, pol_payload(6))),
        pol("fresh state and policy 0", err("conflicting_duplicate"), FRESH, envelope(P1, pol_payload(0))),
        pol("fresh state and policy -1", err("rollback"), FRESH, envelope(P1, pol_payload(-1))),
        pol("lower sequence", err("rollback"), state(5, pol_payload(5)), envelope(P1, pol_payload(4))),
        pol("lower sequence for another device", err("device_mismatch"), state(5, pol_payload(5)),
            envelope(P1, pol_payload(4, device_id=q("dev-2")))),
        pol("another installation", err("device_mismatch"), FRESH, envelope(P1, pol_payload(1, installation_id=q(
            "inst-2")))),
        pol("device in other case", err("device_mismatch"), FRESH, envelope(P1, pol_payload(1, device_id=q("DEV-1")))),
        pol("device absent", err("device_mismatch"), FRESH, envelope(P1, pol_payload(1, device_id=None))),
        pol("installation number", err("device_mismatch"), FRESH, envelope(P1, pol_payload(1, installation_id="1"))),
        pol("key pinned only for releases", err("unknown_key"), FRESH, envelope(R1, p1)),
    ]
    for label, members in [("v 1.0", {"v": "1.0"}), ("v 2", {"v": "2"}), ("v absent", {"v": None}),
                           ("type with trailing space", {"type": q("device_policy ")}),
                           ("type of attestation", {"type": q("time_attestation")}),
                           ("policy_seq string", {"policy_seq": '"2"'}), ("policy_seq 2.0", {"policy_seq": "2.0"}),
                           ("policy_seq 2^63", {"policy_seq": "9223372036854775808"}),
                           ("policy_seq -0", {"policy_seq": "-0"}), ("policy_seq absent", {"policy_seq": None}),
                           ("wrong type beats wrong device", {"type": q("x"), "device_id": q("dev-2")})]:
        cases.append(pol(label, err("unknown_type"), FRESH, envelope(P1, pol_payload(1, **members))))
    cases.append(pol("bad policy_seq checked after the device", err("device_mismatch"), FRESH,
                     envelope(P1, pol_payload(1, policy_seq="1.5", device_id=q("dev-2")))))

    # The stored policy is written from its parsed form (sorted, compact, short
    # escapes); only policy_bytes keeps the signed text.
    loose = ('{ "v": 1, "type": "device_policy", "policy_seq": 1, "installation_id": "inst-1",\r\n'
             '  "device_id": "dev-1", "note": "caf\\u00e9\\n\\/\\u001F", "\\u00e9": 0, "Z": true,'
             ' "a": [1, -2, {"y": null, "x": false}], "seq_twice": 1, "seq_twice": 2 }\n')
    loose_written = ('{"Z":true,"a":[1,-2,{"x":false,"y":null}],"device_id":"dev-1","installation_id":"inst-1",'
                     '"note":"caf\u00e9\\n/\\u001f","policy_seq":1,"seq_twice":2,"type":"device_policy","v":1,'
                     '"\u00e9":0}')
    cases.append(pol("stored policy is written sorted and compact", applied(1, loose_written, loose.encode()), FRESH,
                     envelope(P1, loose)))

    # Replays: only the payload bytes are compared.
    p5 = pol_payload(5, categories='["adult"]')
    s5 = state(5, p5)
    padded = b64(p5.encode()) + "=" * (-len(b64(p5.encode())) % 4)
    assert padded.endswith("="), "the replay payload must need padding"
    cases += [
        pol("replay is ignored", ignored(s5), s5, envelope(P1, p5)),
        pol("replay signed by another policy key", ignored(s5), s5, envelope(P2, p5), keys=key_set(policy=(P1, P2))),
        pol("replay of a state in array form with padded bytes", ignored(s5),
            '["dev-1","inst-1",5,' + p5 + "," + q(padded) + "]", envelope(P1, p5)),
        pol("replay compares bytes, not the stored policy", ignored(state(5, "{}", p5.encode())),
            '{"device_id":"dev-1","installation_id":"inst-1","highest_policy_seq":5,"policy":{},"policy_bytes":' +
            q(b64(p5.encode())) + "}", envelope(P1, p5)),
        pol("same sequence, members in another order", err("conflicting_duplicate"), s5,
            envelope(P1, p5.replace('"categories":["adult"],', "").replace('"v":1}', '"v":1,"categories":["adult"]}'))),
        pol("same sequence, one more space", err("conflicting_duplicate"), s5, envelope(P1, p5 + " ")),
        pol("same sequence without stored bytes", err("conflicting_duplicate"),
            obj({"device_id": q(DEVICE), "installation_id": q(INSTALL), "highest_policy_seq": "5", "policy": p5}),
            envelope(P1, p5)),
    ]
    pmax = pol_payload(9223372036854775807)
    smax = state(9223372036854775807, pmax)
    cases += [
        pol("highest sequence takes its replay", ignored(smax), smax, envelope(P1, pmax)),
        pol("highest sequence refuses another policy", err("conflicting_duplicate"), smax,
            envelope(P1, pol_payload(9223372036854775807, categories="[]"))),
        pol("highest sequence and one above", err("unknown_type"), smax,
            envelope(P1, pol_payload(9223372036854775808))),
    ]

    # A commitment in force: only a no-weaker policy, or a release that ends it.
    # Each row: the old commitment's members beyond COMMITMENT, the new
    # policy's changes to the old one (None drops a member), and the answer.
    extended = {"blocklist_version": "4", "offline_release_runtime_seconds": "86400"}
    # The stored object is written out of order: equality ignores member order.
    rules = {"custom_rules": '["*.casino.test",{"b":2,"a":1}]'}
    expired = '{"reason":"expired","server_time":"%s"}'
    rows = [
        ("same terms", {}, {}, "applied"),
        ("categories in another order plus one", {}, {"categories": '["social","gambling","adult"]'}, "applied"),
        ("custom rules in another order", rules, {"custom_rules": '[{"a":1,"b":2},"*.casino.test"]'}, "applied"),
        ("blocklist version raised", extended, {"blocklist_version": "5"}, "applied"),
        ("blocklist version a string outranks numbers", extended, {"blocklist_version": q("latest")}, "applied"),
        ("offline runtime raised", extended, {"offline_release_runtime_seconds": "172800"}, "applied"),
        ("lock extended", {}, {"locked_until": q("2031-01-01T00:00:00Z")}, "applied"),
        ("lock the same instant with another offset", {}, {"locked_until": q("2030-01-01T01:00:00+01:00")},
         "applied"),
        ("release service_shutdown with every term dropped", {},
         {"release": '{"reason":"service_shutdown"}', "categories": None, "kind": None, "locked_until": None},
         "applied"),
        ("release terminated_exceptionally", {}, {"release": '{"reason":"terminated_exceptionally"}',
                                                  "categories": "[]"}, "applied"),
        ("release expired at the lock instant", {}, {"release": expired % "2030-01-01T00:00:00Z", "categories": "[]"},
         "applied"),
        ("release expired after the lock with an offset", {},
         {"release": expired % "2030-01-01T01:00:01+01:00", "kind": None}, "applied"),
        ("one category dropped", {}, {"categories": '["gambling"]'}, "weaker_without_release"),
        ("categories absent", {}, {"categories": None}, "weaker_without_release"),
        ("a category held twice needs two", {"categories": '["adult","adult"]'}, {"categories": '["adult"]'},
         "weaker_without_release"),
        ("custom rule dropped", rules, {"custom_rules": '["*.casino.test"]'}, "weaker_without_release"),
        ("rule 1 not matched by 1.0", {"custom_rules": "[1]"}, {"custom_rules": "[1.0]"}, "weaker_without_release"),
        ("blocklist version lowered", extended, {"blocklist_version": "3"}, "weaker_without_release"),
        ("blocklist version absent", extended, {"blocklist_version": None}, "weaker_without_release"),
        ("blocklist version a string in force", {"blocklist_version": q("latest")}, {"blocklist_version": "1000"},
         "weaker_without_release"),
        ("offline runtime lowered", extended, {"offline_release_runtime_seconds": "86399"}, "weaker_without_release"),
        ("lock one second earlier", {}, {"locked_until": q("2029-12-31T23:59:59Z")}, "weaker_without_release"),
        ("lock dropped", {}, {"locked_until": None}, "weaker_without_release"),
        ("lock unreadable", {}, {"locked_until": q("2030-01-01")}, "weaker_without_release"),
        ("kind dropped", {}, {"kind": None}, "weaker_without_release"),
        ("kind in other case", {}, {"kind": q("Commitment")}, "weaker_without_release"),
        ("other commitment_id", {}, {"commitment_id": q("c-2"), "categories": '["adult","gambling","social"]'},
         "weaker_without_release"),
        ("commitment_id absent", {}, {"commitment_id": None}, "weaker_without_release"),
        ("no lock in force and none added", {"locked_until": None}, {}, "applied"),
        ("no lock in force and one added", {"locked_until": None}, {"locked_until": q("2030-01-01T00:00:00Z")},
         "weaker_without_release"),
        ("expired before the lock on a stronger policy", {},
         {"release": expired % "2029-12-31T23:59:59Z", "categories": '["adult","gambling","social"]'},
         "release_too_early"),
        ("expired without server_time", {}, {"release": '{"reason":"expired"}'}, "release_too_early"),
        ("expired with unreadable server_time", {}, {"release": expired % "later"}, "release_too_early"),
        ("expired with no lock in force", {"locked_until": None}, {"release": expired % "2030-01-01T00:00:00Z"},
         "release_too_early"),
        ("release is a string", {}, {"release": q("expired")}, "release_too_early"),
        ("release is null", {}, {"release": "null"}, "release_too_early"),
        ("release without reason", {}, {"release": "{}"}, "release_too_early"),
        ("reason in other case", {}, {"release": '{"reason":"Service_shutdown"}'}, "release_too_early"),
        ("reason is a number", {}, {"release": '{"reason":1}'}, "release_too_early"),
    ]
    for i, (label, old_extra, changes, answer) in enumerate(rows):
        old = pol_payload(5, **{**COMMITMENT, **old_extra})
        body = pol_payload(6, **{**COMMITMENT, **old_extra, **changes})
        expected = applied(6, body) if answer == "applied" else err(answer)
        # Only a replay reads the stored bytes, so past the first row the state
        # carries the policy alone, which keeps these files small.
        stored = state(5, old) if i == 0 else obj({"device_id": q(DEVICE), "installation_id": q(INSTALL),
                                                   "highest_policy_seq": "5", "policy": old})
        cases.append(pol("commitment: " + label, expected, stored, envelope(P1, body)))

    # The state is read first, then the envelope, then the keys.
    for label, text in [
            ("null", None), ("empty", ""), ("null value", "null"), ("string", '"dev-1"'), ("number", "5"),
            ("installation absent", '{"device_id":"dev-1"}'), ("device absent", '{"installation_id":"inst-1"}'),
            ("device twice", '{"device_id":"dev-1","device_id":"dev-1","installation_id":"inst-1"}'),
            ("device number", '{"device_id":1,"installation_id":"inst-1"}'),
            ("policy array", '{"device_id":"dev-1","installation_id":"inst-1","policy":[]}'),
            ("policy string", '{"device_id":"dev-1","installation_id":"inst-1","policy":"x"}'),
            ("policy_bytes not base64url", '{"device_id":"dev-1","installation_id":"inst-1","policy_bytes":"!!"}'),
            ("policy_bytes number", '{"device_id":"dev-1","installation_id":"inst-1","policy_bytes":5}'),
            ("sequence 7.0", '{"device_id":"dev-1","installation_id":"inst-1","highest_policy_seq":7.0}'),
            ("sequence null", '{"device_id":"dev-1","installation_id":"inst-1","highest_policy_seq":null}'),
            ("sequence -0", '{"device_id":"dev-1","installation_id":"inst-1","highest_policy_seq":-0}'),
            ("sequence 2^63",
             '{"device_id":"dev-1","installation_id":"inst-1","highest_policy_seq":9223372036854775808}'),
            ("array of one", '["dev-1"]'), ("array of six", '["dev-1","inst-1",0,null,null,null]'),
            ("trailing text", FRESH + " x"), ("not UTF-8", b'{"device_id":"dev-\xff","installation_id":"inst-1"}'),
            ("nested 129 deep", '{"device_id":"dev-1","installation_id":"inst-1","x":' + nested_arrays(128) + "}")]:
        cases.append(pol("state " + label, err("invalid_state"), text, None, keys=None))
    # A state may nest one level deeper than other documents: it wraps a policy
    # that may itself reach the limit, and every state written must read back.
    deep = pol_payload(1, x=nested_arrays(126))
    cases += [
        pol("policy nested 127 deep is applied", applied(1, deep), FRESH, envelope(P1, deep)),
        pol("state holding a policy nested 127 deep", ignored(state(1, deep)), state(1, deep),
            envelope(P1, deep)),
        pol("state nested 128 deep is read", applied(1, p1),
            '{"device_id":"dev-1","installation_id":"inst-1","x":' + nested_arrays(127) + "}", envelope(P1, p1)),
        pol("array state with sequence 3", applied(4, pol_payload(4)), '["dev-1","inst-1",3,null,null]',
            envelope(P1, pol_payload(4))),
        pol("bad state and bad envelope", err("invalid_state"), "[]", "{"),
        pol("bad envelope and bad keys", err("invalid_envelope_json"), FRESH, "{", keys="{"),
        pol("bad keys", err("invalid_keys"), FRESH, envelope(P1, p1), keys='{"policy_keys":null}'),
    ]
    cases += envelope_cases(lambda n, e, env, keys=POL_KEYS: pol(n, e or applied(1, p1), FRESH, env, keys), P1, p1,
                            "policy_keys", U1, "update_keys", full=False)
    return cases


# ---------------------------------------------------------------------------
# The frame: helpers, null arguments, text reading, key sets, writing.


def frame_cases() -> list:
    att_env = envelope(P1, att_payload())
    ok = att_ok()
    cases = [case("version", "zorvane_version", "0.1.0")]
    for seconds, clamped in [(-9223372036854775808, 86400), (-1, 86400), (0, 86400), (86399, 86400), (86400, 86400),
                             (86401, 86401), (1296000, 1296000), (2592000, 2592000), (2592001, 2592000),
                             (9223372036854775807, 2592000)]:
        cases.append(case("clamp %d" % seconds, "zorvane_clamp_offline_runtime", clamped, seconds=seconds))
    cases += [
        case("policy all null", POL_EXPORT, err("invalid_state"), state=None, envelope=None, keys=None),
        case("release all null", REL_EXPORT, err("invalid_envelope_json"), envelope=None, keys=None, now=None,
             client_version=0),
        case("update all null", UPD_EXPORT, err("invalid_envelope_json"), envelope=None, keys=None, platform=None,
             current_build=0, rollout_bucket=0),
        case("attestation all null", ATT_EXPORT, err("invalid_envelope_json"), envelope=None, keys=None,
             device_id=None, nonce=None),
        att("keys null", err("invalid_keys"), att_env, keys=None),
    ]

    def env_text(name, expected, text):
        cases.append(att("envelope text " + name, expected, text))

    # Envelope texts only have to be one JSON value to pass the frame.
    env_text("empty array", err("malformed_envelope"), "[]")
    env_text("lone number", err("malformed_envelope"), "-12.5e3")
    env_text("127 nested arrays", err("malformed_envelope"), nested_arrays(127))
    env_text("128 nested arrays", err("invalid_envelope_json"), nested_arrays(128))
    env_text("spaces before and CR LF after", err("malformed_envelope"), "  {}\r\n")
    env_text("array then line feed", err("malformed_envelope"), "[]\n")
    env_text("tab and line feed around", ok, "\t" + att_env + "\n")
    env_text("object then space and letter", err("invalid_envelope_json"), "{} x")
    env_text("array then space and letter", err("invalid_envelope_json"), "[] a")
    env_text("form feed after", err("invalid_envelope_json"), "{}\f")
    env_text("two values", err("invalid_envelope_json"), "{}{}")
    env_text("empty", err("invalid_envelope_json"), "")
    env_text("only spaces", err("invalid_envelope_json"), "   ")
    env_text("stray byte 0xFF inside a string", err("invalid_envelope_json"), b'{"a":"\xff"}')
    env_text("overlong encoding inside a string", err("invalid_envelope_json"), b'{"a":"\xc0\xaf"}')
    env_text("encoded surrogate inside a string", err("invalid_envelope_json"), b'{"a":"\xed\xa0\x80"}')
    env_text("lone surrogate escape", err("invalid_envelope_json"), '{"a":"\\ud800"}')
    env_text("surrogate pair escape", err("malformed_envelope"), '{"a":"\\ud83d\\ude00"}')
    env_text("raw control character in a string", err("invalid_envelope_json"), '{"a":"\t"}')
    env_text("unknown escape", err("invalid_envelope_json"), '{"a":"\\x41"}')
    env_text("number too large for a double", err("invalid_envelope_json"), "[1e400]")
    env_text("huge integer is a double", err("malformed_envelope"), "[18446744073709551616]")
    env_text("leading zero", err("invalid_envelope_json"), "[01]")
    env_text("trailing comma", err("invalid_envelope_json"), "[1,]")
    env_text("single quotes", err("invalid_envelope_json"), "{'a':1}")
    env_text("text ends at the first NUL", err("malformed_envelope"), b"{}\x00garbage")
    env_text("extra envelope members", ok, att_env.replace("{", '{"comment":[1,{"x":null}],', 1))
    assert len(b64(att_payload().encode())) % 4, "the attestation payload must need padding"
    env_text("payload_b64 with padding", ok, att_env.replace('","sig"', '=","sig"', 1))
    # An envelope member written twice counts with its last value.
    env_text("key_id written twice", ok, att_env.replace('{"alg"', '{"key_id":5,"alg"', 1))

    def keys_text(name, expected, text):
        cases.append(att("keys " + name, expected, att_env, keys=text))

    pub = P1.public_b64
    keys_text("empty object", err("unknown_key"), "{}")
    keys_text("empty array", err("unknown_key"), "[]")
    keys_text("array form", ok, '[[["P1","' + pub + '"]]]')
    keys_text("array form with three lists", ok, '[[{"id":"P1","public":"' + pub + '"}],[],[]]')
    keys_text("array of four lists", err("invalid_keys"), "[[],[],[],[]]")
    keys_text("string", err("invalid_keys"), '"P1"')
    keys_text("policy_keys null", err("invalid_keys"), '{"policy_keys":null}')
    keys_text("policy_keys an object", err("invalid_keys"), '{"policy_keys":{}}')
    keys_text("policy_keys twice", err("invalid_keys"), '{"policy_keys":[],"policy_keys":[]}')
    keys_text("unknown member with nested JSON", ok,
              '{"note":{"a":[1,{"b":' + nested_arrays(100) + '}]},"policy_keys":[["P1","' + pub + '"]]}')
    keys_text("unknown member nested 128 deep", err("invalid_keys"),
              '{"note":' + nested_arrays(127) + ',"policy_keys":[]}')
    keys_text("entry without public", err("invalid_keys"), '{"policy_keys":[{"id":"P1"}]}')
    keys_text("entry with numeric id", err("invalid_keys"), '{"policy_keys":[{"id":1,"public":"' + pub + '"}]}')
    keys_text("entry with numeric state", err("invalid_keys"),
              '{"policy_keys":[{"id":"P1","public":"' + pub + '","state":3}]}')
    keys_text("entry with null state", ok, '{"policy_keys":[{"id":"P1","public":"' + pub + '","state":null}]}')
    keys_text("entry with revoked state is still used", ok,
              '{"policy_keys":[{"id":"P1","public":"' + pub + '","state":"revoked"}]}')
    keys_text("entry with id twice", err("invalid_keys"),
              '{"policy_keys":[{"id":"P1","id":"P1","public":"' + pub + '"}]}')
    keys_text("entry with unknown member", ok, '{"policy_keys":[{"id":"P1","public":"' + pub + '","x":[{}]}]}')
    keys_text("entry array of one", err("invalid_keys"), '{"policy_keys":[["P1"]]}')
    keys_text("entry array with state", ok, '{"policy_keys":[["P1","' + pub + '","active"]]}')
    keys_text("entry array of four", err("invalid_keys"), '{"policy_keys":[["P1","' + pub + '",null,null]]}')
    keys_text("entry is a string", err("invalid_keys"), '{"policy_keys":["P1"]}')
    keys_text("stray byte 0xFF inside a string", err("invalid_keys"), b'{"x":"\xff","policy_keys":[]}')
    keys_text("trailing text", err("invalid_keys"), "{} x")
    keys_text("first entry with the id decides", err("unknown_key"),
              '{"policy_keys":[["P1","' + b64(P1.public[:31]) + '"],["P1","' + pub + '"]]}')
    keys_text("later entry with another id is fine", ok,
              '{"policy_keys":[["P0","' + b64(P1.public[:31]) + '"],["P1","' + pub + '"]]}')
    keys_text("public with padding", ok, '{"policy_keys":[["P1","' + pub + '="]]}')
    keys_text("public with non-zero unused bits", err("unknown_key"),
              '{"policy_keys":[["P1","' + pub[:-1] + _with_low_bits(pub[-1]) + '"]]}')
    keys_text("public not base64url", err("unknown_key"), '{"policy_keys":[["P1","' + pub[:-2] + '!!"]]}')
    keys_text("public of another key", err("bad_signature"), '{"policy_keys":[["P1","' + R1.public_b64 + '"]]}')
    keys_text("key only in release_keys", err("unknown_key"), '{"release_keys":[["P1","' + pub + '"]]}')

    # Public keys the curve rules accept although RFC 8032 rejects them: both
    # encode the neutral point, which any signature with R = [S]B satisfies.
    base_point = bytes([0x58]) + bytes([0x66]) * 31
    neutral_sig = base_point + (1).to_bytes(32, "little")
    for name, public in [("x zero with sign bit", bytes([1]) + bytes(30) + bytes([0x80])),
                         ("y of the prime plus one", bytes([0xEE]) + bytes([0xFF]) * 30 + bytes([0x7F]))]:
        cases.append(att("non-canonical key: " + name, ok,
                         envelope(P1, att_payload(), sig=q(b64(neutral_sig))),
                         keys='{"policy_keys":[["P1","' + b64(public) + '"]]}'))
    cases.append(att("key that is no curve point", err("unknown_key"), att_env,
                     keys='{"policy_keys":[["P1","' + b64(_off_curve_y().to_bytes(32, "little")) + '"]]}'))

    # Strings are written with the short escapes only; everything else as UTF-8.
    odd = "q\"b\\s/\b\t\n\f\r\x01\x1f\x7f\u00e9\u20ac\U0001F600"
    name_in_payload = ('"q\\"b\\\\s\\/\\b\\t\\n\\f\\r\\u0001\\u001F\\u007f\\u00e9\\u20ac\\ud83d\\ude00"')
    written = '"q\\"b\\\\s/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\u00e9\u20ac\U0001F600"'
    cases.append(upd("result strings use only the short escapes",
                     '{"build":42,"key_id":"U1","name":' + written + ',"ok":true,"platform":' + written +
                     ',"sha256":"' + SHA + '","size":1048576,"url":"' + URL + '"}',
                     envelope(U1, manifest(obj({odd: entry(name=name_in_payload)}))), platform=odd))
    return cases


def _off_curve_y() -> int:
    """The smallest y for which x^2 = (y^2 - 1) / (d y^2 + 1) has no solution modulo p."""
    p = 2**255 - 19
    d = -121665 * pow(121666, -1, p) % p
    y = 2
    while True:
        u, v = (y * y - 1) % p, (d * y * y + 1) % p
        if pow(u * pow(v, -1, p) % p, (p - 1) // 2, p) == p - 1:
            return y
        y += 1


def _with_low_bits(symbol: str) -> str:
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
    return alphabet[alphabet.index(symbol) | 1]


# ---------------------------------------------------------------------------

FILES = {
    "frame.json": ("The C frame: helpers, null pointers, text reading, pinned key sets and the written form.",
                   frame_cases),
    "release_verify.json": ("zorvane_release_verify: every code it answers and its success form.", release_cases),
    "update_verify.json": ("zorvane_update_verify: every code it answers and its success form.", update_cases),
    "attestation_verify.json": ("zorvane_attestation_verify: every code it answers and its success form.",
                                attestation_cases),
    "policy_apply.json": ("zorvane_policy_apply: every code it answers and both success outcomes.", policy_cases),
}


def write(path: pathlib.Path, description: str, cases: list) -> None:
    names = [c["name"] for c in cases]
    duplicates = {n for n in names if names.count(n) > 1}
    assert not duplicates, duplicates
    lines = [json.dumps(c, separators=(",", ":")) for c in cases]
    text = '{"description":' + json.dumps(description) + ',"cases":[\n' + ",\n".join(lines) + "\n]}\n"
    path.write_text(text, encoding="ascii")


def main() -> None:
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for file_name, (description, build) in FILES.items():
        write(OUT_DIR / file_name, description, build())


if __name__ == "__main__":
    main()
