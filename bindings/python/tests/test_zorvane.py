"""Tests of the Python binding: every conformance vector, then what the binding adds itself.

They test the zorvane package that Python imports: scripts/test-python.sh
installs it into a fresh virtual environment first.
"""

import ctypes
import json
import os
import pathlib
import sys
import tempfile
import threading
import unittest
from unittest import mock

import zorvane

# The installed or built conformance folder (with codes.json), else the checkout's vectors.
CHECKOUT = pathlib.Path(__file__).resolve().parents[3]
VECTORS = pathlib.Path(os.environ.get("ZORVANE_CONFORMANCE_DIR") or CHECKOUT / "tests" / "vectors" / "conformance")

# Cases whose texts hold a NUL byte: the binding refuses those before the call,
# so they cannot be expressed through it.
NOT_EXPRESSIBLE = {("frame.json", "envelope text text ends at the first NUL")}

# Export name to the binding function and its argument names, in call order.
EXPORTS = {
    "zorvane_version": (zorvane.version, []),
    "zorvane_clamp_offline_runtime": (zorvane.clamp_offline_runtime, ["seconds"]),
    "zorvane_policy_apply": (zorvane.policy_apply, ["state", "envelope", "keys"]),
    "zorvane_release_verify": (zorvane.release_verify, ["envelope", "keys", "now", "client_version"]),
    "zorvane_update_verify": (zorvane.update_verify,
                              ["envelope", "keys", "platform", "current_build", "rollout_bucket"]),
    "zorvane_attestation_verify": (zorvane.attestation_verify, ["envelope", "keys", "device_id", "nonce"]),
}


def vector_cases():
    for path in sorted(VECTORS.glob("*.json")):
        if path.name == "codes.json":
            continue
        for case in json.loads(path.read_text(encoding="utf-8"))["cases"]:
            yield path.name, case


def argument(value):
    # Bytes that are not UTF-8 are written as {"hex": ...} in the vectors.
    return bytes.fromhex(value["hex"]) if isinstance(value, dict) else value


def find_case(name):
    return next(case for _, case in vector_cases() if case["name"] == name)


def holds_nul(value):
    if isinstance(value, dict):
        return b"\0" in bytes.fromhex(value["hex"])
    return isinstance(value, str) and "\0" in value


class ConformanceVectors(unittest.TestCase):
    def test_every_vector(self):
        count, skipped = 0, set()
        for file_name, case in vector_cases():
            function, names = EXPORTS[case["export"]]
            self.assertEqual(sorted(names), sorted(case["args"]), case["name"])
            args = [argument(case["args"][n]) for n in names]
            held = [n for n in names if holds_nul(case["args"][n])]
            if held:
                # Refused before the call, naming the first such argument.
                with self.assertRaisesRegex(ValueError, "^%s holds a NUL byte" % held[0]):
                    function(*args)
                skipped.add((file_name, case["name"]))
                continue
            with self.subTest(file=file_name, case=case["name"]):
                got = function(*args)
                want = case["expected"]
                if case["export"] not in ("zorvane_version", "zorvane_clamp_offline_runtime"):
                    want = json.loads(want)
                self.assertEqual(got, want)
            count += 1
        self.assertGreater(count, 0, "no vectors found in %s" % VECTORS)
        self.assertEqual(skipped, NOT_EXPRESSIBLE)


class Codes(unittest.TestCase):
    def test_the_enum_is_codes_json(self):
        path = VECTORS / "codes.json"
        if not path.exists():
            self.skipTest("no codes.json in %s (set ZORVANE_CONFORMANCE_DIR to a build's or an install's folder)"
                          % VECTORS)
        codes = [entry["code"] for entry in json.loads(path.read_text(encoding="utf-8"))["codes"]]
        self.assertEqual([code.value for code in zorvane.Code], codes)
        self.assertEqual([code.name for code in zorvane.Code], [code.upper() for code in codes])

    def test_result_code(self):
        rows = [
            ('{"error":"rollback","ok":false}', zorvane.Code.ROLLBACK),
            ('{"error":"no_such_code","ok":false}', zorvane.Code.INTERNAL),
            ('{"ok":false}', zorvane.Code.INTERNAL),
            ('{"ok":true,"outcome":"applied","state":{}}', None),
        ]
        for text, want in rows:
            with self.subTest(text=text):
                self.assertIs(zorvane.Result(text).code, want)
        self.assertEqual(zorvane.Code.NONCE_MISMATCH, "nonce_mismatch")


