/*
 * Scrolls the texture of its mesh as time passes, and switches its own object off once the plane's
 * Level1Complete reports the level complete.
 */
#include "flight/texture_scroll.h"

#include "flight/level1_complete.h"
#include "flight/level_common.h"

namespace sky {

using namespace levelplay;

void TextureScroll::awake() { rend = Ref<MeshRenderer>(gameObject().getComponent<MeshRenderer>()); }

void TextureScroll::start() {
    parkPlane = Ref<Level1Complete>(componentOnTagged<Level1Complete>(engine(), "Plane"));
}

void TextureScroll::update() {
    float t = float(engine().clock().time);
    // Worked out from the total time rather than added up per frame, so the frame rate does not
    // matter: speed 0.5 at 4 s gives -2.
    if (rend) rend->setTextureOffset("_MainTex", Vec2(-t * scrollSpeed, 0));
    if (parkPlane && parkPlane->levelComplete) gameObject().setActive(false);
}

void registerTextureScroll(Registry& registry) {
    registry.add<TextureScroll>("TextureScroll")
        .field("scrollSpeed", &TextureScroll::scrollSpeed);
}

}  // namespace sky
