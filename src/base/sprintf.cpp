#include "base/sprintf.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"

namespace base {
namespace {

struct Spec {
  bool plus = false;
  bool minus = false;
  bool sharp = false;
  bool space = false;
  bool zero = false;
  int width = -1;
  int precision = -1;
};

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Pads `body` to the width; zero padding goes after a sign or "0x" prefix.
void Pad(std::string& out, std::string_view body, const Spec& spec, bool zero_allowed) {
  const size_t len = RuneCount(body);
  if (spec.width < 0 || len >= static_cast<size_t>(spec.width)) {
    out.append(body);
    return;
  }
  const size_t fill = static_cast<size_t>(spec.width) - len;
  if (spec.minus) {
    out.append(body);
    out.append(fill, ' ');
  } else if (spec.zero && zero_allowed) {
    size_t prefix = 0;
    if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) prefix = 1;
    if (body.size() >= prefix + 2 && body[prefix] == '0' &&
        (body[prefix + 1] == 'x' || body[prefix + 1] == 'X')) {
      prefix += 2;
    }
    out.append(body.substr(0, prefix));
    out.append(fill, '0');
    out.append(body.substr(prefix));
  } else {
    out.append(fill, ' ');
    out.append(body);
  }
}

void FormatUnsigned(std::string& out, uint64_t mag, bool negative, int base, bool upper,
                    const Spec& spec) {
  char digits[80];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (mag == 0) {
    if (spec.precision != 0) digits[n++] = '0';
  } else {
    while (mag != 0) {
      digits[n++] = set[mag % static_cast<uint64_t>(base)];
      mag /= static_cast<uint64_t>(base);
    }
  }
  std::string body;
  if (negative) {
    body += '-';
  } else if (spec.plus) {
    body += '+';
  } else if (spec.space) {
    body += ' ';
  }
  if (spec.sharp) {
    if (base == 16) body += upper ? "0X" : "0x";
    if (base == 8 && (n == 0 || digits[n - 1] != '0')) body += '0';
    if (base == 2) body += "0b";
  }
  for (int i = n; i < spec.precision; ++i) body += '0';
  while (n > 0) body += digits[--n];
  // An explicit precision turns zero padding off, as printf does.
  Pad(out, body, spec, spec.precision < 0);
}

// snprintf with a literal format for each conversion, so the compiler can check them.
int PrintFloat(char* buf, size_t size, char conv, bool sharp, int prec, double v) {
  switch (conv) {
    case 'e':
      return sharp ? std::snprintf(buf, size, "%#.*e", prec, v)
                   : std::snprintf(buf, size, "%.*e", prec, v);
    case 'E':
      return sharp ? std::snprintf(buf, size, "%#.*E", prec, v)
                   : std::snprintf(buf, size, "%.*E", prec, v);
    case 'g':
      return sharp ? std::snprintf(buf, size, "%#.*g", prec, v)
                   : std::snprintf(buf, size, "%.*g", prec, v);
    case 'G':
      return sharp ? std::snprintf(buf, size, "%#.*G", prec, v)
                   : std::snprintf(buf, size, "%.*G", prec, v);
    default:
      return sharp ? std::snprintf(buf, size, "%#.*f", prec, v)
                   : std::snprintf(buf, size, "%.*f", prec, v);
  }
}

void FormatFloat(std::string& out, double v, char verb, bool is_float32, const Spec& spec) {
  std::string body;
  if (std::isnan(v)) {
    body = spec.plus ? "+NaN" : (spec.space ? " NaN" : "NaN");
    Pad(out, body, spec, false);
    return;
  }
  if (std::isinf(v)) {
    body = v < 0 ? "-Inf" : (spec.plus ? "+Inf" : (spec.space ? " Inf" : "+Inf"));
    if (v > 0 && !spec.plus && !spec.space) body = "+Inf";
    Pad(out, body, spec, false);
    return;
  }
  if ((verb == 'g' || verb == 'G' || verb == 'v') && spec.precision < 0) {
    body = FormatFloatDefault(v, is_float32);
    if (verb == 'G') {
      for (char& c : body) {
        if (c == 'e') c = 'E';
      }
    }
  } else {
    const char conv = verb == 'v' ? 'g' : verb;
    const int prec = spec.precision < 0 ? 6 : spec.precision;
    int n = PrintFloat(nullptr, 0, conv, spec.sharp, prec, v);
    body.assign(static_cast<size_t>(n) + 1, '\0');
    PrintFloat(body.data(), body.size(), conv, spec.sharp, prec, v);
    body.resize(static_cast<size_t>(n));
  }
  if (body[0] != '-') {
    if (spec.plus) {
      body.insert(body.begin(), '+');
    } else if (spec.space) {
      body.insert(body.begin(), ' ');
    }
  }
  Pad(out, body, spec, true);
}

void BadVerb(std::string& out, char verb, const Value& v) {
  out += "%!";
  out += verb;
  out += '(';
  if (v.IsEmpty()) {
    out += "<nil>";
  } else {
    out += v.TypeName();
    out += '=';
    out += v.String();
  }
  out += ')';
}

void FormatString(std::string& out, std::string_view s, char verb, const Spec& spec) {
  switch (verb) {
    case 'v':
    case 's': {
      if (spec.precision >= 0) {
        // Precision limits the runes taken from the text.
        size_t i = 0;
        int runes = 0;
        while (i < s.size() && runes < spec.precision) {
          ++i;
          while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
          ++runes;
        }
        s = s.substr(0, i);
      }
      Pad(out, s, spec, true);
      return;
    }
    case 'q':
      Pad(out, Quote(s), spec, false);
      return;
    case 'x':
    case 'X': {
      const char* set = verb == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
      std::string body;
      for (size_t i = 0; i < s.size(); ++i) {
        if (spec.space && i > 0) body += ' ';
        if (spec.sharp && (spec.space || i == 0)) body += verb == 'X' ? "0X" : "0x";
        const auto b = static_cast<unsigned char>(s[i]);
        body += set[b >> 4];
        body += set[b & 0xF];
      }
      Pad(out, body, spec, false);
      return;
    }
    default:
      BadVerb(out, verb, Value(std::string(s)));
  }
}

void FormatOne(std::string& out, const Value& v, char verb, const Spec& spec) {
  switch (v.kind()) {
    case Kind::kEmpty:
      if (verb == 'v' || verb == 's') {
        Pad(out, "<nil>", spec, false);
      } else {
        BadVerb(out, verb, v);
      }
      return;
    case Kind::kBool:
      if (verb == 'v' || verb == 't') {
        Pad(out, v.AsBool() ? "true" : "false", spec, false);
      } else {
        BadVerb(out, verb, v);
      }
      return;
    case Kind::kInt8:
    case Kind::kInt16:
    case Kind::kInt32:
    case Kind::kInt64:
    case Kind::kUint8:
    case Kind::kUint16:
    case Kind::kUint32:
    case Kind::kUint64: {
      const bool neg = v.IsSigned() && v.AsInt() < 0;
      const uint64_t mag = v.IsSigned() ? (neg ? 0 - static_cast<uint64_t>(v.AsInt())
                                               : static_cast<uint64_t>(v.AsInt()))
                                        : v.AsUint();
      switch (verb) {
        case 'v':
        case 'd':
          FormatUnsigned(out, mag, neg, 10, false, spec);
          return;
        case 'x':
        case 'X':
          FormatUnsigned(out, mag, neg, 16, verb == 'X', spec);
          return;
        case 'o':
          FormatUnsigned(out, mag, neg, 8, false, spec);
          return;
        case 'b':
          FormatUnsigned(out, mag, neg, 2, false, spec);
          return;
        case 'c': {
          std::string body;
          AppendRune(body, neg ? 0xFFFD : static_cast<uint32_t>(std::min<uint64_t>(mag, 0x110000)));
          Pad(out, body, spec, false);
          return;
        }
        case 'q': {
          std::string body;
          AppendRune(body, neg ? 0xFFFD : static_cast<uint32_t>(std::min<uint64_t>(mag, 0x110000)));
          std::string q = Quote(body);
          q.front() = '\'';
          q.back() = '\'';
          Pad(out, q, spec, false);
          return;
        }
        default:
          BadVerb(out, verb, v);
          return;
      }
    }
    case Kind::kFloat32:
    case Kind::kFloat64:
      switch (verb) {
        case 'v':
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
          FormatFloat(out, v.AsFloat(), verb == 'F' ? 'f' : verb, v.kind() == Kind::kFloat32, spec);
          return;
        default:
          BadVerb(out, verb, v);
          return;
      }
    case Kind::kString:
    case Kind::kError:
      FormatString(out, v.AsString(), verb, spec);
      return;
    case Kind::kTime:
    case Kind::kObject:
      if (verb == 'v' || verb == 's' || verb == 'q' || verb == 'x' || verb == 'X') {
        if (v.kind() == Kind::kObject && !v.HasStringMethod() && verb != 'v') {
          BadVerb(out, verb, v);
          return;
        }
        FormatString(out, v.String(), verb, spec);
      } else {
        BadVerb(out, verb, v);
      }
      return;
    case Kind::kPointer:
      if (verb == 'p' || verb == 'v') {
        Spec s = spec;
        s.sharp = true;
        FormatUnsigned(out, v.AsPointer(), false, 16, false, s);
      } else if (verb == 'x' || verb == 'X' || verb == 'd') {
        FormatUnsigned(out, v.AsPointer(), false, verb == 'd' ? 10 : 16, verb == 'X', spec);
      } else {
        BadVerb(out, verb, v);
      }
      return;
  }
}

}  // namespace