class Arguments(unittest.TestCase):
    def setUp(self):
        self.att = find_case("success with neither optional member")["args"]

    def test_none_is_a_null_pointer(self):
        self.assertEqual(zorvane.policy_apply(None, None, None), {"error": "invalid_state", "ok": False})
        self.assertEqual(zorvane.attestation_verify(self.att["envelope"], self.att["keys"], self.att["device_id"],
                                                    None), {"error": "invalid_argument", "ok": False})

    def test_bytes_are_passed_as_they_are(self):
        a = self.att
        as_text = zorvane.attestation_verify(a["envelope"], a["keys"], a["device_id"], a["nonce"])
        self.assertTrue(as_text["ok"])
        encoded = [a[n].encode() for n in ("envelope", "keys", "device_id", "nonce")]
        self.assertEqual(zorvane.attestation_verify(*encoded), as_text)
        self.assertEqual(zorvane.attestation_verify(*(bytearray(e) for e in encoded)), as_text)
        self.assertEqual(zorvane.attestation_verify(a["envelope"], a["keys"], b"\xe9", a["nonce"]),
                         {"error": "invalid_argument", "ok": False})

    def test_a_nul_is_refused_before_the_call(self):
        a = self.att
        good = [a[n] for n in ("envelope", "keys", "device_id", "nonce")]
        names = ["envelope", "keys", "device_id", "nonce"]
        for index, name in enumerate(names):
            # What comes before the NUL is the good argument: a cut text would be accepted.
            for kind in (str, bytes, bytearray):
                for placed in ("\0", "\0garbage", "\0\0"):
                    args = list(good)
                    text = args[index] + placed
                    args[index] = text if kind is str else kind(text.encode())
                    with self.subTest(argument=name, kind=kind.__name__, placed=placed):
                        with self.assertRaisesRegex(ValueError, "^%s holds a NUL byte" % name):
                            zorvane.attestation_verify(*args)
        # Refused even where an earlier argument is bad: the library is not called.
        with self.assertRaisesRegex(ValueError, "^nonce "):
            zorvane.attestation_verify(None, "[", a["device_id"], b"n\0")

    def test_a_stored_state_cut_by_a_nul_is_not_half_read(self):
        case = find_case("fresh state takes policy 1")["args"]
        fresh = b'{"device_id":"d","installation_id":"i"}'
        self.assertEqual(zorvane.policy_apply(fresh, case["envelope"], case["keys"]).error, "device_mismatch")
        for state in (fresh + b"\0garbage", bytearray(fresh + b"\0garbage"), fresh.decode() + "\0garbage"):
            with self.assertRaisesRegex(ValueError, "^state holds a NUL byte"):
                zorvane.policy_apply(state, case["envelope"], case["keys"])

    def test_text_that_cannot_be_sent(self):
        a = self.att
        with self.assertRaises(ValueError):
            zorvane.attestation_verify(a["envelope"], a["keys"], "\ud800", a["nonce"])
        for wrong in (5, 1.5, ["x"], object()):
            with self.assertRaises(TypeError):
                zorvane.attestation_verify(a["envelope"], a["keys"], wrong, a["nonce"])

    def test_integer_ranges(self):
        rows = [
            (lambda n: zorvane.clamp_offline_runtime(n), -(2**63), 2**63 - 1),
            (lambda n: zorvane.release_verify(None, None, None, n), 0, 2**32 - 1),
            (lambda n: zorvane.update_verify(None, None, None, n, 0), -(2**63), 2**63 - 1),
            (lambda n: zorvane.update_verify(None, None, None, 0, n), 0, 2**32 - 1),
        ]
        for call, low, high in rows:
            call(low)
            call(high)
            for outside in (low - 1, high + 1):
                with self.assertRaises(ValueError, msg=outside):
                    call(outside)
            for wrong in (True, 1.0, "1", None):
                with self.assertRaises(TypeError, msg=repr(wrong)):
                    call(wrong)
        self.assertEqual(zorvane.clamp_offline_runtime(-(2**63)), 86400)
        self.assertEqual(zorvane.clamp_offline_runtime(2**63 - 1), 2592000)


