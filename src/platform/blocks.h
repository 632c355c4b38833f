#pragma once
// Large blocks straight from the system, each with the page size the system
// reports. Four ways to get them, one per kind of system: Linux maps, grows in
// place with mremap and advises huge pages; other POSIX systems map, and grow
// by mapping anew and copying; Windows reserves and commits; WASI and anything
// else use the heap. The build's own kind is the default; every kind this
// system can run is compiled, so the tests reach each one directly.

#include <cstddef>
#include <span>

namespace zorvane::platform {

// The system's page size, asked once.
std::size_t page_size();

// One way of getting blocks. Every function takes the page size to round to,
// so the tests can run a kind with pages larger than the system's. Blocks are
// aligned for any object, and mapped ones start on a page; running out of
// memory, or a release the system refuses, aborts.
struct Blocks {
  const char* name;
  bool mapped;  // whether blocks are pages of their own, untouched pages costing nothing
  char* (*map)(std::size_t bytes, std::size_t page);  // bytes > 0
  // The block at p, of old_bytes, made new_bytes long (longer or shorter),
  // keeping its first `keep` bytes (at most the shorter length). It may move.
  char* (*resize)(char* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t keep, std::size_t page);
  void (*release)(char* p, std::size_t bytes, std::size_t page);
};

// Every kind this build compiles.
std::span<const Blocks> block_kinds();
// The kind the library uses: the system's own, unless the build chose another.
const Blocks& default_blocks();

// The default kind, with the system's page size.
char* map_block(std::size_t bytes);
char* resize_block(char* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t keep);
void release_block(char* p, std::size_t bytes);

}  // namespace zorvane::platform
