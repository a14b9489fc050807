#pragma once

namespace camloom {

// How the C library's allocator treats the largest buffers, set once at the start of the process: a
// camera's picture can be megabytes, and a hostile one sends pictures just under the size cap as fast as
// it can. By default glibc moves such buffers onto its heap after the first is freed and keeps what they
// leave behind; above MmapThreshold each gets pages of its own that go back to the system when it is
// freed, which keeps a flood of them from growing the app by a hundred megabytes. Nothing on other C
// libraries.
namespace MemoryPolicy {

constexpr long MmapThreshold = 12L * 1024 * 1024;
// Free memory at the top of the heap is handed back above this (the most glibc would allow by itself).
constexpr long TrimThreshold = 32L * 1024 * 1024;

void apply();

} // namespace MemoryPolicy

} // namespace camloom