std::string Quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  size_t i = 0;
  while (i < text.size()) {
    uint32_t r = 0;
    const size_t len = DecodeRune(text.substr(i), &r);
    if (len == 0) {
      const auto b = static_cast<unsigned char>(text[i]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      ++i;
      continue;
    }
    switch (r) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (r < 0x20 || r == 0x7F) {
          out += "\\x";
          out += kHex[r >> 4];
          out += kHex[r & 0xF];
        } else if (r >= 0x80 && r < 0xA0) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", r);
          out += buf;
        } else {
          out.append(text.substr(i, len));
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string FormatFloatDefault(double v, bool is_float32) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Inf" : "+Inf";
  char buf[64];
  std::to_chars_result res;
  if (is_float32) {
    res =
        std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::scientific);
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  }
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  // sci is [-]d[.ddd]e(+|-)xx; split into sign, digits and exponent.
  const bool neg = sci[0] == '-';
  if (neg) sci.remove_prefix(1);
  const size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp);
  std::string out = neg ? "-" : "";
  if (exp < -4 || exp >= 6) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out += digits.substr(1);
    }
    char eb[16];
    std::snprintf(eb, sizeof eb, "e%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += eb;
  } else if (exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exp - 1), '0');
    out += digits;
  } else if (static_cast<size_t>(exp) + 1 >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(exp) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exp) + 1);
    out += '.';
    out += digits.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

