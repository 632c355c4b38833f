//! Test-only helpers: a small JSON reader for the vector files and the
//! conformance cases they hold.

#![allow(dead_code)]

use std::collections::BTreeMap;
use std::ffi::CString;
use std::path::{Path, PathBuf};
use zorvane::{Error, Rejected, Verified};

/// The cases whose texts hold a NUL byte, which the binding refuses before the
/// call: they cannot be expressed through it.
pub const NOT_EXPRESSIBLE: &[(&str, &str)] = &[("frame.json", "envelope text text ends at the first NUL")];

/// The library's answer of a call whose arguments the binding took.
pub fn library_answer(result: Result<Verified, Error>) -> Result<Verified, Rejected> {
    result.map_err(|error| match error {
        Error::Rejected(rejected) => rejected,
        Error::Nul(argument) => panic!("{argument} was refused for a NUL"),
    })
}

/// A JSON value; numbers are kept as integers, all the vector files hold.
#[derive(Clone, Debug, PartialEq)]
pub enum Json {
    Null,
    Bool(bool),
    Int(i128),
    Str(String),
    Array(Vec<Json>),
    Object(BTreeMap<String, Json>),
}

impl Json {
    pub fn get(&self, name: &str) -> Option<&Json> {
        match self {
            Json::Object(members) => members.get(name),
            _ => None,
        }
    }

    pub fn str(&self) -> Option<&str> {
        match self {
            Json::Str(text) => Some(text),
            _ => None,
        }
    }
}

/// Reads one JSON document; panics on anything malformed, naming where.
pub fn parse(text: &str) -> Json {
    let mut reader = Reader { bytes: text.as_bytes(), at: 0 };
    let value = reader.value();
    reader.space();
    assert_eq!(reader.at, reader.bytes.len(), "text after the JSON value");
    value
}

struct Reader<'a> {
    bytes: &'a [u8],
    at: usize,
}

impl Reader<'_> {
    fn fail(&self, what: &str) -> ! {
        panic!("bad JSON at byte {}: {what}", self.at)
    }

    fn space(&mut self) {
        while matches!(self.bytes.get(self.at), Some(b' ' | b'\t' | b'\n' | b'\r')) {
            self.at += 1;
        }
    }

    fn next(&mut self) -> u8 {
        let byte = *self.bytes.get(self.at).unwrap_or_else(|| self.fail("unexpected end"));
        self.at += 1;
        byte
    }

    fn expect(&mut self, word: &str) {
        if !self.bytes[self.at..].starts_with(word.as_bytes()) {
            self.fail(word);
        }
        self.at += word.len();
    }

    fn value(&mut self) -> Json {
        self.space();
        match self.bytes.get(self.at) {
            Some(b'n') => {
                self.expect("null");
                Json::Null
            }
            Some(b't') => {
                self.expect("true");
                Json::Bool(true)
            }
            Some(b'f') => {
                self.expect("false");
                Json::Bool(false)
            }
            Some(b'"') => Json::Str(self.string()),
            Some(b'[') => {
                self.at += 1;
                let mut items = Vec::new();
                self.space();
                if self.bytes.get(self.at) == Some(&b']') {
                    self.at += 1;
                    return Json::Array(items);
                }
                loop {
                    items.push(self.value());
                    self.space();
                    match self.next() {
                        b',' => {}
                        b']' => return Json::Array(items),
                        _ => self.fail("expected , or ]"),
                    }
                }
            }
            Some(b'{') => {
                self.at += 1;
                let mut members = BTreeMap::new();
                self.space();
                if self.bytes.get(self.at) == Some(&b'}') {
                    self.at += 1;
                    return Json::Object(members);
                }
                loop {
                    self.space();
                    let name = self.string();
                    self.space();
                    if self.next() != b':' {
                        self.fail("expected :");
                    }
                    let value = self.value();
                    assert!(members.insert(name, value).is_none(), "duplicate member");
                    self.space();
                    match self.next() {
                        b',' => {}
                        b'}' => return Json::Object(members),
                        _ => self.fail("expected , or }"),
                    }
                }
            }
            Some(b'-' | b'0'..=b'9') => {
                let start = self.at;
                self.at += 1;
                while matches!(self.bytes.get(self.at), Some(b'0'..=b'9')) {
                    self.at += 1;
                }
                let digits = std::str::from_utf8(&self.bytes[start..self.at]).unwrap();
                Json::Int(digits.parse().unwrap_or_else(|_| self.fail("not an integer")))
            }
            _ => self.fail("expected a value"),
        }
    }

    fn string(&mut self) -> String {
        if self.next() != b'"' {
            self.fail("expected a string");
        }
        let mut out = String::new();
        loop {
            let start = self.at;
            while !matches!(self.bytes.get(self.at), Some(b'"' | b'\\') | None) {
                self.at += 1;
            }
            out.push_str(std::str::from_utf8(&self.bytes[start..self.at]).unwrap());
            match self.next() {
                b'"' => return out,
                _ => {
                    let escaped = match self.next() {
                        b'"' => '"',
                        b'\\' => '\\',
                        b'/' => '/',
                        b'b' => '\u{8}',
                        b'f' => '\u{c}',
                        b'n' => '\n',
                        b'r' => '\r',
                        b't' => '\t',
                        b'u' => self.unicode(),
                        _ => self.fail("unknown escape"),
                    };
                    out.push(escaped);
                }
            }
        }
    }

    fn hex4(&mut self) -> u32 {
        let digits = self.bytes.get(self.at..self.at + 4).unwrap_or_else(|| self.fail("short \\u"));
        let value = u32::from_str_radix(std::str::from_utf8(digits).unwrap(), 16).unwrap_or_else(|_| self.fail("\\u"));
        self.at += 4;
        value
    }

    fn unicode(&mut self) -> char {
        let first = self.hex4();
        let code = if (0xd800..0xdc00).contains(&first) {
            self.expect("\\u");
            let second = self.hex4();
            0x10000 + ((first - 0xd800) << 10) + (second - 0xdc00)
        } else {
            first
        };
        char::from_u32(code).unwrap_or_else(|| self.fail("not a scalar value"))
    }
}

