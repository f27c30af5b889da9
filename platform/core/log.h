// The engine log: the game's own lines and platform diagnostics, one sink per engine.
// Tests capture lines with LogCapture and compare texts letter for letter.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace sky {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

std::string_view logLevelName(LogLevel level);  // "info", "warning", "error"

class Log {
public:
    static void info(std::string_view text);
    static void warning(std::string_view text);
    static void error(std::string_view text);
    static void write(LogLevel level, std::string_view text);

    // The sink every line goes to; the runner prints, tests record. Replaces the previous one
    // and returns it so that a scope can restore it.
    using Sink = std::function<void(LogLevel, std::string_view)>;
    static Sink setSink(Sink sink);
};

// Records every line written while it lives, instead of the previous sink.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogLine>& lines() const { return lines_; }
    std::vector<std::string> texts() const;
    bool contains(std::string_view text) const;  // a line equal to text
    size_t count(std::string_view text) const;
    void clear() { lines_.clear(); }

private:
    std::vector<LogLine> lines_;
    Log::Sink previous_;
};

}  // namespace sky
