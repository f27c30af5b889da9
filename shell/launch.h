// The launch scene: NextLoad moves a returning player on to the main menu behind an advert,
// LoadingScript fills the loading bar. Depends on the advert services and the prefs.
#pragma once

#include <string>

#include "platform/core/object.h"
#include "platform/ui/ui.h"

namespace sky {

class NextLoad : public Component {
public:
    std::string videoGameId;

    void awake() override;
    void start() override;

private:
    Sequence Wait();
};

class LoadingScript : public Component {
public:
    float loadingTime = 1;  // seconds from empty to full
    Ref<Image> loadingBar;

    void start() override;
    void update() override;
};

void registerLaunch(Registry& registry);

}  // namespace sky
