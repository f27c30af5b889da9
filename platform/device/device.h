// Device services: links, quitting, screen metrics, sleep timeout, local date and time, random.
// Tests fix what they need (screen, date, random sequence) through the setters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/service.h"

namespace sky {

struct LocalDateTime {
    int year = 2026, month = 1, day = 1;  // month 1..12
    int hour = 0, minute = 0, second = 0;
};

struct SafeArea {
    float x = 0, y = 0, width = 0, height = 0;  // pixels
};

inline constexpr int kSleepNever = -1;
inline constexpr int kSleepSystemSetting = -2;

// How the device is held, from its motion sensor: roll to the right and pitch nose-up positive.
struct Attitude {
    float roll = 0, pitch = 0;  // degrees
};

class Device : public Service {
public:
    explicit Device(Engine& engine);
    ~Device() override;

    // Opens a link in the browser or store. Only http, https and market links are opened, by
    // running xdg-open with an argument vector (never a shell); headless runs log the link.
    // Returns false when the link was refused.
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return opened_; }
    static bool isOpenableURL(const std::string& url);

    void quit();  // ends the run after this frame
    bool quitRequested() const;

    int sleepTimeout() const { return sleepTimeout_; }
    void setSleepTimeout(int value) { sleepTimeout_ = value; }

    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    void setScreenSize(int width, int height);
    SafeArea safeArea() const { return safeArea_.value_or(SafeArea{0, 0, float(screenWidth_), float(screenHeight_)}); }
    void setSafeArea(SafeArea area) { safeArea_ = area; }
    float dpi() const { return dpi_; }
    void setDpi(float dpi) { dpi_ = dpi; }

    // The device's local date and time; fixed by tests through setNow.
    LocalDateTime now() const;
    void setNow(std::optional<LocalDateTime> fixed) { fixedNow_ = fixed; }
    // "YYYY-MM-DD", a real calendar day of the years 1 to 9999; midnight. nullopt otherwise.
    static std::optional<LocalDateTime> parseDate(std::string_view text);

    // Uniform integer in [minInclusive, maxExclusive); min when the range is empty.
    int randomRange(int minInclusive, int maxExclusive);
    // Uniform float in [min, max].
    float randomRange(float min, float max);
    void seedRandom(uint32_t seed) { random_.seed(seed); }
    // Tests may script the integers: each call takes the next one (clamped into the range).
    void scriptRandom(std::vector<int> values) { scripted_ = std::move(values); }

    bool headless() const;

    // The motion sensor: none on a desktop. A host with one (a phone's sensor, the browser's
    // device orientation) feeds each reading; tests and desktop runs simulate one the same way.
    bool hasMotionSensor() const { return attitude_.has_value(); }
    std::optional<Attitude> attitude() const { return attitude_; }
    // nullopt: no sensor. Readings that are not finite are ignored.
    void setAttitude(std::optional<Attitude> reading);

private:
    std::vector<std::string> opened_;
    int sleepTimeout_ = kSleepSystemSetting;
    int screenWidth_ = 1280, screenHeight_ = 720;
    std::optional<SafeArea> safeArea_;
    float dpi_ = 96;
    std::optional<LocalDateTime> fixedNow_;
    std::mt19937 random_{12345};
    std::vector<int> scripted_;
    std::optional<Attitude> attitude_;
    std::vector<int> children_;  // xdg-open processes not yet reaped
    void reapChildren();
};

}  // namespace sky
