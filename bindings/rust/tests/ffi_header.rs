//! The raw declarations in src/ffi.rs say what include/zorvane.h says: the
//! same functions, each with the same parameter names and types in the same
//! order and the same return type.

const HEADER: &str = include_str!("../../../include/zorvane.h");
const FFI: &str = include_str!("../src/ffi.rs");

/// A declaration reduced to names and types, in one vocabulary for both sides.
#[derive(Debug, PartialEq, Eq, PartialOrd, Ord)]
struct Declaration {
    name: String,
    params: Vec<(String, String)>,
    returns: String,
}

fn words(text: &str) -> String {
    text.split_whitespace().collect::<Vec<_>>().join(" ")
}

/// The Rust type a C type must be declared as.
fn rust_type(c: &str) -> String {
    match words(&c.replace('*', " * ")).as_str() {
        "void" => "()",
        "const char *" => "*const c_char",
        "char *" => "*mut c_char",
        "int64_t" => "i64",
        "uint32_t" => "u32",
        other => panic!("no Rust type for the C type {other:?}"),
    }
    .to_owned()
}

/// Splits a C parameter such as `const char* state` into (name, type).
fn c_param(param: &str) -> (String, String) {
    let param = param.trim();
    let split = param.rfind(|c: char| !(c.is_ascii_alphanumeric() || c == '_')).expect("a parameter has a type");
    (param[split + 1..].to_owned(), rust_type(&param[..=split]))
}

fn header_declarations() -> Vec<Declaration> {
    let mut out = Vec::new();
    for chunk in HEADER.split("\nZORVANE_API ").skip(1) {
        let declaration = &chunk[..chunk.find(';').expect("a declaration ends with ;")];
        let open = declaration.find('(').unwrap();
        let close = declaration.rfind(')').unwrap();
        let head = declaration[..open].replace("ZORVANE_WARN_UNUSED_RESULT", "");
        let name_at = head.rfind(|c: char| !(c.is_ascii_alphanumeric() || c == '_')).unwrap();
        let params = words(&declaration[open + 1..close]);
        out.push(Declaration {
            name: head[name_at + 1..].to_owned(),
            params: if params == "void" { Vec::new() } else { params.split(',').map(c_param).collect() },
            returns: rust_type(&head[..=name_at]),
        });
    }
    out.sort();
    out
}

fn ffi_declarations() -> Vec<Declaration> {
    let block = FFI.split("extern \"C\" {").nth(1).expect("an extern block");
    let mut out = Vec::new();
    for chunk in block.split("pub fn ").skip(1) {
        let declaration = words(&chunk[..chunk.find(';').expect("a declaration ends with ;")]);
        let open = declaration.find('(').unwrap();
        let close = declaration.rfind(')').unwrap();
        let params = declaration[open + 1..close].trim().trim_end_matches(',');
        let returns = declaration[close + 1..].trim().strip_prefix("->").map_or("()", str::trim);
        out.push(Declaration {
            name: declaration[..open].trim().to_owned(),
            params: params
                .split(',')
                .filter(|param| !param.trim().is_empty())
                .map(|param| {
                    let (name, ty) = param.split_once(':').expect("name: type");
                    (name.trim().to_owned(), words(ty))
                })
                .collect(),
            returns: words(returns),
        });
    }
    out.sort();
    out
}

#[test]
fn raw_declarations_are_the_headers() {
    let header = header_declarations();
    assert_eq!(header.len(), 7, "{header:#?}");
    assert_eq!(ffi_declarations(), header);
}
