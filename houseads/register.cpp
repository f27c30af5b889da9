/*
 * Makes the three house-ad components known to the registry, with the fields and methods of Ads
 * and Call listed by name. Each string must be kept in step with its member by hand: the compiler
 * checks the member pointer but not the text beside it.
 */
#include "houseads/register.h"

#include "houseads/ads.h"
#include "houseads/call.h"
#include "houseads/load_jar_class.h"
#include "platform/core/registry.h"

namespace sky {

void registerHouseads(Registry& registry) {
    registry.add<Ads>("Ads")
        .field("BundleID", &Ads::BundleID)
        .field("includedScreenIDs", &Ads::includedScreenIDs)
        .field("frontURL", &Ads::frontURL)
        .field("bacURL", &Ads::bacURL)
        .field("LimitBackAd", &Ads::LimitBackAd)
        .field("UseCaching", &Ads::UseCaching)
        .field("isAd1", &Ads::isAd1)
        .field("isAd2", &Ads::isAd2)
        .field("isAd3", &Ads::isAd3)
        .field("isAd4", &Ads::isAd4)
        .field("isAd5", &Ads::isAd5)
        .method("ResetMainBanners", &Ads::ResetMainBanners)
        .method("ResetBackscreenBanners", &Ads::ResetBackscreenBanners)
        .method("FuncReq", &Ads::FuncReq);
    registry.add<Call>("Call")
        .field("Slot_Number", &Call::Slot_Number)
        .field("isBackAd", &Call::isBackAd)
        .method("FncBtnPress", &Call::FncBtnPress);
    // Registered without fields, as its state lives in LoadJarClassState.
    registry.add<LoadJarClass>("LoadJarClass");
}

}  // namespace sky
