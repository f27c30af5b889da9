// The view in flight, chosen with the view button (its key and the pad's button): chase, cockpit
// and wide chase in turn, kept in the saved key "CameraView" so the next flight and the next run
// open on the same one. It sits on the camera after the follow rig: the chase views retune the
// rig, the cockpit view sets the camera on the plane's nose over what the rig did. A replay
// borrows it for its own views (chase, a tower beside the destination runway, cockpit) and
// hands it back; those choices are never saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/render/components.h"
#include "platform/ui/ui.h"

namespace sky {

class FlightView : public Component {
public:
    enum View : int32_t { Chase = 0, Cockpit = 1, WideChase = 2, Tower = 3 };
    static constexpr int kViewCount = 3;  // the views of a flight; the tower is the replay's
    static constexpr const char* kKey = "CameraView";

    Ref<Text> label;               // the view button's caption; optional
    float wideDistance = 42;       // the wide chase, world units behind and above the plane
    float wideHeight = 12;
    float cockpitFieldOfView = 70;  // degrees, vertical
    float towerOffset = 45;         // beside the landing zone's edge, world units
    float towerHeight = 20;         // above the zone's floor
    float towerFrame = 16;          // half the height of the tower's picture at the plane, world units

    void start() override;
    void lateUpdate() override;

    // The view button: the next view, saved at once.
    void Cycle();

    View view() const { return view_; }
    static std::string viewName(View view);

    // A replay's view over the flight's own: shown at once, not saved; nullopt gives the
    // flight's view back.
    void showReplayView(std::optional<View> view);
    std::optional<View> replayView() const { return replay_; }
    // The tower's eye: beside the live level's landing zone, half way along it.
    std::optional<Vec3> towerEye() const;

private:
    View shown() const { return replay_.value_or(view_); }
    void apply();
    Vec3 eyeOnPlane(const GameObject& plane) const;
    void aimFromTower(const GameObject& plane);

    View view_ = Chase;
    std::optional<View> replay_;
    Ref<FollowCamera> rig_;
    Ref<Camera> camera_;
    float chaseDistance_ = 0, chaseHeight_ = 0, chaseFieldOfView_ = 60;  // as the scene set them
};

void registerFlightView(Registry& registry);

}  // namespace sky
