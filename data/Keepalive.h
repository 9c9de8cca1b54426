#pragma once
// How soon a connection to a server that no longer answers is found dead. The client library
// turns keepalive on for its sockets with the system's timing (two hours before the first
// probe); a peer gone without a reset (a cable pulled, packets dropped) then holds a call for
// as long. These settings find it in under a minute.
namespace keepalive {

constexpr int kIdleSeconds = 20;     // quiet time before the first probe
constexpr int kIntervalSeconds = 5;  // between probes
constexpr int kProbes = 6;           // unanswered probes that end the connection
constexpr int kUserTimeoutMs = 50000; // data sent and not acknowledged for this long ends it too

// Applies the settings to every TCP socket of this process that has keepalive on (the client
// library's connections to servers). Where the platform has no such settings, nothing is done.
void tighten();

} // namespace keepalive
