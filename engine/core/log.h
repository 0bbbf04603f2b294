// One small logger for the whole project: leveled lines on stderr.
// Usable without the rest of the engine (the data layer, the tools and the service link
// only kelvo_log), so it holds no engine state.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvo {

enum class LogLevel { Debug = 0, Info, Warning, Error, Off };

void SetLogLevel(LogLevel level);
LogLevel GetLogLevel();
// Accepts "debug", "info", "warning"/"warn", "error", "off"; returns false for anything else.
bool ParseLogLevel(std::string_view text, LogLevel& out);
const char* LogLevelName(LogLevel level);

// Replaces the stderr sink (tests capture lines with it); an empty function restores stderr.
using LogSink = std::function<void(LogLevel, std::string_view line)>;
void SetLogSink(LogSink sink);

void LogPrintf(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kelvo

#define KLOG_DEBUG(...) ::kelvo::LogPrintf(::kelvo::LogLevel::Debug, __VA_ARGS__)
#define KLOG_INFO(...) ::kelvo::LogPrintf(::kelvo::LogLevel::Info, __VA_ARGS__)
#define KLOG_WARN(...) ::kelvo::LogPrintf(::kelvo::LogLevel::Warning, __VA_ARGS__)
#define KLOG_ERROR(...) ::kelvo::LogPrintf(::kelvo::LogLevel::Error, __VA_ARGS__)
