// Unrewarded video ad breaks on the video network's default placement; one instance per run,
// kept across scene loads. Depends on the simulated video network.
#pragma once

#include <functional>
#include <string>

#include "platform/adnet/video_network.h"
#include "platform/core/engine.h"
#include "platform/core/object.h"

namespace sky {

class MoPubAd : public Component {
public:
    // The one live instance of this engine; empty until the first one is created.
    static MoPubAd* instance(Engine& engine);

    void awake() override { Instance(); }

    void Instance();
    void ShowStandardVideoAd();
    // An empty zone is the default placement; an empty action is DefaultAdCallBackHandler.
    void ShowVideoAd(std::function<void(ShowResult)> adCallBackAction, const std::string& zone);
    void DefaultAdCallBackHandler(ShowResult result);
};

}  // namespace sky
