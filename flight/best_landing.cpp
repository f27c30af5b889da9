/*
 * Turns the landing report's two figures into whole millimetres, scores them and keeps the pair
 * that scores lower. Show reads the kept pair before it overwrites the two keys, so the comparison
 * sees the old best. showBestLanding passes the call on to the scene's first display.
 */
#include "flight/best_landing.h"

#include <algorithm>
#include <cmath>

#include "flight/landing_report.h"
#include "platform/core/engine.h"
#include "platform/storage/prefs.h"

namespace sky {

namespace {

// Millimetres, rounded, within what a key holds (a report is a few metres; this only guards).
int32_t millimetres(float metres) {
    double mm = std::round(double(metres) * 1000);
    // A figure that isn't finite becomes 1e9, the worst there is, and a negative one 0. Both ends
    // fit int32_t, and no pair is written with a value below 0, which leaves -1 free to mean a
    // missing key.
    return int32_t(std::isfinite(mm) ? std::clamp(mm, 0.0, 1e9) : 1e9);
}

// Tenths rounded half up, as the landing report rounds the same figure.
std::string oneDecimal(int32_t mm) {
    // 1249 mm gives 12 tenths, "1.2"; 1250 gives 13, "1.3".
    int32_t tenths = (mm + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string Touchdown::text() const { return "Best: " + oneDecimal(sinkMm) + " m/s, " + oneDecimal(offsetMm) + " m"; }

std::optional<Touchdown> BestLanding::kept(int level) const {
    const Prefs& prefs = engine().service<Prefs>();
    Touchdown t{prefs.getInt(sinkKey(level), -1), prefs.getInt(offsetKey(level), -1)};
    if (t.sinkMm < 0 || t.offsetMm < 0) return std::nullopt;
    return t;
}

void BestLanding::Show(int level) {
    std::optional<Touchdown> now;
    if (auto* report = engine().findFirst<LandingReport>(); report && report->sinkRate() && report->centreOffset())
        now = Touchdown{millimetres(*report->sinkRate()), millimetres(*report->centreOffset())};
    std::optional<Touchdown> before = kept(level);
    // A tie keeps the old pair. 1200 mm/s at 800 mm scores 1.2 + 0.16 = 1.36 and beats 1000 mm/s
    // at 2000 mm, 1.0 + 0.4 = 1.4.
    bool better = now && (!before || now->score() < before->score());
    if (better) {
        Prefs& prefs = engine().service<Prefs>();
        prefs.setInt(sinkKey(level), now->sinkMm);
        prefs.setInt(offsetKey(level), now->offsetMm);
    }
    std::optional<Touchdown> shown = better ? now : before;
    if (best) best->text = shown ? shown->text() : "";
    if (newBest) newBest->setActive(better);
}

void showBestLanding(Engine& engine, int level) {
    if (auto* display = engine.findFirst<BestLanding>()) display->Show(level);
}

void registerBestLanding(Registry& registry) {
    registry.add<BestLanding>("BestLanding").field("best", &BestLanding::best).field("newBest", &BestLanding::newBest);
}

}  // namespace sky
