// The refill offer's rewarded video: shows the placement "rewardedVideo" and, when it is
// watched to the end, fills the live level's tank. Uses the video network and the fuel timer.
#pragma once

#include "platform/adnet/video_network.h"
#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

class TimerReduce;

class RefillVideoAd : public Component {
public:
    Ref<GameObject> AdnotText;  // "no video" message
    Ref<TimerReduce> RefillTimer;

    void start() override;

    void ShowRewardedVideo();
    void HandleShowResult(ShowResult result);

private:
    Sequence AdNotAvailable();
};

void registerRefillVideoAd(Registry& registry);

}  // namespace sky