class Results(unittest.TestCase):
    def test_state_text_is_what_the_library_wrote(self):
        case = find_case("fresh state takes policy 1")["args"]
        first = zorvane.policy_apply(case["state"], case["envelope"], case["keys"])
        self.assertTrue(first.ok)
        self.assertIsNone(first.error)
        self.assertEqual(json.loads(first.text), first)
        self.assertEqual(first.text, '{"ok":true,"outcome":"applied","state":' + first.state_text + "}")
        again = zorvane.policy_apply(first.state_text, case["envelope"], case["keys"])
        self.assertEqual(again["outcome"], "ignored")
        self.assertEqual(again.state_text, first.state_text)
        failed = zorvane.policy_apply(first.state_text, case["envelope"], "[")
        self.assertEqual((failed.ok, failed.error, failed.state_text), (False, "invalid_keys", None))
        self.assertEqual(failed.text, '{"error":"invalid_keys","ok":false}')

    def test_member_text_reads_the_top_level_only(self):
        rows = [
            ('{"ok":true,"outcome":"applied","state":{"a":[1,{"state":2}]}}', '{"a":[1,{"state":2}]}'),
            ('{"s":"\\"state\\":1","state":"x"}', '"x"'),
            ('{"s":"\\\\","state":[]}', "[]"),
            ('{"a":{"state":1},"b":2}', None),
            ('{"stat":1,"states":2}', None),
            ('{"error":"rollback","ok":false}', None),
        ]
        for text, want in rows:
            with self.subTest(text=text):
                self.assertEqual(zorvane.Result(text).state_text, want)

    def test_stored_state_round_trips_through_python(self):
        case = find_case("fresh state takes policy 1")["args"]
        first = zorvane.policy_apply(case["state"], case["envelope"], case["keys"])
        self.assertEqual(first["outcome"], "applied")
        again = zorvane.policy_apply(json.dumps(first["state"]), case["envelope"], case["keys"])
        self.assertEqual(again, {"ok": True, "outcome": "ignored", "state": first["state"]})

    def test_many_calls_from_several_threads(self):
        a = find_case("success with neither optional member")["args"]
        want = zorvane.attestation_verify(a["envelope"], a["keys"], a["device_id"], a["nonce"])
        answers = []

        def work():
            for _ in range(500):
                answers.append(zorvane.attestation_verify(a["envelope"], a["keys"], a["device_id"], a["nonce"]))
                answers.append(zorvane.release_verify(None, None, None, 0))

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(len(answers), 4000)
        self.assertTrue(all(x in (want, {"error": "invalid_envelope_json", "ok": False}) for x in answers))

    def test_string_is_freed_when_reading_it_fails(self):
        # A stand-in for the C side that hands out a text the binding cannot decode.
        buffer = ctypes.create_string_buffer(b"\xff")
        freed = []

        class Fake:
            def zorvane_policy_apply(self, *args):
                return ctypes.addressof(buffer)

            def zorvane_string_free(self, pointer):
                freed.append(pointer)

        lib = zorvane.Library.__new__(zorvane.Library)
        lib._lib = Fake()
        with self.assertRaises(UnicodeDecodeError):
            lib.policy_apply(None, None, None)
        self.assertEqual(freed, [ctypes.addressof(buffer)])

    def test_version(self):
        self.assertEqual(zorvane.version(), "0.1.0")
        self.assertEqual(zorvane.load().version(), "0.1.0")
        self.assertEqual(zorvane.__version__, zorvane.version())


class Finding(unittest.TestCase):
    def test_a_library_that_is_nowhere_names_the_variable(self):
        with mock.patch.dict(os.environ, {}, clear=False):
            os.environ.pop("ZORVANE_LIBRARY", None)
            with mock.patch.object(zorvane, "candidates", return_value=["/nonexistent/libzorvane.so.0"]):
                with self.assertRaises(zorvane.LibraryNotFoundError) as caught:
                    zorvane.Library()
        self.assertIn("ZORVANE_LIBRARY", str(caught.exception))
        self.assertIn("PKG_CONFIG_PATH", str(caught.exception))
        self.assertIn("/nonexistent/libzorvane.so.0", str(caught.exception))

    def test_a_bad_variable_is_not_silently_passed_over(self):
        with mock.patch.dict(os.environ, {"ZORVANE_LIBRARY": "/nonexistent/libzorvane.so.0"}):
            with self.assertRaises(zorvane.LibraryNotFoundError) as caught:
                zorvane.Library()
        self.assertIn("ZORVANE_LIBRARY", str(caught.exception))

    def test_the_search_order(self):
        # A pkg-config that knows a prefix, and one that knows none.
        with tempfile.TemporaryDirectory() as work:
            knows = os.path.join(work, "knows")
            with open(knows, "w", encoding="utf-8") as script:
                script.write('#!/bin/sh\n[ "$1 $2" = "--variable=libdir zorvane" ] && echo /opt/zv/lib\n')
            os.chmod(knows, 0o755)
            with mock.patch.dict(os.environ, {"PKG_CONFIG": knows}):
                found = zorvane.candidates()
            with mock.patch.dict(os.environ, {"PKG_CONFIG": "/bin/false"}):
                without = zorvane.candidates()
        name = zorvane.LIBRARY_NAME
        package = os.path.join(os.path.dirname(zorvane.__file__), name)
        prefix = os.path.join(sys.prefix, "lib", name)
        self.assertEqual(found[:3], [package, "/opt/zv/lib/" + name, prefix])
        self.assertEqual(without[:2], [package, prefix])
        self.assertLess(found.index(name), found.index("/usr/local/lib/" + name))
        self.assertIn("/usr/lib/" + name, found)

    def test_the_platform_file_name(self):
        rows = [("linux", "libzorvane.so.0"), ("darwin", "libzorvane.dylib"), ("win32", "zorvane.dll")]
        for platform, want in rows:
            with mock.patch.object(sys, "platform", platform):
                self.assertEqual(zorvane._library_name(), want)


if __name__ == "__main__":
    unittest.main()
