/*
 * Polls the ad service each frame until its slot's image can be shown, then watches the list's
 * time stamp to notice a rebuild. Loading and tapping both require the list to be ready.
 */
#include "houseads/call.h"

#include "houseads/ads.h"
#include "platform/device/device.h"

namespace sky {

void Call::awake() {
    adTex = Ref<RawImage>(gameObject().getComponent<RawImage>());
    // Fully transparent until an image arrives.
    if (adTex) adTex->color = Color{0, 0, 0, 0};
}

void Call::start() {
    if (!shown) texLoadingFunc();
}

void Call::update() {
    if (!shown) texLoadingFunc();
    Ads* ads = Ads::Instance(engine());
    if (!ads) return;
    float last = isBackAd ? ads->backAdLastUpate() : ads->frontAdLastUpate();
    // With a list finished at 12.0, an update at 12.1 stores 12.1 and reloads on the next frame;
    // it then stays quiet until a newer stamp.
    if (timeOfUpdate <= last) {
        timeOfUpdate = float(engine().clock().time);
        shown = false;
    }
}

void Call::texLoadingFunc() {
    Ads* ads = Ads::Instance(engine());
    if (!ads || !(isBackAd ? ads->backReady() : ads->fronadReady())) return;
    TexturePtr image = ads->GetAdTexture(Slot_Number, isBackAd);
    if (!image || !adTex) return;
    adTex->texture = image;
    shown = true;
    adTex->color = Color{1, 1, 1, 1};
}

void Call::FncBtnPress() {
    Ads* ads = Ads::Instance(engine());
    if (!ads || !(isBackAd ? ads->backReady() : ads->fronadReady())) return;
    std::string link = ads->GetAdURL(Slot_Number, isBackAd);
    if (!link.empty()) engine().service<Device>().openURL(link);
}

}  // namespace sky
