// The hangar's rewarded video: the placement "rewardedVideo", watched to the end, pays 1000
// through the hangar's CarSelection. Depends on the video network and the hangar.
#pragma once

#include "platform/adnet/video_network.h"
#include "platform/core/object.h"
#include "progression/hangar.h"

namespace sky {

class MoneyVideoAd : public Component {
public:
    Ref<GameObject> AdnotText;
    Ref<CarSelection> Moneyaddd;
    Ref<GameObject> PanelDisable;

    void awake() override;
    void start() override;

    void ShowRewardedVideo();
    void HandleShowResult(ShowResult result);

private:
    Sequence AdNotAvailable();
};

}  // namespace sky
