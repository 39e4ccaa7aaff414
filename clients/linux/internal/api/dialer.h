// The package dialer: a TCP connection within the connect time-out of 10 s
// or the request's deadline, whichever comes first (the name lookup
// included), with TCP keep-alive every 30 s, on a non-blocking socket.
//
// A name is looked up with the system resolver (IPv4 and IPv6, in its
// order; IPv4 only when the host cannot make IPv6 sockets). The addresses
// are dialled in two lanes, as "happy eyeballs" do (RFC 8305): the family
// of the first address at once, the other family 200 ms later unless a
// connection is made by then (at once when the first family has run out).
// Within a lane the addresses go in order: the next one starts as soon as
// an attempt fails, or 250 ms after the last one started while that one
// goes on, so an address that drops SYNs costs a quarter of a second, not
// the whole limit. Every attempt may run until the limit. The first
// connection made wins and the other attempts end.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "api/request_wait.h"
#include "core/error.h"
#include "core/files.h"
#include "core/lookup.h"

namespace veltra::api {

inline constexpr std::chrono::seconds kConnectTimeout{10};
inline constexpr std::chrono::seconds kKeepAlivePeriod{30};
inline constexpr std::chrono::milliseconds kSecondFamilyDelay{200};
// RFC 8305's connection attempt delay, within one family.
inline constexpr std::chrono::milliseconds kAttemptDelay{250};

// A socket connected to `host` (a name or an IP address) and `port`. A
// lookup that fails, finds nothing or outlasts the connect time-out is a
// kErrNameResolution error.
core::Result<core::Fd> Dial(const std::string& host, int port, const RequestWait& wait);

// The lookup alone (core::LookupHost): the addresses of `host` in the
// resolver's order, with `port`. Given up at `limit`, at the request's
// deadline or at its stop, whichever comes first; only the connect
// time-out's end is a kErrNameResolution error ("lookup <host>: i/o
// timeout").
core::Result<std::vector<core::SockAddr>> Lookup(const std::string& host, int port, Clock::time_point limit,
                                                 const RequestWait& wait);

// The connection race over `addrs` (above), given up at `limit`.
core::Result<core::Fd> ConnectFirst(std::span<const core::SockAddr> addrs, Clock::time_point limit,
                                    const RequestWait& wait);

}  // namespace veltra::api
