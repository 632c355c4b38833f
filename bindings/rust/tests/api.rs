//! What the binding adds to the library: texts holding a NUL refused by
//! name, the code vocabulary, and the stored state passed back.

mod support;

use support::{Case, Json};
use zorvane::{Code, Error, Outcome, Rejected, Verified};

type Answer = Result<Verified, Error>;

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
}

fn calls() -> Vec<Call> {
    vec![
        Call::new("fresh state takes policy 1", &["state", "envelope", "keys"]),
        Call::new("success without reason", &["envelope", "keys", "now"]),
        Call::new("success", &["envelope", "keys", "platform"]),
        Call::new("success with neither optional member", &["envelope", "keys", "device_id", "nonce"]),
    ]
}

fn refused(answer: &Answer) -> Option<&'static str> {
    match answer {
        Err(Error::Nul(argument)) => Some(argument),
        _ => None,
    }
}

#[test]
fn a_text_holding_nul_is_refused_naming_it() {
    for call in calls() {
        let good = call.texts();
        for index in 0..good.len() {
            let label = format!("{} argument {}", call.case.export, call.names[index]);
            // What comes before the NUL is the good argument, so a cut text would succeed.
            for placed in ["\0", "\0garbage", "\0\0"] {
                let mut texts = good.clone();
                texts[index].push_str(placed);
                assert_eq!(refused(&call.with_str(&texts)), Some(call.names[index]), "{label} {placed:?}");
            }
            // A NUL in the middle of a text, or at its start, is refused just the same.
            let mut texts = good.clone();
            let middle = (0..=texts[index].len() / 2).rev().find(|&i| texts[index].is_char_boundary(i)).unwrap();
            texts[index].insert(middle, '\0');
            assert_eq!(refused(&call.with_str(&texts)), Some(call.names[index]), "{label}");
            texts[index].insert(0, '\0');
            assert_eq!(refused(&call.with_str(&texts)), Some(call.names[index]), "{label}");
        }
    }
}

#[test]
fn a_nul_is_refused_whatever_the_other_arguments_are() {
    for call in calls() {
        let good = call.texts();
        for earlier in 0..good.len() {
            for later in earlier + 1..good.len() {
                let label = format!("{} {} then {}", call.case.export, call.names[earlier], call.names[later]);
                // The library is never called, so an earlier bad argument does not decide.
                let mut texts = good.clone();
                texts[earlier] = "[".to_owned();
                texts[later].push('\0');
                assert_eq!(refused(&call.with_str(&texts)), Some(call.names[later]), "{label}");
                // With two, the first in call order is named.
                texts[earlier].push('\0');
                assert_eq!(refused(&call.with_str(&texts)), Some(call.names[earlier]), "{label}");
            }
        }
    }
}

#[test]
fn a_stored_state_cut_by_a_nul_is_not_half_read() {
    let case = support::case("fresh state takes policy 1");
    let (envelope, keys) = (case.str("envelope").unwrap(), case.str("keys").unwrap());
    let fresh = r#"{"device_id":"d","installation_id":"i"}"#;
    assert_eq!(zorvane::policy_apply(fresh, envelope, keys).unwrap_err(), Code::DeviceMismatch);
    let error = zorvane::policy_apply(&format!("{fresh}\0garbage"), envelope, keys).unwrap_err();
    assert!(matches!(error, Error::Nul("state")), "{error:?}");
    assert_eq!(error.code(), None);
    assert_eq!(error.to_string(), "state holds a NUL byte, which the library would read as the end of the text");
}

#[test]
fn codes_are_those_of_codes_json() {
    let path = support::vectors_dir().join("codes.json");
    let text = match std::fs::read_to_string(&path) {
        Ok(text) => text,
        // The checkout holds no codes.json: the build writes it (the scripts set ZORVANE_CONFORMANCE_DIR).
        Err(_) if std::env::var_os("ZORVANE_CONFORMANCE_DIR").is_none() => {
            eprintln!("no codes.json at {}; set ZORVANE_CONFORMANCE_DIR to check the codes", path.display());
            return;
        }
        Err(error) => panic!("{}: {error}", path.display()),
    };
    let listed: Vec<String> = match support::parse(&text).get("codes") {
        Some(Json::Array(codes)) => {
            codes.iter().map(|c| c.get("code").and_then(Json::str).unwrap().to_owned()).collect()
        }
        _ => panic!("{}: no codes", path.display()),
    };
    let names: Vec<&str> = Code::ALL.iter().map(|code| code.name()).collect();
    assert_eq!(names, listed);
    for &code in Code::ALL {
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
    let rejected: &Rejected = refused.rejected().unwrap();
    assert_eq!(rejected.text(), r#"{"error":"unknown_key","ok":false}"#);
    assert_eq!(
        Code::from(match refused {
            Error::Rejected(rejected) => rejected,
            Error::Nul(_) => unreachable!(),
        }),
        Code::UnknownKey
    );
}

#[test]
fn a_rejection_is_an_error_value() {
    let rejected = zorvane::release_verify("", "", "", 0).unwrap_err();
    assert_eq!(rejected.code(), Some(Code::InvalidEnvelopeJson));
    assert_eq!(rejected.to_string(), "document rejected: invalid_envelope_json");
    let boxed: Box<dyn std::error::Error + Send + Sync> = Box::new(rejected);
    assert!(boxed.to_string().contains("invalid_envelope_json"));
    let boxed: Box<dyn std::error::Error + Send + Sync> =
        Box::new(zorvane::release_verify("", "", "\0", 0).unwrap_err());
    assert!(boxed.to_string().starts_with("now holds a NUL byte"));
}