/// An argument of a case: a text (None for a null pointer), raw bytes, or an integer.
#[derive(Clone, Debug)]
pub enum Arg {
    Text(Option<String>),
    Bytes(Vec<u8>),
    Int(i128),
}

/// One conformance case.
#[derive(Clone, Debug)]
pub struct Case {
    pub file: String,
    pub name: String,
    pub export: String,
    pub args: BTreeMap<String, Arg>,
    pub expected: Json,
}

impl Case {
    /// A text argument as Rust text, if it is one (not null, not raw bytes).
    pub fn str(&self, name: &str) -> Option<&str> {
        match &self.args[name] {
            Arg::Text(text) => text.as_deref(),
            _ => None,
        }
    }

    /// A text argument as a Rust text, raw bytes included where they are UTF-8.
    pub fn utf8(&self, name: &str) -> Option<String> {
        match &self.args[name] {
            Arg::Text(text) => text.clone(),
            Arg::Bytes(bytes) => String::from_utf8(bytes.clone()).ok(),
            Arg::Int(_) => None,
        }
    }

    /// The text arguments that hold a NUL byte.
    pub fn nul_args(&self) -> Vec<&str> {
        let holds = |arg: &Arg| match arg {
            Arg::Text(text) => text.as_deref().map_or(false, |t| t.contains('\0')),
            Arg::Bytes(bytes) => bytes.contains(&0),
            Arg::Int(_) => false,
        };
        self.args.iter().filter(|(_, arg)| holds(arg)).map(|(name, _)| name.as_str()).collect()
    }

    /// A text argument as C reads it: up to its first NUL byte.
    pub fn c_text(&self, name: &str) -> Option<CString> {
        let bytes = match &self.args[name] {
            Arg::Text(text) => text.as_ref()?.as_bytes(),
            Arg::Bytes(bytes) => bytes,
            Arg::Int(_) => panic!("{name} is an integer"),
        };
        let end = bytes.iter().position(|&b| b == 0).unwrap_or(bytes.len());
        Some(CString::new(&bytes[..end]).unwrap())
    }

    pub fn int<T: TryFrom<i128>>(&self, name: &str) -> T {
        match self.args[name] {
            Arg::Int(value) => T::try_from(value).unwrap_or_else(|_| panic!("{name} out of range")),
            _ => panic!("{name} is a text"),
        }
    }
}

/// The conformance folder: ZORVANE_CONFORMANCE_DIR (a build's or an install's
/// share/zorvane/conformance, with codes.json), else the checkout's vectors.
pub fn vectors_dir() -> PathBuf {
    match std::env::var_os("ZORVANE_CONFORMANCE_DIR") {
        Some(dir) if !dir.is_empty() => PathBuf::from(dir),
        _ => Path::new(env!("CARGO_MANIFEST_DIR")).join("../../tests/vectors/conformance"),
    }
}

fn hex(text: &str) -> Vec<u8> {
    assert_eq!(text.len() % 2, 0, "odd hex");
    (0..text.len()).step_by(2).map(|i| u8::from_str_radix(&text[i..i + 2], 16).expect("hex")).collect()
}

/// Every case of every vector file, files in name order.
pub fn cases() -> Vec<Case> {
    let mut files: Vec<PathBuf> = std::fs::read_dir(vectors_dir())
        .expect("the conformance vectors")
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension() == Some(std::ffi::OsStr::new("json")))
        .filter(|path| path.file_name() != Some(std::ffi::OsStr::new("codes.json")))
        .collect();
    files.sort();
    let mut all = Vec::new();
    for path in files {
        let file = path.file_name().unwrap().to_string_lossy().into_owned();
        let cases = match parse(&std::fs::read_to_string(&path).unwrap()).get("cases") {
            Some(Json::Array(cases)) => cases.clone(),
            _ => panic!("{file}: no cases"),
        };
        for case in cases {
            let raw_args = match case.get("args") {
                Some(Json::Object(args)) => args,
                _ => panic!("{file}: no args"),
            };
            let args = raw_args
                .iter()
                .map(|(name, value)| {
                    let arg = match value {
                        Json::Null => Arg::Text(None),
                        Json::Str(text) => Arg::Text(Some(text.clone())),
                        Json::Int(value) => Arg::Int(*value),
                        Json::Object(_) => Arg::Bytes(hex(value.get("hex").and_then(Json::str).expect("hex"))),
                        other => panic!("{file}: argument {other:?}"),
                    };
                    (name.clone(), arg)
                })
                .collect();
            all.push(Case {
                file: file.clone(),
                name: case.get("name").and_then(Json::str).unwrap().to_owned(),
                export: case.get("export").and_then(Json::str).unwrap().to_owned(),
                args,
                expected: case.get("expected").unwrap().clone(),
            });
        }
    }
    all
}

/// The case called `name` (the first, if several files share it).
pub fn case(name: &str) -> Case {
    cases().into_iter().find(|case| case.name == name).unwrap_or_else(|| panic!("no case {name}"))
}
