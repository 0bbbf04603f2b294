/*
 * Drops messages below a global level, formats the others into one string and passes it to the
 * installed sink or, if there is none, to stderr. Level and sink are plain globals without a lock,
 * so set them before other threads log.
 */
#include "engine/core/log.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace kelvo {
namespace {
LogLevel g_level = LogLevel::Info;
LogSink g_sink;
}  // namespace

void SetLogLevel(LogLevel level) { g_level = level; }
LogLevel GetLogLevel() { return g_level; }

bool ParseLogLevel(std::string_view text, LogLevel& out) {
  struct Name { std::string_view text; LogLevel level; };
  static constexpr Name kNames[] = {
      {"debug", LogLevel::Debug}, {"info", LogLevel::Info},   {"warning", LogLevel::Warning},
      {"warn", LogLevel::Warning}, {"error", LogLevel::Error}, {"off", LogLevel::Off},
  };
  for (const Name& n : kNames) {
    // The match is exact and case-sensitive; on failure `out` keeps its old value.
    if (n.text == text) {
      out = n.level;
      return true;
    }
  }
  return false;
}

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
    case LogLevel::Off: return "off";
  }
  return "?";
}

void SetLogSink(LogSink sink) { g_sink = std::move(sink); }

void LogPrintf(LogLevel level, const char* fmt, ...) {
  if (level < g_level || level == LogLevel::Off) return;
  char small[512];
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  va_end(args);
  std::string line;
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    line.assign(small, static_cast<size_t>(n));
  } else if (n >= 0) {
    // The extra char holds the terminator: for n = 600 the string grows to 601, is filled, then is
    // cut back to 600.
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), fmt, copy);
    line.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  if (g_sink) {
    g_sink(level, line);
    return;
  }
  std::fprintf(stderr, "[%s] %s\n", LogLevelName(level), line.c_str());
}

}  // namespace kelvo
