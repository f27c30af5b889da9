/*
 * Registers pointers to this service's own members with SceneFeeds on construction and withdraws
 * them on destruction, so that none outlives its owner.
 */
#include "platform/present/render_feeds.h"

#include <algorithm>

#include "platform/core/engine.h"

namespace sky {

RenderFeeds::RenderFeeds(Engine& engine) : Service(engine), ui_(engine), overlays_(engine) {
    SceneFeeds& feeds = engine.service<SceneFeeds>();
    feeds.hooks = &hooks_;
    feeds.layers.push_back(&ui_);
    feeds.layers.push_back(&overlays_);
}

RenderFeeds::~RenderFeeds() {
    // made before this service, so it is still there
    if (auto* feeds = engine().findService<SceneFeeds>()) {
        // Cleared only if still ours: hooks set by another owner stay.
        if (feeds->hooks == &hooks_) feeds->hooks = nullptr;
        std::erase_if(feeds->layers, [&](Layer2D* l) { return l == &ui_ || l == &overlays_; });
    }
}

}  // namespace sky
