//! What the binding adds to the library: texts holding a NUL, the code
//! vocabulary, and the stored state passed back.

mod support;

use support::Case;
use zorvane::{cstr, Code, Outcome, Rejected, Verified};

type Answer = Result<Verified, Rejected>;

fn text(answer: &Answer) -> &str {
    match answer {
        Ok(verified) => verified.text(),
        Err(rejected) => rejected.text(),
    }
}

/// A successful call of each verifying export, its text arguments in call order.
struct Call {
    case: Case,
    names: &'static [&'static str],
}

impl Call {
    fn new(name: &str, names: &'static [&'static str]) -> Call {
        let call = Call { case: support::case(name), names };
        assert!(call.with_str(&call.texts()).is_ok(), "{name} succeeds");
        call
    }

    fn texts(&self) -> Vec<String> {
        self.names.iter().map(|name| self.case.str(name).unwrap().to_owned()).collect()
    }

    fn with_str(&self, t: &[String]) -> Answer {
        let c = &self.case;
        match c.export.as_str() {
            "zorvane_policy_apply" => zorvane::policy_apply(&t[0], &t[1], &t[2]),
            "zorvane_release_verify" => zorvane::release_verify(&t[0], &t[1], &t[2], c.int("client_version")),
            "zorvane_update_verify" => {
                zorvane::update_verify(&t[0], &t[1], &t[2], c.int("current_build"), c.int("rollout_bucket"))
            }
            _ => zorvane::attestation_verify(&t[0], &t[1], &t[2], &t[3]),
        }
    }

    /// The same call through the C texts, with a null pointer at `null`.
    fn with_null(&self, t: &[String], null: usize) -> Answer {
        let c = &self.case;
        let owned: Vec<_> = t.iter().map(|text| std::ffi::CString::new(text.as_str()).ok()).collect();
        let a: Vec<_> =
            owned.iter().enumerate().map(|(i, text)| if i == null { None } else { text.as_deref() }).collect();
        match c.export.as_str() {
            "zorvane_policy_apply" => cstr::policy_apply(a[0], a[1], a[2]),
            "zorvane_release_verify" => cstr::release_verify(a[0], a[1], a[2], c.int("client_version")),
            "zorvane_update_verify" => {
                cstr::update_verify(a[0], a[1], a[2], c.int("current_build"), c.int("rollout_bucket"))
            }
            _ => cstr::attestation_verify(a[0], a[1], a[2], a[3]),
        }
    }
}

fn calls() -> Vec<Call> {
    vec![
        Call::new("fresh state takes policy 1", &["state", "envelope", "keys"]),
        Call::new("success without reason", &["envelope", "keys", "now"]),
        Call::new("success", &["envelope", "keys", "platform"]),
        Call::new("success with neither optional member", &["envelope", "keys", "device_id", "nonce"]),
    ]
}

/// The code the library answers for an unreadable argument of each export.
fn unreadable(export: &str, index: usize) -> Code {
    match (export, index) {
        ("zorvane_policy_apply", 0) => Code::InvalidState,
        ("zorvane_policy_apply", 1) | (_, 0) => Code::InvalidEnvelopeJson,
        ("zorvane_policy_apply", 2) | (_, 1) => Code::InvalidKeys,
        ("zorvane_release_verify", 2) => Code::InvalidNow,
        _ => Code::InvalidArgument,
    }
}

#[test]
fn a_text_holding_nul_is_never_cut_short() {
    for call in calls() {
        let good = call.texts();
        for index in 0..good.len() {
            // What comes before the NUL is the good argument, so a cut text would succeed.
            for placed in ["\0", "\0x", "\0\0"] {
                let mut texts = good.clone();
                texts[index].push_str(placed);
                let label = format!("{} argument {}", call.case.export, call.names[index]);
                let answer = call.with_str(&texts);
                let rejected = answer.as_ref().err().unwrap_or_else(|| panic!("{label} was accepted"));
                assert_eq!(rejected.code(), unreadable(&call.case.export, index), "{label}");
                assert_eq!(text(&answer), text(&call.with_null(&good, index)), "{label}");
            }
            // A NUL in the middle of a text is just as unreadable.
            let mut texts = good.clone();
            let middle = (0..=texts[index].len() / 2).rev().find(|&i| texts[index].is_char_boundary(i)).unwrap();
            texts[index].insert(middle, '\0');
            assert_eq!(call.with_str(&texts).err().map(|r| r.code()), Some(unreadable(&call.case.export, index)));
        }
    }
}

