// The engine log: the game's own lines and platform diagnostics, one sink per engine.
// Tests capture lines with LogCapture and compare texts letter for letter.
#pragma once

#include <functional>
#include <memory>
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

// Where a line goes: the sink of the engine at work on this thread (see Engine::setLogSink),
// else the innermost live LogCapture, else the process's sink (the runner's printer; stderr by
// default).
class Log {
public:
    static void info(std::string_view text);
    static void warning(std::string_view text);
    static void error(std::string_view text);
    static void write(LogLevel level, std::string_view text);

    // The process's sink, beneath every capture. Replaces the previous one and returns it.
    using Sink = std::function<void(LogLevel, std::string_view)>;
    static Sink setSink(Sink sink);

    // The innermost live capture, for an engine to keep (empty when none).
    static std::weak_ptr<Sink> innermostCapture();

    // While it lives, this thread's lines go to `sink` when it is alive (an engine at work).
    // Routes nest; each restores the one it replaced.
    class Route {
    public:
        explicit Route(std::weak_ptr<Sink> sink);
        ~Route();
        Route(const Route&) = delete;
        Route& operator=(const Route&) = delete;

    private:
        std::weak_ptr<Sink> previous_;
    };
};

// Records every line written while it lives, instead of the sinks beneath it. Captures may end
// in any order: each one's end leaves the others recording.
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
    std::shared_ptr<Log::Sink> sink_;
};

}  // namespace sky
