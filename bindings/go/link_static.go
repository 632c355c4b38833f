//go:build zorvane_static

package zorvane

// The self-contained static library (built with -DZORVANE_BUNDLED_DEPS=ON),
// which carries its own libcrypto and libsodium: the program needs no
// libzorvane, libcrypto or libsodium at run time. pkg-config still gives the
// header's folder and the library's; -lzorvane from it is then unused and
// dropped by --as-needed.

// #cgo LDFLAGS: -l:libzorvane.a -lstdc++ -lm -ldl -lpthread -Wl,--as-needed
// #cgo pkg-config: zorvane
import "C"
