//! Finds the library: the directory in ZORVANE_LIB_DIR if set, else what
//! `pkg-config --libs-only-L zorvane` reports, else the linker's own search
//! path (a library installed under /usr/lib). Links the shared library, or
//! with the `bundled` feature the static libzorvane.a of a self-contained
//! build, which carries its crypto and needs only the C++ runtime beside it.

use std::env;
use std::path::PathBuf;
use std::process::Command;

fn main() {
    for name in ["ZORVANE_LIB_DIR", "PKG_CONFIG", "PKG_CONFIG_PATH", "PKG_CONFIG_LIBDIR", "PKG_CONFIG_SYSROOT_DIR"] {
        println!("cargo:rerun-if-env-changed={name}");
    }
    println!("cargo:rerun-if-changed=build.rs");

    let dirs = match env::var_os("ZORVANE_LIB_DIR") {
        Some(dir) if !dir.is_empty() => vec![PathBuf::from(dir)],
        _ => pkg_config_dirs(),
    };
    // The rpath must be absolute to work from any directory.
    let dirs: Vec<PathBuf> = dirs.into_iter().map(|dir| dir.canonicalize().unwrap_or(dir)).collect();
    for dir in &dirs {
        println!("cargo:rustc-link-search=native={}", dir.display());
        // Only this package's tests and examples get the rpath; a host sets its own
        // (the directory is handed on to its build script as DEP_ZORVANE_LIB_DIR).
        println!("cargo:rustc-link-arg=-Wl,-rpath,{}", dir.display());
    }
    if let Some(dir) = dirs.first() {
        println!("cargo:lib_dir={}", dir.display());
    }
    if env::var_os("CARGO_FEATURE_BUNDLED").is_some() {
        println!("cargo:rustc-link-lib=static=zorvane");
        // The library is C++: its runtime comes from the platform's toolchain.
        match env::var("CARGO_CFG_TARGET_OS").as_deref() {
            Ok("macos" | "ios") => println!("cargo:rustc-link-lib=dylib=c++"),
            Ok("windows") => {}
            _ => println!("cargo:rustc-link-lib=dylib=stdc++"),
        }
    } else {
        println!("cargo:rustc-link-lib=dylib=zorvane");
    }
}

fn pkg_config_dirs() -> Vec<PathBuf> {
    let program = env::var("PKG_CONFIG").unwrap_or_else(|_| "pkg-config".to_owned());
    let output = match Command::new(&program).args(["--libs-only-L", "zorvane"]).output() {
        Ok(output) if output.status.success() => output,
        Ok(_) => {
            println!(
                "cargo:warning=pkg-config knows no zorvane; set ZORVANE_LIB_DIR to the directory holding libzorvane.so"
            );
            return Vec::new();
        }
        Err(error) => {
            println!("cargo:warning=cannot run {program} ({error}); set ZORVANE_LIB_DIR to the directory holding libzorvane.so");
            return Vec::new();
        }
    };
    // An empty answer means the library sits in a directory the linker searches anyway.
    String::from_utf8_lossy(&output.stdout)
        .split_whitespace()
        .filter_map(|flag| flag.strip_prefix("-L"))
        .filter(|dir| !dir.is_empty())
        .map(PathBuf::from)
        .collect()
}
