#include "base/flags.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

#include "base/sprintf.h"
#include "base/text.h"
#include "base/time_text.h"

namespace base {
namespace {

const char kParseError[] = "parse error";
const char kRangeError[] = "value out of range";

enum class NumStatus { kOk, kSyntax, kRange };

char Lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Underscores may only separate digits, or a base prefix from a digit.
bool UnderscoresOk(std::string_view s) {
  char saw = '^';  // ^ start, 0 digit or prefix, _ underscore, ! anything else
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && Lower(c) >= 'a' && Lower(c) <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

// Unsigned integer with the base taken from its prefix: 0b, 0o, 0x, a leading 0 for
// octal, else decimal; underscores between digits.
NumStatus ParseUnsigned(std::string_view s, uint64_t* out) {
  const std::string_view whole = s;
  if (s.empty()) return NumStatus::kSyntax;
  unsigned base = 10;
  if (s[0] == '0') {
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  uint64_t n = 0;
  bool underscores = false;
  for (char c : s) {
    if (c == '_') {
      underscores = true;
      continue;
    }
    unsigned d = 0;
    const char lc = Lower(c);
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (lc >= 'a' && lc <= 'z') {
      d = static_cast<unsigned>(lc - 'a' + 10);
    } else {
      return NumStatus::kSyntax;
    }
    if (d >= base) return NumStatus::kSyntax;
    if (n > (UINT64_MAX - d) / base) return NumStatus::kRange;
    n = n * base + d;
  }
  if (underscores && !UnderscoresOk(whole)) return NumStatus::kSyntax;
  *out = n;
  return NumStatus::kOk;
}

NumStatus ParseSigned(std::string_view s, int64_t* out) {
  if (s.empty()) return NumStatus::kSyntax;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t u = 0;
  const NumStatus st = ParseUnsigned(s, &u);
  if (st != NumStatus::kOk) return st;
  constexpr uint64_t kLimit = uint64_t{1} << 63;
  if ((!neg && u >= kLimit) || (neg && u > kLimit)) return NumStatus::kRange;
  *out = neg ? static_cast<int64_t>(0 - u) : static_cast<int64_t>(u);
  return NumStatus::kOk;
}

Error NumError(NumStatus st) {
  return Error::New(st == NumStatus::kRange ? kRangeError : kParseError);
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

class StringValue final : public FlagValue {
 public:
  StringValue(std::string* p, std::string def) : p_(p ? p : &own_) { *p_ = std::move(def); }
  Error Set(std::string_view text) override {
    p_->assign(text);
    return Error();
  }
  std::string String() const override { return *p_; }
  std::string_view TypeName() const override { return "string"; }
  bool QuoteDefault() const override { return true; }
  std::string* ptr() { return p_; }

 private:
  std::string own_;
  std::string* p_;
};

class BoolValue final : public FlagValue {
 public:
  BoolValue(bool* p, bool def) : p_(p ? p : &own_) { *p_ = def; }
  Error Set(std::string_view text) override {
    static constexpr std::string_view kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
    static constexpr std::string_view kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
    for (std::string_view t : kTrue) {
      if (text == t) {
        *p_ = true;
        return Error();
      }
    }
    for (std::string_view f : kFalse) {
      if (text == f) {
        *p_ = false;
        return Error();
      }
    }
    return Error::New(kParseError);
  }
  std::string String() const override { return *p_ ? "true" : "false"; }
  std::string_view TypeName() const override { return ""; }
  bool IsBoolFlag() const override { return true; }
  std::string ZeroString() const override { return "false"; }
  bool* ptr() { return p_; }

 private:
  bool own_ = false;
  bool* p_;
};

class IntValue final : public FlagValue {
 public:
  IntValue(int64_t* p, int64_t def) : p_(p ? p : &own_) { *p_ = def; }
  Error Set(std::string_view text) override {
    int64_t v = 0;
    const NumStatus st = ParseSigned(text, &v);
    if (st != NumStatus::kOk) return NumError(st);
    *p_ = v;
    return Error();
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view TypeName() const override { return "int"; }
  std::string ZeroString() const override { return "0"; }
  int64_t* ptr() { return p_; }

 private:
  int64_t own_ = 0;
  int64_t* p_;
};

class UintValue final : public FlagValue {
 public:
  UintValue(uint64_t* p, uint64_t def) : p_(p ? p : &own_) { *p_ = def; }
  Error Set(std::string_view text) override {
    uint64_t v = 0;
    const NumStatus st = ParseUnsigned(text, &v);
    if (st != NumStatus::kOk) return NumError(st);
    *p_ = v;
    return Error();
  }
  std::string String() const override { return std::to_string(*p_); }
  std::string_view TypeName() const override { return "uint"; }
  std::string ZeroString() const override { return "0"; }
  uint64_t* ptr() { return p_; }

 private:
  uint64_t own_ = 0;
  uint64_t* p_;
};

class Float64Value final : public FlagValue {
 public:
  Float64Value(double* p, double def) : p_(p ? p : &own_) { *p_ = def; }
  Error Set(std::string_view text) override {
    std::string_view t = text;
    const bool neg = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) t.remove_prefix(1);
    if (EqualFold(t, "inf") || EqualFold(t, "infinity")) {
      *p_ = neg ? -HUGE_VAL : HUGE_VAL;
      return Error();
    }
    if (EqualFold(t, "nan")) {
      *p_ = std::nan("");
      return Error();
    }
    const Result<double> r = ParseFloat64(text);
    if (r.err) return Error::New(r.err.Message() == kRangeError ? kRangeError : kParseError);
    *p_ = r.value;
    return Error();
  }
  std::string String() const override { return Sprintf("%v", *p_); }
  std::string_view TypeName() const override { return "float"; }
  std::string ZeroString() const override { return "0"; }
  double* ptr() { return p_; }

 private:
  double own_ = 0;
  double* p_;
};

class DurationValue final : public FlagValue {
 public:
  DurationValue(Duration* p, Duration def) : p_(p ? p : &own_) { *p_ = def; }
  Error Set(std::string_view text) override {
    const Result<Duration> d = ParseDurationText(text);
    if (d.err) return Error::New(kParseError);
    *p_ = d.value;
    return Error();
  }
  std::string String() const override { return FormatDuration(*p_); }
  std::string_view TypeName() const override { return "duration"; }
  std::string ZeroString() const override { return "0s"; }
  Duration* ptr() { return p_; }

 private:
  Duration own_ = 0;
  Duration* p_;
};

// The value name in back quotes in the usage (the quotes then dropped), else the kind's.
void UnquoteUsage(const Flag& flag, std::string* name, std::string* usage) {
  *usage = flag.usage;
  const size_t open = usage->find('`');
  if (open != std::string::npos) {
    const size_t close = usage->find('`', open + 1);
    if (close != std::string::npos) {
      *name = usage->substr(open + 1, close - open - 1);
      *usage = usage->substr(0, open) + *name + usage->substr(close + 1);
      return;
    }
  }
  *name = std::string(flag.value->TypeName());
}

}  // namespace

FlagSet::FlagSet(std::string name) : name_(std::move(name)), output_(&std::cerr) {}

const Error& FlagSet::ErrHelp() {
  static const Error kErrHelp = Error::New("flag: help requested");
  return kErrHelp;
}

void FlagSet::Var(std::unique_ptr<FlagValue> value, std::string name, std::string usage) {
  if (formal_.count(name) != 0) throw FatalError("flag redefined: " + name);
  Flag flag;
  flag.def_value = value->String();
  flag.name = name;
  flag.usage = std::move(usage);
  flag.value = std::move(value);
  formal_.emplace(std::move(name), std::move(flag));
}

void FlagSet::StringVar(std::string* p, std::string name, std::string def, std::string usage) {
  Var(std::make_unique<StringValue>(p, std::move(def)), std::move(name), std::move(usage));
}
std::string* FlagSet::String(std::string name, std::string def, std::string usage) {
  auto v = std::make_unique<StringValue>(nullptr, std::move(def));
  std::string* p = v->ptr();
  Var(std::move(v), std::move(name), std::move(usage));
  return p;
}
void FlagSet::BoolVar(bool* p, std::string name, bool def, std::string usage) {
  Var(std::make_unique<BoolValue>(p, def), std::move(name), std::move(usage));
}
bool* FlagSet::Bool(std::string name, bool def, std::string usage) {
  auto v = std::make_unique<BoolValue>(nullptr, def);
  bool* p = v->ptr();
  Var(std::move(v), std::move(name), std::move(usage));
  return p;
}
void FlagSet::IntVar(int64_t* p, std::string name, int64_t def, std::string usage) {
  Var(std::make_unique<IntValue>(p, def), std::move(name), std::move(usage));
}
int64_t* FlagSet::Int(std::string name, int64_t def, std::string usage) {
  auto v = std::make_unique<IntValue>(nullptr, def);
  int64_t* p = v->ptr();
  Var(std::move(v), std::move(name), std::move(usage));
  return p;
}
void FlagSet::UintVar(uint64_t* p, std::string name, uint64_t def, std::string usage) {
  Var(std::make_unique<UintValue>(p, def), std::move(name), std::move(usage));
}
uint64_t* FlagSet::Uint(std::string name, uint64_t def, std::string usage) {
  auto v = std::make_unique<UintValue>(nullptr, def);
  uint64_t* p = v->ptr();
  Var(std::move(v), std::move(name), std::move(usage));
  return p;
}
void FlagSet::Float64Var(double* p, std::string name, double def, std::string usage) {
  Var(std::make_unique<Float64Value>(p, def), std::move(name), std::move(usage));
}
double* FlagSet::Float64(std::string name, double def, std::string usage) {
  auto v = std::make_unique<Float64Value>(nullptr, def);
  double* p = v->ptr();
  Var(std::move(v), std::move(name), std::move(usage));
  return p;
}
void FlagSet::DurationVar(Duration* p, std::string name, Duration def, std::string usage) {
  Var(std::make_unique<DurationValue>(p, def), std::move(name), std::move(usage));
}
Duration* FlagSet::DurationFlag(std::string name, Duration def, std::string usage) {
  auto v = std::make_unique<DurationValue>(nullptr, def);
  Duration* p = v->ptr();
  Var(std::move(v), std::move(name), std::move(usage));
  return p;
}

const Flag* FlagSet::Lookup(std::string_view name) const {
  const auto it = formal_.find(name);
  return it == formal_.end() ? nullptr : &it->second;
}

void FlagSet::PrintDefaults() const {
  for (const auto& [flag_name, flag] : formal_) {
    std::string line = "  -" + flag_name;
    std::string value_name;
    std::string usage;
    UnquoteUsage(flag, &value_name, &usage);
    if (!value_name.empty()) {
      line += ' ';
      line += value_name;
    }
    // A one-letter flag without a value name keeps its usage on the same line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      line += c;
      if (c == '\n') line += "    \t";
    }
    if (flag.def_value != flag.value->ZeroString()) {
      line += flag.value->QuoteDefault() ? Sprintf(" (default %q)", flag.def_value)
                                         : Sprintf(" (default %v)", flag.def_value);
    }
    line += '\n';
    *output_ << line;
  }
}

void FlagSet::PrintUsage() {
  if (Usage) {
    Usage();
    return;
  }
  *output_ << "Usage of " << name_ << ":\n";
  PrintDefaults();
}

Error FlagSet::failf(std::string msg) {
  *output_ << msg << '\n';
  PrintUsage();
  return Error::New(std::move(msg));
}

bool FlagSet::parseOne(Error* err) {
  if (args_.empty()) return false;
  const std::string s = args_.front();
  if (s.size() < 2 || s[0] != '-') return false;
  size_t minuses = 1;
  if (s[1] == '-') {
    minuses = 2;
    if (s.size() == 2) {  // "--" ends the options
      args_.erase(args_.begin());
      return false;
    }
  }
  std::string name = s.substr(minuses);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    *err = failf(Sprintf("bad flag syntax: %s", s));
    return false;
  }
  args_.erase(args_.begin());
  bool has_value = false;
  std::string value;
  // The equals sign cannot come first.
  if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  const auto it = formal_.find(name);
  if (it == formal_.end()) {
    if (name == "help" || name == "h") {
      PrintUsage();
      *err = ErrHelp();
      return false;
    }
    *err = failf(Sprintf("flag provided but not defined: -%s", name));
    return false;
  }
  FlagValue& fv = *it->second.value;
  if (fv.IsBoolFlag()) {
    if (!has_value) value = "true";
  } else {
    if (!has_value && !args_.empty()) {
      has_value = true;
      value = args_.front();
      args_.erase(args_.begin());
    }
    if (!has_value) {
      *err = failf(Sprintf("flag needs an argument: -%s", name));
      return false;
    }
  }
  if (const Error set_err = fv.Set(value)) {
    *err = failf(Sprintf("invalid value %q for flag -%s: %v", value, name, set_err.Message()));
    return false;
  }
  return true;
}

Error FlagSet::Parse(std::span<const std::string> args) {
  parsed_ = true;
  args_.assign(args.begin(), args.end());
  for (;;) {
    Error err;
    if (parseOne(&err)) continue;
    return err;
  }
}

void FlagSet::ParseOrExit(std::span<const std::string> args) {
  const Error err = Parse(args);
  if (!err) return;
  std::exit(err == ErrHelp() ? 0 : 2);
}

}  // namespace base
