#include "source/source_spec.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "base/sprintf.h"

namespace source {
namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kNtripScheme = "ntrip://";
constexpr std::string_view kTcpForm = "tcp://HOST:PORT";
constexpr std::string_view kNtripForm = "ntrip://[USER[:PASSWORD]@]HOST[:PORT]/MOUNTPOINT";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

base::Result<std::string> PercentDecode(std::string_view s, std::string_view what) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    const int hi = i + 2 < s.size() ? HexValue(s[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return {"", base::Error::New(base::Sprintf("bad percent escape in the %s", what))};
    }
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return {out, base::Error()};
}

// Splits "HOST:PORT" or "[V6]:PORT"; `port` stays as is when the text has none.
base::Error SplitHostPort(std::string_view text, std::string_view form, SourceSpec& spec) {
  std::string_view host = text;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos) {
      return base::Error::New(base::Sprintf("missing ']' after the IPv6 address (%s)", form));
    }
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        return base::Error::New(base::Sprintf("unexpected text after ']' (%s)", form));
      }
      port = rest.substr(1);
      if (port.empty()) return base::Error::New(base::Sprintf("empty port (%s)", form));
    }
  } else if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return base::Error::New(base::Sprintf("empty port (%s)", form));
  }
  if (host.empty()) return base::Error::New(base::Sprintf("missing host (%s)", form));
  spec.host = std::string(host);
  if (!port.empty()) {
    unsigned value = 0;
    const auto res = std::from_chars(port.data(), port.data() + port.size(), value);
    if (res.ec != std::errc() || res.ptr != port.data() + port.size() || value == 0 ||
        value > 65535) {
      return base::Error::New(
          base::Sprintf("bad port %q: a number from 1 to 65535 (%s)", std::string(port), form));
    }
    spec.port = static_cast<uint16_t>(value);
  }
  return base::Error();
}

base::Error ParseTcp(std::string_view rest, SourceSpec& spec) {
  spec.kind = SourceKind::kTcp;
  if (rest.find('/') != std::string_view::npos) {
    return base::Error::New(base::Sprintf("a path is not allowed (%s)", kTcpForm));
  }
  if (base::Error err = SplitHostPort(rest, kTcpForm, spec)) return err;
  if (spec.port == 0) return base::Error::New(base::Sprintf("missing port (%s)", kTcpForm));
  return base::Error();
}

base::Error ParseNtrip(std::string_view rest, const std::optional<std::string>& env_password,
                       SourceSpec& spec) {
  spec.kind = SourceKind::kNtrip;
  spec.port = kDefaultNtripPort;
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    return base::Error::New(base::Sprintf(
        "missing '/' after the host (%s; HOST:PORT/ for the source table)", kNtripForm));
  }
  std::string_view authority = rest.substr(0, slash);
  spec.mountpoint = std::string(rest.substr(slash + 1));
  if (spec.mountpoint.find('/') != std::string::npos) {
    return base::Error::New(base::Sprintf("a mountpoint has no '/' (%s)", kNtripForm));
  }
  // The last '@' ends the user part, so a password may hold one.
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    authority = authority.substr(at + 1);
    const size_t colon = userinfo.find(':');
    base::Result<std::string> user = PercentDecode(userinfo.substr(0, colon), "user");
    if (user.err) return user.err;
    if (user.value.empty()) return base::Error::New(base::Sprintf("empty user (%s)", kNtripForm));
    spec.user = std::move(user.value);
    if (colon != std::string_view::npos) {
      base::Result<std::string> pass = PercentDecode(userinfo.substr(colon + 1), "password");
      if (pass.err) return pass.err;
      spec.password = std::move(pass.value);
    } else if (env_password) {
      spec.password = *env_password;
    }
  }
  return SplitHostPort(authority, kNtripForm, spec);
}

// The text with whatever stands between "USER:" and the last '@' of the host part
// replaced by "***", for error messages about a text that did not parse.
std::string MaskPassword(std::string_view text) {
  if (!text.starts_with(kNtripScheme)) return std::string(text);
  const size_t start = kNtripScheme.size();
  const size_t end = std::min(text.find('/', start), text.size());
  const size_t at = text.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) return std::string(text);
  const size_t colon = text.substr(0, at).find(':', start);
  if (colon == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, colon + 1)) + "***" + std::string(text.substr(at));
}

}  // namespace

std::string SourceSpec::HostPort() const {
  const bool v6 = host.find(':') != std::string::npos;
  return base::Sprintf(v6 ? "[%s]:%d" : "%s:%d", host, static_cast<int64_t>(port));
}

std::string SourceSpec::Display() const {
  switch (kind) {
    case SourceKind::kStdin:
      return "-";
    case SourceKind::kFile:
      return path;
    case SourceKind::kTcp:
      return std::string(kTcpScheme) + HostPort();
    case SourceKind::kNtrip: {
      std::string out(kNtripScheme);
      if (!user.empty()) {
        out += user;
        if (!password.empty()) out += ":***";
        out += '@';
      }
      return out + HostPort() + "/" + mountpoint;
    }
  }
  return "";
}

base::Result<SourceSpec> ParseSource(std::string_view text,
                                     const std::optional<std::string>& env_password) {
  SourceSpec spec;
  base::Error err;
  if (text.empty()) {
    err = base::Error::New("empty source: give -, a file, tcp://HOST:PORT or ntrip://...");
  } else if (text == "-") {
    spec.kind = SourceKind::kStdin;
  } else if (text.starts_with(kTcpScheme)) {
    err = ParseTcp(text.substr(kTcpScheme.size()), spec);
  } else if (text.starts_with(kNtripScheme)) {
    err = ParseNtrip(text.substr(kNtripScheme.size()), env_password, spec);
  } else if (const size_t sep = text.find("://"); sep != std::string_view::npos) {
    err = base::Error::New(base::Sprintf("unknown scheme %q: use tcp:// or ntrip://",
                                         std::string(text.substr(0, sep))));
  } else {
    spec.kind = SourceKind::kFile;
    spec.path = std::string(text);
  }
  if (err) {
    return {SourceSpec(),
            base::Error::New(base::Sprintf("source %q: %s", MaskPassword(text), err.Message()))};
  }
  return {spec, base::Error()};
}

base::Result<SourceSpec> ParseSource(std::string_view text) {
  std::optional<std::string> env;
  if (const char* p = std::getenv("NTRIP_PASSWORD"); p != nullptr) env = std::string(p);
  return ParseSource(text, env);
}

}  // namespace source