#[test]
fn an_earlier_bad_argument_decides_before_a_nul() {
    for call in calls() {
        let good = call.texts();
        for earlier in 0..good.len() {
            for later in earlier + 1..good.len() {
                let mut texts = good.clone();
                texts[earlier] = "[".to_owned();
                texts[later].push('\0');
                let answer = call.with_str(&texts);
                let label = format!("{} {} then {}", call.case.export, call.names[earlier], call.names[later]);
                let code = answer.as_ref().err().map(Rejected::code);
                // A plain-text argument ("[" is a fine platform, nonce or time text) may pass; then the NUL decides.
                if matches!(call.names[earlier], "state" | "envelope" | "keys" | "now") {
                    assert_eq!(code, Some(unreadable(&call.case.export, earlier)), "{label}");
                }
                assert_eq!(text(&answer), text(&call.with_null(&texts[..], later)), "{label}");
            }
        }
    }
}

#[test]
fn codes_match_the_documented_vocabulary() {
    let root = concat!(env!("CARGO_MANIFEST_DIR"), "/../..");
    let readme = std::fs::read_to_string(format!("{root}/README.md")).unwrap();
    let table = readme.split("## Error codes").nth(1).unwrap().split("\n## ").next().unwrap();
    let documented: Vec<&str> = table
        .lines()
        .skip_while(|line| !line.starts_with("|---"))
        .skip(1)
        .filter_map(|line| line.strip_prefix("| ")?.split(' ').next())
        .filter(|cell| cell.bytes().all(|b| b.is_ascii_lowercase() || b == b'_'))
        .collect();
    let names: Vec<&str> = Code::ALL.iter().map(|code| code.name()).collect();
    assert_eq!(names, documented);

    let header = std::fs::read_to_string(format!("{root}/include/zorvane.h")).unwrap();
    for &code in Code::ALL {
        assert!(header.contains(&format!("\"{code}\"")), "{code} is not in the header");
        assert_eq!(Code::from_name(code.name()), Some(code));
    }
    for name in ["", "ok", "Rollback", "rollback ", "invalid"] {
        assert_eq!(Code::from_name(name), None, "{name}");
    }
}

#[test]
fn stored_state_is_passed_back() {
    let case = support::case("fresh state takes policy 1");
    let (state, envelope, keys) =
        (case.str("state").unwrap(), case.str("envelope").unwrap(), case.str("keys").unwrap());
    let first = zorvane::policy_apply(state, envelope, keys).unwrap();
    assert_eq!(first.outcome(), Some(Outcome::Applied));
    let stored = first.state_text().unwrap().to_owned();
    drop(first);

    let again = zorvane::policy_apply(&stored, envelope, keys).unwrap();
    assert_eq!(again.outcome(), Some(Outcome::Ignored));
    assert_eq!(again.state_text(), Some(stored.as_str()));

    let refused = zorvane::policy_apply(&stored, envelope, "{}").unwrap_err();
    assert_eq!(refused, Code::UnknownKey);
    assert_eq!(Code::from(refused), Code::UnknownKey);
}

#[test]
fn a_rejection_is_an_error_value() {
    let rejected = zorvane::release_verify("", "", "", 0).unwrap_err();
    assert_eq!(rejected.code(), Code::InvalidEnvelopeJson);
    assert_eq!(rejected.to_string(), "document rejected: invalid_envelope_json");
    let boxed: Box<dyn std::error::Error + Send + Sync> = Box::new(rejected);
    assert!(boxed.to_string().contains("invalid_envelope_json"));
}
