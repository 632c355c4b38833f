//go:build !zorvane_static

package zorvane

// The shared library, found the way a C host finds it.

// #cgo pkg-config: zorvane
import "C"
