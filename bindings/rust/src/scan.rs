//! Finds the top-level members of a result document. The library writes each
//! answer as one compact JSON object, so this only skips values, never judges them.

/// One top-level member: its name as written (without the quotes) and its value text.
pub(crate) struct Member<'a> {
    pub name: &'a str,
    pub value: &'a str,
}

/// The members of the object that makes up all of `text`, in written order;
/// None when `text` is not shaped like one object.
pub(crate) fn members(text: &str) -> Option<Vec<Member<'_>>> {
    let bytes = text.as_bytes();
    let mut at = skip_space(bytes, 0);
    if bytes.get(at) != Some(&b'{') {
        return None;
    }
    at = skip_space(bytes, at + 1);
    let mut found = Vec::new();
    if bytes.get(at) == Some(&b'}') {
        return (skip_space(bytes, at + 1) == bytes.len()).then_some(found);
    }
    loop {
        if bytes.get(at) != Some(&b'"') {
            return None;
        }
        let name_end = string_end(text, at)?;
        let name = &text[at + 1..name_end - 1];
        at = skip_space(bytes, name_end);
        if bytes.get(at) != Some(&b':') {
            return None;
        }
        at = skip_space(bytes, at + 1);
        let value_end = value_end(text, at)?;
        found.push(Member { name, value: &text[at..value_end] });
        at = skip_space(bytes, value_end);
        match bytes.get(at) {
            Some(b',') => at = skip_space(bytes, at + 1),
            Some(b'}') => return (skip_space(bytes, at + 1) == bytes.len()).then_some(found),
            _ => return None,
        }
    }
}

/// The text of a string value without its quotes, when it needs no unescaping.
pub(crate) fn plain_string(value: &str) -> Option<&str> {
    let inner = value.strip_prefix('"')?.strip_suffix('"')?;
    (!inner.contains(['"', '\\'])).then_some(inner)
}

fn skip_space(bytes: &[u8], mut at: usize) -> usize {
    while matches!(bytes.get(at), Some(b' ' | b'\t' | b'\n' | b'\r')) {
        at += 1;
    }
    at
}

/// The index just past the string that opens at `start`.
fn string_end(text: &str, start: usize) -> Option<usize> {
    let mut at = start + 1;
    loop {
        // A search for one byte runs a word at a time; a quote after an odd run of
        // backslashes is escaped, so look again past it.
        at += text.get(at..)?.find('"')?;
        let backslashes = text.as_bytes()[start + 1..at].iter().rev().take_while(|&&b| b == b'\\').count();
        if backslashes % 2 == 0 {
            return Some(at + 1);
        }
        at += 1;
    }
}

/// The index just past the value that starts at `start`.
fn value_end(text: &str, start: usize) -> Option<usize> {
    let bytes = text.as_bytes();
    match bytes.get(start)? {
        b'"' => string_end(text, start),
        b'{' | b'[' => {
            let mut open = Vec::new();
            let mut at = start;
            loop {
                match *bytes.get(at)? {
                    b'"' => {
                        at = string_end(text, at)?;
                        continue;
                    }
                    b'{' => open.push(b'}'),
                    b'[' => open.push(b']'),
                    close @ (b'}' | b']') => {
                        if open.pop() != Some(close) {
                            return None;
                        }
                        if open.is_empty() {
                            return Some(at + 1);
                        }
                    }
                    _ => {}
                }
                at += 1;
            }
        }
        _ => {
            let len = bytes[start..]
                .iter()
                .position(|b| matches!(b, b',' | b'}' | b']' | b' ' | b'\t' | b'\n' | b'\r'))
                .unwrap_or(bytes.len() - start);
            (len > 0).then_some(start + len)
        }
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    fn pairs(text: &str) -> Option<Vec<(&str, &str)>> {
        members(text).map(|found| found.into_iter().map(|m| (m.name, m.value)).collect())
    }

    #[test]
    fn finds_top_level_members_only() {
        let rows: &[(&str, &[(&str, &str)])] = &[
            (r#"{"error":"rollback","ok":false}"#, &[("error", r#""rollback""#), ("ok", "false")]),
            (r#"{"ok":false,"error":"internal"}"#, &[("ok", "false"), ("error", r#""internal""#)]),
            (
                r#"{"build":42,"error":"not_newer","ok":false}"#,
                &[("build", "42"), ("error", r#""not_newer""#), ("ok", "false")],
            ),
            (r#"{}"#, &[]),
            (r#" { "a" : -1.5e3 , "b" : null } "#, &[("a", "-1.5e3"), ("b", "null")]),
            // A nested member named like a top-level one is part of its parent's value.
            (
                r#"{"ok":true,"state":{"error":"x","ok":false,"l":[{"ok":1}]}}"#,
                &[("ok", "true"), ("state", r#"{"error":"x","ok":false,"l":[{"ok":1}]}"#)],
            ),
            // Quotes, backslashes and brackets inside strings do not end or open anything.
            (
                r#"{"s":"a\"}],{\\","t":{"u":"\"}"},"v":["]\\"]}"#,
                &[("s", r#""a\"}],{\\""#), ("t", r#"{"u":"\"}"}"#), ("v", r#"["]\\"]"#)],
            ),
            (r#"{"n\"q":1}"#, &[(r#"n\"q"#, "1")]),
        ];
        for (text, want) in rows {
            assert_eq!(pairs(text).as_deref(), Some(*want), "{text}");
        }
    }

    #[test]
    fn rejects_what_is_not_one_object() {
        let rows = [
            "",
            "[]",
            "\"ok\"",
            "{",
            "{\"ok\"}",
            "{\"ok\":}",
            "{\"ok\":true",
            "{\"ok\":true,}",
            "{\"ok\":true}x",
            "{\"ok\":true}{}",
            "{\"s\":\"open}",
            "{\"s\":{\"a\":[1}}",
            "{\"s\":[1,2}",
            "{\"s\":{\"a\":[}],\"t\":1}",
            "{ok:true}",
            "{\"a\":1 \"b\":2}",
        ];
        for text in rows {
            assert!(pairs(text).is_none(), "{text}");
        }
    }

    #[test]
    fn plain_strings() {
        assert_eq!(plain_string(r#""rollback""#), Some("rollback"));
        assert_eq!(plain_string(r#""""#), Some(""));
        for value in [r#""a\"b""#, r#""a\\""#, "rollback", "\"open", "true", "\""] {
            assert_eq!(plain_string(value), None, "{value}");
        }
    }
}
