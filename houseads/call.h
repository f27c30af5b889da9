// A house-ad slot widget: shows the image at its position of the main or back-screen list and
// opens the promotion's store link when its button is tapped. Needs a RawImage on its object;
// the scene binds a Button's onClick to FncBtnPress (the slot prefab does).
#pragma once

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace sky {

class Call : public Component {
public:
    int Slot_Number = 1;  // 1-based position in the list
    bool isBackAd = false;

    void FncBtnPress();

    void awake() override;
    void start() override;
    void update() override;

    bool isShown() const { return shown; }

private:
    void texLoadingFunc();

    bool shown = false;
    Ref<RawImage> adTex;
    float timeOfUpdate = 0;
};

}  // namespace sky
