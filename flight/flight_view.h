// The view in flight, chosen with the view button (its key and the pad's button): chase, cockpit
// and wide chase in turn, kept in the saved key "CameraView" so the next flight and the next run
// open on the same one. It sits on the camera after the follow rig: the chase views retune the
// rig, the cockpit view sets the camera on the plane's nose over what the rig did.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/render/components.h"
#include "platform/ui/ui.h"

namespace sky {

class FlightView : public Component {
public:
    enum View : int32_t { Chase = 0, Cockpit = 1, WideChase = 2 };
    static constexpr int kViewCount = 3;
    static constexpr const char* kKey = "CameraView";

    Ref<Text> label;               // the view button's caption; optional
    float wideDistance = 42;       // the wide chase, world units behind and above the plane
    float wideHeight = 12;
    float cockpitFieldOfView = 70;  // degrees, vertical

    void start() override;
    void lateUpdate() override;

    // The view button: the next view, saved at once.
    void Cycle();

    View view() const { return view_; }
    static std::string viewName(View view);

private:
    void apply();
    Vec3 eyeOnPlane(const GameObject& plane) const;

    View view_ = Chase;
    Ref<FollowCamera> rig_;
    Ref<Camera> camera_;
    float chaseDistance_ = 0, chaseHeight_ = 0, chaseFieldOfView_ = 60;  // as the scene set them
};

void registerFlightView(Registry& registry);

}  // namespace sky
