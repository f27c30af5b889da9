// The best landing of each level: the landing report's touchdown scored (sink rate and distance
// from the centre line, lower is better), the best kept in the saved keys "BestSink" and
// "BestOffset" followed by the level number (millimetres per second and millimetres), and shown
// on the level-complete panel as "Best: 1.2 m/s, 0.8 m", with a note when this landing beat it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/ui/ui.h"

namespace sky {

class Engine;

struct Touchdown {
    int32_t sinkMm = 0;    // mm/s, positive downwards
    int32_t offsetMm = 0;  // mm from the centre line

    // Lower is better: a metre a second of sink weighs as much as five metres off the line.
    double score() const { return sinkMm / 1000.0 + offsetMm / 5000.0; }
    std::string text() const;  // "Best: 1.2 m/s, 0.8 m"
};

class BestLanding : public Component {
public:
    Ref<Text> best;            // "Best: ..."; empty while the level has none
    Ref<GameObject> newBest;   // shown when this flight's landing beat the kept one

    // The kept best of a level, if any (a damaged pair of keys counts as none).
    std::optional<Touchdown> kept(int level) const;
    // On completion: keeps this flight's touchdown when it beats the level's best, then shows
    // the best. A flight without a touchdown on a runway keeps nothing.
    void Show(int level);

    static std::string sinkKey(int level) { return "BestSink" + std::to_string(level); }
    static std::string offsetKey(int level) { return "BestOffset" + std::to_string(level); }
};

// The scene's best-landing display, shown for that level; nothing when the scene has none.
void showBestLanding(Engine& engine, int level);

void registerBestLanding(Registry& registry);

}  // namespace sky
