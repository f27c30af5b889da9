// The services that present an engine to a player, the same in headless runs and the window
// build: virtual input, the ad overlays' pointer handling, the UI pointer router, the mixer and
// what the renderer draws of the scene, the UI and the ad overlays.
// The window adds drawing and the devices on top of these.
#pragma once

namespace sky {

class Engine;

void attachPresentation(Engine& engine);

}  // namespace sky
