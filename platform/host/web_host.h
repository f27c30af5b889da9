// The browser build's host, in place of the SDL window (window.h keeps the interface; web_host.cpp
// implements it): the page's canvas with a WebGL2 context, frames on the browser's animation
// frames, keyboard, mouse, touches, gamepads and the back gesture fed to Input, sound through
// OpenAL over Web Audio, and the data folder kept in the browser's storage after every write.
// Only the Emscripten build compiles it.
#pragma once

#include <filesystem>
#include <functional>

namespace sky {

class Engine;
struct WindowOptions;

// Starts the page's loop: one engine frame per animation frame of the browser, each after
// `perFrame` says the run goes on. It does not return to its caller: the browser's event loop
// takes over, and the caller's stack frame (and what `perFrame` and `finished` refer to in it)
// is left as it is, never reused. When the run ends (perFrame false, or the game quits) the
// loop stops, `finished(0)` runs, and the page is told. 1 goes to `finished` when no WebGL2
// context could be made. runWindowed does the same with nothing to run after.
[[noreturn]] void runInPage(Engine& engine, const WindowOptions& options, std::function<bool()> perFrame,
                            std::function<int(int)> finished);

}  // namespace sky
