// Command-line flags: options written "-name", "--name", "-name=value" or "-name value"
// (a boolean flag takes no next argument), parsed up to the first argument that is not an
// option or up to a lone "--".
//
// On a help request (-h or -help while no such flag is defined) Parse prints the usage
// text and returns ErrHelp(); on any other error it prints the error line and the usage
// text and returns the error. ParseOrExit turns those into exit statuses 0 and 2.
//
//   base::FlagSet flags(base::ProcessArgs()[0]);
//   std::string* file = flags.String("rtcmfile", "", "");
//   flags.ParseOrExit(std::span(base::ProcessArgs()).subspan(1));
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace base {

// What a flag holds. Implement it for a flag of a kind of one's own.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Takes the value from its text; the error's message follows "invalid value ...: ".
  virtual Error Set(std::string_view text) = 0;
  virtual std::string String() const = 0;
  // Value name in the usage text when the usage names none ("string", "int", ...).
  virtual std::string_view TypeName() const { return "value"; }
  // A boolean flag needs no value: "-v" alone sets it to true.
  virtual bool IsBoolFlag() const { return false; }
  // String() of the kind's zero value; a default equal to it is not printed.
  virtual std::string ZeroString() const { return ""; }
  // Whether the usage text shows the default in double quotes.
  virtual bool QuoteDefault() const { return false; }
};

struct Flag {
  std::string name;
  std::string usage;
  std::unique_ptr<FlagValue> value;
  std::string def_value;  // String() of the value when the flag was defined
};

// Not thread-safe: define and parse on one thread.
class FlagSet {
 public:
  // `name` follows "Usage of " in the usage text: the program path for the process's flags.
  explicit FlagSet(std::string name);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  // Each defines a flag stored in *p (set to the default now) or, for the forms without
  // a pointer argument, in storage of the set. A name defined twice is a fatal error.
  void StringVar(std::string* p, std::string name, std::string def, std::string usage);
  std::string* String(std::string name, std::string def, std::string usage);
  void BoolVar(bool* p, std::string name, bool def, std::string usage);
  bool* Bool(std::string name, bool def, std::string usage);
  void IntVar(int64_t* p, std::string name, int64_t def, std::string usage);
  int64_t* Int(std::string name, int64_t def, std::string usage);
  void UintVar(uint64_t* p, std::string name, uint64_t def, std::string usage);
  uint64_t* Uint(std::string name, uint64_t def, std::string usage);
  void Float64Var(double* p, std::string name, double def, std::string usage);
  double* Float64(std::string name, double def, std::string usage);
  void DurationVar(Duration* p, std::string name, Duration def, std::string usage);
  Duration* DurationFlag(std::string name, Duration def, std::string usage);
  void Var(std::unique_ptr<FlagValue> value, std::string name, std::string usage);

  // Parses the arguments after the program name. Returns no error, ErrHelp() or the
  // error whose line was printed.
  Error Parse(std::span<const std::string> args);
  // Parse, then exit with status 0 on a help request and 2 on an error.
  void ParseOrExit(std::span<const std::string> args);
  static const Error& ErrHelp();

  // "Usage of <name>:" and the defaults, or what Usage does when it is set.
  void PrintUsage();
  // One entry per flag, sorted by name.
  void PrintDefaults() const;

  // The arguments left after the options.
  const std::vector<std::string>& Args() const { return args_; }
  bool Parsed() const { return parsed_; }
  const Flag* Lookup(std::string_view name) const;

  std::ostream& Output() const { return *output_; }
  // Where usage and error lines go; standard error unless set.
  void SetOutput(std::ostream& out) { output_ = &out; }

  // A usage printer of one's own, called instead of the default one.
  std::function<void()> Usage;

 private:
  // (an option was taken, error)
  bool parseOne(Error* err);
  Error failf(std::string msg);

  std::string name_;
  std::ostream* output_;
  std::map<std::string, Flag, std::less<>> formal_;
  std::vector<std::string> args_;
  bool parsed_ = false;
};

}  // namespace base
