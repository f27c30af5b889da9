/*
 * Sends each log line to one destination, chosen at the moment it is written. Log::write tries the
 * thread's routed sink, then the newest capture, then the process's sink, and stops at the first
 * it finds. The route belongs to one thread, while the captures and the process's sink are shared
 * by the whole process. A capture's sink is held by the LogCapture and the list; innermostCapture
 * hands out only a weak pointer, which expires once the capture has ended.
 */
#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>

namespace sky {
namespace {

Log::Sink& processSink() {
    static Log::Sink current = [](LogLevel level, std::string_view text) {
        // A string_view need not end in a zero, so the text is printed by its length; the level
        // name can use plain %s because logLevelName returns literals.
        std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level).data(), int(text.size()), text.data());
    };
    return current;
}

// Live captures, oldest first (never destroyed, so a capture ending at exit still finds it),
// and the sink of the engine at work on this thread.
std::vector<std::shared_ptr<Log::Sink>>& captures() {
    static auto* list = new std::vector<std::shared_ptr<Log::Sink>>();
    return *list;
}
thread_local std::weak_ptr<Log::Sink> routed;

}  // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "info";
}

void Log::info(std::string_view text) { write(LogLevel::Info, text); }
void Log::warning(std::string_view text) { write(LogLevel::Warning, text); }
void Log::error(std::string_view text) { write(LogLevel::Error, text); }

void Log::write(LogLevel level, std::string_view text) {
    if (auto sink = routed.lock()) {
        // A routed sink that is alive but holds no function swallows the line; it does not fall
        // through to the captures.
        if (*sink) (*sink)(level, text);
        return;
    }
    if (!captures().empty()) {
        std::shared_ptr<Sink> innermost = captures().back();  // kept alive through the call
        (*innermost)(level, text);
        return;
    }
    if (processSink()) processSink()(level, text);
}

Log::Sink Log::setSink(Sink next) {
    Sink previous = std::move(processSink());
    processSink() = std::move(next);
    return previous;
}

std::weak_ptr<Log::Sink> Log::innermostCapture() {
    if (captures().empty()) return {};
    return captures().back();
}

Log::Route::Route(std::weak_ptr<Sink> sink) : previous_(std::move(routed)) { routed = std::move(sink); }

Log::Route::~Route() { routed = std::move(previous_); }

LogCapture::LogCapture()
    : sink_(std::make_shared<Log::Sink>([this](LogLevel level, std::string_view text) {
          lines_.push_back({level, std::string(text)});
      })) {
    captures().push_back(sink_);
}

LogCapture::~LogCapture() {
    // Matches by pointer identity wherever the sink stands in the list, which is what lets
    // captures end in any order.
    std::erase(captures(), sink_);
    sink_.reset();  // engines that kept it fall back to what lies beneath
}

std::vector<std::string> LogCapture::texts() const {
    std::vector<std::string> out;
    for (const auto& line : lines_) out.push_back(line.text);
    return out;
}

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }

size_t LogCapture::count(std::string_view text) const {
    return size_t(std::count_if(lines_.begin(), lines_.end(),
                                [&](const LogLine& l) { return l.text == text; }));
}

}  // namespace sky