void AppendSprintfValues(std::string& out, std::string_view format, std::span<const Value> args) {
  size_t argi = 0;
  size_t i = 0;
  const size_t n = format.size();
  while (i < n) {
    const size_t pct = format.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(format.substr(i));
      break;
    }
    out.append(format.substr(i, pct - i));
    i = pct + 1;
    Spec spec;
    // Flags.
    for (; i < n; ++i) {
      const char c = format[i];
      if (c == '+') {
        spec.plus = true;
      } else if (c == '-') {
        spec.minus = true;
      } else if (c == '#') {
        spec.sharp = true;
      } else if (c == ' ') {
        spec.space = true;
      } else if (c == '0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    auto read_number = [&](int* target) -> bool {
      if (i < n && format[i] == '*') {
        ++i;
        if (argi >= args.size() || !args[argi].IsInteger()) {
          ++argi;
          return false;
        }
        const Value& a = args[argi++];
        const int64_t w = a.IsSigned() ? a.AsInt() : static_cast<int64_t>(a.AsUint());
        if (w < -1000000 || w > 1000000) return false;
        *target = static_cast<int>(w);
        return true;
      }
      int v = 0;
      bool any = false;
      while (i < n && format[i] >= '0' && format[i] <= '9') {
        v = std::min(v * 10 + (format[i] - '0'), 1000000);
        ++i;
        any = true;
      }
      if (any) *target = v;
      return true;
    };
    if (!read_number(&spec.width)) {
      out += "%!(BADWIDTH)";
    } else if (spec.width < -1) {
      spec.minus = true;
      spec.width = -spec.width;
    }
    if (i < n && format[i] == '.') {
      ++i;
      spec.precision = 0;
      if (!read_number(&spec.precision)) {
        out += "%!(BADPREC)";
        spec.precision = -1;
      } else if (spec.precision < 0) {
        spec.precision = -1;
      }
    }
    if (i >= n) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[i++];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (argi >= args.size()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    FormatOne(out, args[argi++], verb, spec);
  }
  if (argi < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = argi; k < args.size(); ++k) {
      if (k > argi) out += ", ";
      if (args[k].IsEmpty()) {
        out += "<nil>";
      } else {
        out += args[k].TypeName();
        out += '=';
        out += args[k].String();
      }
    }
    out += ')';
  }
}

std::string SprintfValues(std::string_view format, std::span<const Value> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  AppendSprintfValues(out, format, args);
  return out;
}

std::string SprintValues(std::span<const Value> args) {
  std::string out;
  for (size_t k = 0; k < args.size(); ++k) {
    if (k > 0 && !args[k - 1].IsString() && !args[k].IsString()) out += ' ';
    out += args[k].String();
  }
  return out;
}

}  // namespace base
