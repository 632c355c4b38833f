//! Every conformance vector, through both the `&str` functions (where the
//! arguments are Rust texts) and the `cstr` functions, except the cases whose
//! texts hold a NUL, which the binding refuses by name.

mod support;

use std::collections::BTreeSet;
use support::{Case, Json};
use zorvane::{cstr, Code, Error, Outcome, Rejected, Verified};

type Answer = Result<Verified, Rejected>;

fn through_str(case: &Case) -> Option<Result<Verified, Error>> {
    let s = |name| case.utf8(name);
    let answer = match case.export.as_str() {
        "zorvane_policy_apply" => zorvane::policy_apply(&s("state")?, &s("envelope")?, &s("keys")?),
        "zorvane_release_verify" => {
            zorvane::release_verify(&s("envelope")?, &s("keys")?, &s("now")?, case.int("client_version"))
        }
        "zorvane_update_verify" => zorvane::update_verify(
            &s("envelope")?,
            &s("keys")?,
            &s("platform")?,
            case.int("current_build"),
            case.int("rollout_bucket"),
        ),
        "zorvane_attestation_verify" => {
            zorvane::attestation_verify(&s("envelope")?, &s("keys")?, &s("device_id")?, &s("nonce")?)
        }
        other => panic!("{other} is not a verifying export"),
    };
    Some(answer)
}

fn through_cstr(case: &Case) -> Answer {
    let t = |name| case.c_text(name);
    match case.export.as_str() {
        "zorvane_policy_apply" => {
            cstr::policy_apply(t("state").as_deref(), t("envelope").as_deref(), t("keys").as_deref())
        }
        "zorvane_release_verify" => cstr::release_verify(
            t("envelope").as_deref(),
            t("keys").as_deref(),
            t("now").as_deref(),
            case.int("client_version"),
        ),
        "zorvane_update_verify" => cstr::update_verify(
            t("envelope").as_deref(),
            t("keys").as_deref(),
            t("platform").as_deref(),
            case.int("current_build"),
            case.int("rollout_bucket"),
        ),
        "zorvane_attestation_verify" => cstr::attestation_verify(
            t("envelope").as_deref(),
            t("keys").as_deref(),
            t("device_id").as_deref(),
            t("nonce").as_deref(),
        ),
        other => panic!("{other} is not a verifying export"),
    }
}

fn arg_names(export: &str) -> &'static [&'static str] {
    match export {
        "zorvane_version" => &[],
        "zorvane_clamp_offline_runtime" => &["seconds"],
        "zorvane_policy_apply" => &["envelope", "keys", "state"],
        "zorvane_release_verify" => &["client_version", "envelope", "keys", "now"],
        "zorvane_update_verify" => &["current_build", "envelope", "keys", "platform", "rollout_bucket"],
        "zorvane_attestation_verify" => &["device_id", "envelope", "keys", "nonce"],
        other => panic!("unknown export {other}"),
    }
}

/// Checks one answer against the expected text; returns the code of a rejection.
fn check(case: &Case, answer: &Answer, want: &str) -> Option<Code> {
    let label = format!("{} / {}", case.file, case.name);
    let parsed = support::parse(want);
    match answer {
        Ok(verified) => {
            assert_eq!(verified.text(), want, "{label}");
            assert_eq!(parsed.get("ok"), Some(&Json::Bool(true)), "{label}");
            if case.export == "zorvane_policy_apply" {
                let outcome = match verified.outcome() {
                    Some(Outcome::Applied) => "applied",
                    Some(Outcome::Ignored) => "ignored",
                    None => panic!("{label}: no outcome"),
                };
                let state = verified.state_text().unwrap_or_else(|| panic!("{label}: no state"));
                // The library writes members in name order, so the state is the last one.
                assert_eq!(format!(r#"{{"ok":true,"outcome":"{outcome}","state":{state}}}"#), want, "{label}");
                assert_eq!(Some(&support::parse(state)), parsed.get("state"), "{label}");
            } else {
                assert_eq!(verified.state_text(), None, "{label}");
                assert_eq!(verified.outcome(), None, "{label}");
            }
            None
        }
        Err(rejected) => {
            assert_eq!(rejected.text(), want, "{label}");
            assert_eq!(parsed.get("ok"), Some(&Json::Bool(false)), "{label}");
            assert_eq!(Some(rejected.code().name()), parsed.get("error").and_then(Json::str), "{label}");
            Some(rejected.code())
        }
    }
}

#[test]
fn every_conformance_vector() {
    let cases = support::cases();
    let files: BTreeSet<&str> = cases.iter().map(|case| case.file.as_str()).collect();
    assert!(files.len() >= 5, "vector files found: {files:?}");

    let (mut through_both, mut codes, mut refused) = (0, BTreeSet::new(), BTreeSet::new());
    for case in &cases {
        let label = format!("{} / {}", case.file, case.name);
        let names: Vec<&str> = case.args.keys().map(String::as_str).collect();
        assert_eq!(names, arg_names(&case.export), "{label}");
        let nul = case.nul_args();
        if !nul.is_empty() {
            // Refused before the call, naming the argument.
            match through_str(case) {
                Some(Err(Error::Nul(argument))) => assert!(nul.contains(&argument), "{label}: {argument}"),
                Some(other) => panic!("{label}: a NUL reached the library: {other:?}"),
                None => {}
            }
            refused.insert((case.file.as_str(), case.name.as_str()));
            continue;
        }
        match (case.export.as_str(), &case.expected) {
            ("zorvane_version", Json::Str(want)) => assert_eq!(zorvane::version(), want, "{label}"),
            ("zorvane_clamp_offline_runtime", Json::Int(want)) => {
                assert_eq!(i128::from(zorvane::clamp_offline_runtime(case.int("seconds"))), *want, "{label}")
            }
            (_, Json::Str(want)) => {
                codes.extend(check(case, &through_cstr(case), want));
                if let Some(answer) = through_str(case) {
                    check(case, &support::library_answer(answer), want);
                    through_both += 1;
                }
            }
            (_, other) => panic!("{label}: expected {other:?}"),
        }
    }
    assert!(through_both > cases.len() / 2, "only {through_both} of {} cases ran through &str", cases.len());
    assert_eq!(refused, support::NOT_EXPRESSIBLE.iter().copied().collect::<BTreeSet<_>>());
    // Each code the vectors can provoke was read back from a text at least once.
    let unseen: Vec<Code> = Code::ALL.iter().copied().filter(|code| !codes.contains(code)).collect();
    assert_eq!(unseen, [Code::Internal]);
}
