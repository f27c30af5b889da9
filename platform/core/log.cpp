#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>

namespace sky {
namespace {

Log::Sink& sink() {
    static Log::Sink current = [](LogLevel level, std::string_view text) {
        std::fprintf(stderr, "[%s] %.*s\n", logLevelName(level).data(), int(text.size()), text.data());
    };
    return current;
}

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
    if (sink()) sink()(level, text);
}

Log::Sink Log::setSink(Sink next) {
    Sink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}

LogCapture::LogCapture() {
    previous_ = Log::setSink([this](LogLevel level, std::string_view text) {
        lines_.push_back({level, std::string(text)});
    });
}

LogCapture::~LogCapture() { Log::setSink(std::move(previous_)); }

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
