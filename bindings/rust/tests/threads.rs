//! Calls from several threads at once give the single-threaded answers, and
//! answers may be read on several threads and dropped on another one.

mod support;

use std::thread;
use zorvane::{Rejected, Verified};

type Answer = Result<Verified, Rejected>;

fn text(answer: &Answer) -> &str {
    match answer {
        Ok(verified) => verified.text(),
        Err(rejected) => rejected.text(),
    }
}

/// Runs a case through the `&str` functions; None when its arguments are not all Rust texts.
fn run(case: &support::Case) -> Option<Answer> {
    let s = |name| case.str(name);
    Some(support::library_answer(match case.export.as_str() {
        "zorvane_policy_apply" => zorvane::policy_apply(s("state")?, s("envelope")?, s("keys")?),
        "zorvane_release_verify" => {
            zorvane::release_verify(s("envelope")?, s("keys")?, s("now")?, case.int("client_version"))
        }
        "zorvane_update_verify" => zorvane::update_verify(
            s("envelope")?,
            s("keys")?,
            s("platform")?,
            case.int("current_build"),
            case.int("rollout_bucket"),
        ),
        "zorvane_attestation_verify" => {
            zorvane::attestation_verify(s("envelope")?, s("keys")?, s("device_id")?, s("nonce")?)
        }
        _ => return None,
    }))
}

const THREADS: usize = 8;
const ROUNDS: usize = 3;

#[test]
fn concurrent_calls_give_the_single_threaded_answers() {
    let cases: Vec<_> = support::cases().into_iter().filter(|case| run(case).is_some()).collect();
    let alone: Vec<String> = cases.iter().map(|case| text(&run(case).unwrap()).to_owned()).collect();
    assert!(cases.len() > 100, "{} cases", cases.len());

    // Each thread starts at another case, so different exports overlap; the answers
    // come back to this thread and are dropped here, not where they were made.
    let answers: Vec<Vec<(usize, Answer)>> = thread::scope(|scope| {
        let workers: Vec<_> = (0..THREADS)
            .map(|worker| {
                let cases = &cases;
                scope.spawn(move || {
                    let start = worker * cases.len() / THREADS;
                    (0..ROUNDS * cases.len())
                        .map(|step| {
                            let index = (start + step) % cases.len();
                            (index, run(&cases[index]).unwrap())
                        })
                        .collect()
                })
            })
            .collect();
        workers.into_iter().map(|worker| worker.join().unwrap()).collect()
    });
    for (index, answer) in answers.iter().flatten() {
        assert_eq!(text(answer), alone[*index], "{}", cases[*index].name);
    }
    assert_eq!(answers.iter().map(Vec::len).sum::<usize>(), THREADS * ROUNDS * cases.len());
}

#[test]
fn one_answer_is_read_by_several_threads_and_dropped_on_another() {
    let case = support::case("fresh state takes policy 1");
    let verified = run(&case).unwrap().unwrap();
    let want = verified.state_text().unwrap().to_owned();
    thread::scope(|scope| {
        for _ in 0..THREADS {
            scope.spawn(|| {
                for _ in 0..100 {
                    assert_eq!(verified.state_text(), Some(want.as_str()));
                }
            });
        }
    });
    thread::spawn(move || drop(verified)).join().unwrap();
}
