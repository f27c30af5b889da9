// The landing report on the level-complete panel: how hard the live plane came down on the
// runway (sink rate at touchdown) and how far from the runway's centre line. It watches the
// plane's wheels every physics step and writes its label while the label is on show.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/ui/ui.h"

namespace sky {

class AeroplaneController;
class Rigidbody;
class WheelCollider;

class LandingReport : public Component {
public:
    Ref<Text> report;  // the panel's label

    void start() override;
    void fixedUpdate() override;
    void update() override;

    // The last touchdown on a runway with the gear down, after at least a second in the air.
    std::optional<float> sinkRate() const { return seen_.sink; }        // m/s, positive downwards
    std::optional<float> centreOffset() const { return seen_.offset; }  // m from the centre line
    std::string text() const;

    // What it has seen of the wheels so far, for a replay to measure the flight again and then
    // put the report back.
    struct Memory {
        float airborne = 0;   // s since the wheels last touched
        float lastSink = 0;   // the sink rate of the step before
        std::optional<float> sink, offset;
    };
    const Memory& memory() const { return seen_; }
    void restore(const Memory& m) { seen_ = m; }

private:
    bool grounded() const;

    Ref<GameObject> plane_;
    Ref<Rigidbody> body_;
    Ref<AeroplaneController> aeroplane_;
    std::vector<Ref<WheelCollider>> wheels_;
    Memory seen_;
};

void registerLandingReport(Registry& registry);

}  // namespace sky
