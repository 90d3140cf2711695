#pragma once

namespace orvel::test {

// How long a test waits for what another process brings about. A wait ends as soon as its
// condition holds, so a generous bound costs a passing test nothing and only a hung program
// meets it; a loaded machine (CI's two cores, the sanitizers) holds the stand-in, a socket peer
// or a copy of the client back for many seconds.

// The stand-in, or a scripted peer over a local socket, answers, pushes or notices.
inline constexpr int kPeerPatienceMs = 30000;
// The client starts: its first page in this process, or its first frame and its end as a
// program of its own.
inline constexpr int kStartPatienceMs = 90000;

} // namespace orvel::test
