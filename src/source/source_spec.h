// Where a live stream comes from, as the user writes it on the command line: "-" for
// standard input, a file name, tcp://HOST:PORT, or
// ntrip://[USER[:PASSWORD]@]HOST[:PORT]/MOUNTPOINT (no mountpoint: the caster's source
// table). The password is kept for the connection only; Display() shows it as "***".
//
//   base::Result<source::SourceSpec> r = source::ParseSource(argv[2]);
//   if (r.err) Fail(r.err.Message());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace source {

enum class SourceKind : uint8_t { kStdin, kFile, kTcp, kNtrip };

inline constexpr uint16_t kDefaultNtripPort = 2101;

struct SourceSpec {
  SourceKind kind = SourceKind::kStdin;
  std::string path;        // kFile
  std::string host;        // kTcp, kNtrip; without IPv6 brackets
  uint16_t port = 0;       // kTcp, kNtrip
  std::string user;        // kNtrip; empty = no authorization
  std::string password;    // kNtrip; never printed
  std::string mountpoint;  // kNtrip; empty = ask for the source table

  bool WantsSourceTable() const { return kind == SourceKind::kNtrip && mountpoint.empty(); }
  // The source as it may be printed or logged: the password, if any, as "***".
  std::string Display() const;
  // "HOST:PORT", with brackets around an IPv6 address.
  std::string HostPort() const;
};

// Parses a source text. `env_password` (the NTRIP_PASSWORD variable's value, if set)
// gives the password when the text names a user without one. Percent escapes (%40 for
// "@") are decoded in the user and the password.
base::Result<SourceSpec> ParseSource(std::string_view text,
                                     const std::optional<std::string>& env_password);
// The same, with the NTRIP_PASSWORD environment variable.
base::Result<SourceSpec> ParseSource(std::string_view text);

}  // namespace source
