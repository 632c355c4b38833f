#!/usr/bin/env python3
"""Loads the library into a process whose libcrypto and libsodium are fakes
that accept every signature, loaded first and globally, and runs the public
Ed25519 suite through zorvane_attestation_verify: every verdict must match.

A library carrying its own crypto never sees the fakes; one that binds to the
process's copies accepts the suite's invalid signatures and fails here.

Usage: check_foreign_crypto.py LIBRARY FAKE_CRYPTO FAKE_SODIUM ED25519_SUITE
"""

import base64
import ctypes
import json
import os
import sys

# What a verdict on the signature alone looks like: past the check, the
# suite's messages are no attestation, so the answer names what comes after.
PAST_THE_SIGNATURE = {"payload_not_json", "unknown_type", "malformed_attestation", "device_mismatch"}


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def main(argv):
    if len(argv) != 5:
        raise SystemExit(__doc__)
    library, fake_crypto, fake_sodium, suite_path = argv[1:]
    if not os.path.exists(suite_path):
        # Required in CI, as the other tests of the public suites are.
        print(f"Ed25519 suite not found at {suite_path}", file=sys.stderr)
        return 1 if os.environ.get("ZORVANE_REQUIRE_VECTORS", "OFF") not in ("", "0", "OFF") else 77
    for fake in (fake_crypto, fake_sodium):
        ctypes.CDLL(fake, mode=ctypes.RTLD_GLOBAL)
    lib = ctypes.CDLL(library)
    lib.zorvane_attestation_verify.restype = ctypes.c_void_p
    lib.zorvane_attestation_verify.argtypes = [ctypes.c_char_p] * 4
    lib.zorvane_string_free.argtypes = [ctypes.c_void_p]

    with open("/proc/self/maps", encoding="utf-8") as maps:
        mapped = {line.split()[-1] for line in maps if "/" in line}
    fakes = {os.path.realpath(fake_crypto), os.path.realpath(fake_sodium)}
    real = sorted(path for path in mapped if ("libcrypto.so" in path or "libsodium.so" in path) and
                  os.path.realpath(path) not in fakes)
    if real:
        print(f"a real crypto library is mapped into the process: {real}", file=sys.stderr)
        return 1

    suite = json.load(open(suite_path, encoding="utf-8"))
    count, wrong = 0, []
    for group in suite["testGroups"]:
        keys = json.dumps({"policy_keys": [["K", b64(bytes.fromhex(group["publicKey"]["pk"]))]]})
        for case in group["tests"]:
            envelope = json.dumps({"alg": "Ed25519", "key_id": "K", "payload_b64": b64(bytes.fromhex(case["msg"])),
                                   "sig": b64(bytes.fromhex(case["sig"]))})
            pointer = lib.zorvane_attestation_verify(envelope.encode(), keys.encode(), b"d", b"n")
            answer = json.loads(ctypes.string_at(pointer).decode())
            lib.zorvane_string_free(pointer)
            error = answer.get("error")
            verdict = "invalid" if error == "bad_signature" else "valid" if error in PAST_THE_SIGNATURE else error
            if verdict != case["result"]:
                wrong.append(f"tcId {case['tcId']} ({case.get('comment', '')}): {case['result']}, answered {answer}")
            count += 1
    if count != suite["numberOfTests"]:
        wrong.append(f"ran {count} cases, the suite declares {suite['numberOfTests']}")
    for line in wrong:
        print(line, file=sys.stderr)
    if wrong:
        print(f"{len(wrong)} of {count} verdicts differ with fake crypto loaded first", file=sys.stderr)
        return 1
    print(f"{count} Ed25519 verdicts exact with fake libcrypto and libsodium loaded first")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
