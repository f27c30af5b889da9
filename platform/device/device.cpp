/*
 * Answers the game's questions about the device from stored state, falling back to the system
 * where nothing is stored. A fixed date goes before the system clock, and queued integers go
 * before the random generator. Opening a link runs in stages: the check, the record in opened_,
 * then a log line, a browser tab or a child process, depending on the run. Child processes stay in
 * children_ until a later sweep collects them.
 */
#include "platform/device/device.h"

#include <spawn.h>
#include <sys/wait.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/core/engine.h"
#include "platform/core/log.h"

extern char** environ;

namespace sky {

Device::Device(Engine& engine) : Service(engine) {}

// An empty reading passes the check and clears the sensor, while a NaN or infinite one leaves the
// previous attitude in place.
void Device::setAttitude(std::optional<Attitude> reading) {
    if (reading && !(std::isfinite(reading->roll) && std::isfinite(reading->pitch))) return;
    attitude_ = reading;
}

bool Device::headless() const { return engine().config().headless; }

bool Device::isOpenableURL(const std::string& url) {
    std::string lower;
    for (char c : url.substr(0, 10)) lower += char(std::tolower(static_cast<unsigned char>(c)));
    bool scheme = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 || lower.rfind("market://", 0) == 0;
    if (!scheme || url.size() > 4096) return false;
    // No control characters, no spaces: what reaches xdg-open is one plain link.
    return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; });
}

bool Device::openURL(const std::string& url) {
    if (!isOpenableURL(url)) {
        Log::info("device: refused to open a link that is not http, https or market");
        return false;
    }
    // Recorded before any launch, so the link stays listed even when xdg-open fails to start.
    opened_.push_back(url);
    if (headless()) {
        Log::info("device: open URL " + url);
        return true;
    }
#ifdef __EMSCRIPTEN__
    // in the browser a link opens in a new tab
    EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener'); }, url.c_str());
    return true;
#else
    // An argument vector, never a shell; the link starts with its scheme, so it is no option.
    std::string program = "xdg-open";
    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so rc is tested and not errno.
    int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        Log::info("device: xdg-open could not be started");
        return false;
    }
    // Reaped later without blocking the frame: xdg-open returns soon after handing the link on.
    children_.push_back(pid);
    reapChildren();
    return true;
#endif
}

void Device::reapChildren() {
    std::erase_if(children_, [](pid_t pid) {
        int status = 0;
        // With WNOHANG, 0 means the child is still running and stays listed; its pid or -1 drops
        // the entry.
        return waitpid(pid, &status, WNOHANG) != 0;
    });
}

Device::~Device() { reapChildren(); }

void Device::quit() { engine().quit(); }
bool Device::quitRequested() const { return engine().quitRequested(); }

void Device::setScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

LocalDateTime Device::now() const {
    if (fixedNow_) return *fixedNow_;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::optional<LocalDateTime> Device::parseDate(std::string_view text) {
    // The length test comes first, so the fixed positions read below are in range.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto number = [&](size_t from, size_t length, int& out) {
        for (size_t i = from; i < from + length; ++i)
            if (text[i] < '0' || text[i] > '9') return false;
        std::from_chars(text.data() + from, text.data() + from + length, out);
        return true;
    };
    LocalDateTime d;
    if (!number(0, 4, d.year) || !number(5, 2, d.month) || !number(8, 2, d.day)) return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(d.year), std::chrono::month(unsigned(d.month)),
                                    std::chrono::day(unsigned(d.day))};
    // ok() rejects days like 2025-02-29; year 0 is valid to chrono, hence the separate test.
    if (d.year < 1 || !ymd.ok()) return std::nullopt;
    return d;
}

int Device::randomRange(int minInclusive, int maxExclusive) {
    // An empty range returns here without using up a scripted value.
    if (maxExclusive <= minInclusive) return minInclusive;
    if (!scripted_.empty()) {
        int v = scripted_.front();
        scripted_.erase(scripted_.begin());
        // A scripted 7 for the range 0 to 3 gives 2.
        return std::clamp(v, minInclusive, maxExclusive - 1);
    }
    std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
    return d(random_);
}

float Device::randomRange(float min, float max) {
    if (max <= min) return min;
    std::uniform_real_distribution<float> d(min, max);
    return d(random_);
}

}  // namespace sky
