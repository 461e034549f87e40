#include "logging/logger.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/error.h"

namespace logging {
namespace {

// Removes every parenthesised group (parameter lists, "(anonymous namespace)").
std::string StripParens(std::string_view s) {
  std::string out;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '(') {
      if (depth == 0 && s.substr(i).starts_with("(anonymous class)")) out += "<lambda>";
      if (depth == 0 && s.substr(i).starts_with("(anonymous namespace)")) out += "{anon}";
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      out += c;
    }
  }
  return out;
}

// Removes the template bindings a compiler appends to a function template's name
// (" [with T = int]", " [T = int]"), wherever they stand; "operator[]" stays.
std::string StripTemplateBindings(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const size_t open = s.find(" [", i);
    if (open == std::string_view::npos) break;
    int depth = 0;
    size_t close = open + 1;
    for (; close < s.size(); ++close) {
      if (s[close] == '[') ++depth;
      if (s[close] == ']' && --depth == 0) break;
    }
    const std::string_view group = s.substr(open + 2, close - open - 2);
    out.append(s.substr(i, open - i));
    if (close < s.size() && group.find(" = ") != std::string_view::npos) {
      i = close + 1;  // drop the group and the blank before it
    } else {
      out.append(s.substr(open, 2));
      i = open + 2;
    }
  }
  if (i < s.size()) out.append(s.substr(i));
  return out;
}

// "void app::Run(const Options&)::<lambda(int)>" -> "app::Run::<lambda>";
// "bool f(T) [with T = int]" -> "f".
std::string QualifiedFunction(std::string_view pretty) {
  std::string s = StripParens(StripTemplateBindings(pretty));
  for (std::string_view suffix : {" const", " noexcept", " &&", " &"}) {
    while (s.size() >= suffix.size() && s.ends_with(suffix)) s.resize(s.size() - suffix.size());
  }
  // The return type ends at the last blank outside template brackets.
  int angle = 0;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<') ++angle;
    if (s[i] == '>' && angle > 0) --angle;
    if (s[i] == ' ' && angle == 0) start = i + 1;
  }
  return s.substr(start);
}

// The folder of the source file below src/, or below the project for tests.
std::string_view ModulePath(std::string_view file) {
  size_t cut = std::string_view::npos;
  for (std::string_view root : {"/src/", "/tests/", "/bench/", "/tools/", "/fuzz/"}) {
    const size_t at = file.rfind(root);
    if (at != std::string_view::npos && (cut == std::string_view::npos || at > cut)) {
      cut = root == "/src/" ? at + root.size() : at + 1;
    }
  }
  std::string_view rel = cut == std::string_view::npos ? file : file.substr(cut);
  const size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

// Base name as the fallback logger prints it: only the slash separates.
std::string_view BaseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view LevelTag(LogLevel level) {
  if (level >= LevelError) return "[err]";
  if (level == LevelWarning) return "[warn]";
  if (level == LevelInfo) return "[info]";
  return "[debug]";
}

std::mutex g_installed_mu;
std::vector<std::shared_ptr<ILogger>>& Installed() {
  static auto* v = new std::vector<std::shared_ptr<ILogger>>();  // guarded by g_installed_mu
  return *v;
}

ILogger* InitialLogger() {
  static auto* logger = new DefaultLogger();
  return logger;
}

std::atomic<ILogger*> g_logger{nullptr};

}  // namespace

std::string_view LevelName(LogLevel level) {
  static constexpr std::string_view kNames[] = {"LV0",  "LV1",  "DEBG", "TRAC",
                                                "INFO", "WARN", "EROR", "LogLV7"};
  if (level < 0 || level > 7) {
    throw base::FatalError(base::Sprintf("log level %d has no name", level));
  }
  return kNames[level];
}

bool IsFilterLevel(LogLevel filter_level, LogOp op, LogLevel level) {
  switch (op) {
    case LogOpEqual:
      return level == filter_level;
    case LogOpAtLeast:
      return level >= filter_level;
    case LogOpAtMost:
      return level <= filter_level;
    default:
      return true;
  }
}

bool IsFilter(LogLevel filter_level, LogOp op, const LogRecord& rec) {
  return IsFilterLevel(filter_level, op, rec.Level);
}

std::string SourceText(const base::SourceLocation& loc) {
  return SourceTextOf(loc.file_name(), loc.function_name(), loc.line());
}

std::string SourceTextOf(const char* file, const char* function, uint32_t line) {
  // Both texts are static, so their addresses are stable cache keys. The function's alone
  // is not enough: identical names in two files may share one merged string.
  struct KeyHash {
    size_t operator()(const std::pair<const char*, const char*>& k) const {
      return std::hash<const char*>()(k.first) * 31 + std::hash<const char*>()(k.second);
    }
  };
  thread_local std::unordered_map<std::pair<const char*, const char*>, std::string, KeyHash> cache;
  auto it = cache.find({file, function});
  if (it == cache.end()) {
    std::string head(ModulePath(file));
    if (!head.empty()) head += '/';
    head += QualifiedFunction(function);
    it = cache.emplace(std::make_pair(file, function), std::move(head)).first;
  }
  std::string out;
  out.reserve(it->second.size() + 8);
  out += it->second;
  out += ':';
  out += std::to_string(line);
  return out;
}

std::string MessageOf(std::string_view format, std::span<const base::Value> args) {
  if (format.empty()) return base::SprintValues(args);
  if (args.empty()) return std::string(format);
  return base::SprintfValues(format, args);
}

void DefaultLogger::LogMsgf(std::string_view /*typestr*/, LogLevel level,
                            const base::SourceLocation& loc, std::string_view format,
                            std::span<const base::Value> args) {
  const std::string msg =
      format.empty() ? base::SprintValues(args) : base::SprintfValues(format, args);
  const base::CivilTime c = base::Time::Now().Civil();
  std::string line = base::Sprintf("%.4d/%.2d/%.2d %.2d:%.2d:%.2d ", c.year, c.month, c.day, c.hour,
                                   c.minute, c.second);
  if (loc.line() != 0) line += base::Sprintf("[%s:%.4d]", BaseName(loc.file_name()), loc.line());
  line += LevelTag(level);
  line += msg;
  if (line.empty() || line.back() != '\n') line += '\n';
  // One write per line, so lines from several threads never interleave.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

ILogger& GlobalLogger() {
  ILogger* l = g_logger.load(std::memory_order_acquire);
  return l != nullptr ? *l : *InitialLogger();
}

void SetLogger(std::shared_ptr<ILogger> logger) {
  if (!logger) return;
  ILogger* raw = logger.get();
  {
    std::lock_guard<std::mutex> lock(g_installed_mu);
    Installed().push_back(std::move(logger));
  }
  g_logger.store(raw, std::memory_order_release);
}

}  // namespace logging
