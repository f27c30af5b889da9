// The window build's loop: an SDL2 window with a GLES 3.0 context, the engine's frames on the
// monotonic clock under a frame-rate cap, keyboard, mouse, touch and gamepads fed to Input,
// F11 for full screen, and the loop held while the window is minimised or in the background
// (audio suspended, no frames run; the time scale is not touched).
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace sky {

class Engine;

struct WindowOptions {
    int width = 1280, height = 720;  // window size in screen units
    bool fullscreen = false;         // desktop resolution
    int frameCap = 60;               // frames per second; 30 saves battery; 0: uncapped
    bool vsync = true;
    bool audio = true;
    bool pauseWhenInactive = true;   // hold the loop while unfocused, as a phone app in the background
    std::string title = "skylane";
    std::filesystem::path screenshot;  // PNG of the last frame, when set
    // When > 0, every frame steps the game by this much instead of the wall time since the last
    // one, so a recorded input script lands as it does headless; frames are still drawn (and
    // paced by frameCap) as usual.
    double fixedFrameDt = 0;
    // False: keys, mouse, touches and pads are not read (a scripted run has its own input).
    bool deviceInput = true;
    // Asked every turn of the loop, in the background too: true ends the run (a signal came).
    std::function<bool()> stop;
};

// "1280x720" -> width and height; false for anything else (sizes 1..16384).
bool parseWindowSize(const std::string& text, int& width, int& height);

// Whether a window can be opened here (an X11 or Wayland display answers). Asked first, before
// any thread starts, it also calls chooseSoftwareRasterThreads.
bool displayAvailable();

// How many threads to give Mesa's software rasteriser (LP_NUM_THREADS) when the process may run
// on `cpus` processors, where `userSetting` is that variable as found; 0 leaves it as it is.
int softwareRasterThreads(long cpus, const char* userSetting);
// Sets LP_NUM_THREADS so. The environment is not safe to change while other threads may read
// it (a web request's proxy settings, say): call it before any thread starts.
void chooseSoftwareRasterThreads();

// Runs until `perFrame` returns false (it is called before every frame), the window is closed
// or the engine is asked to quit. 0 on a normal end; 1 when no window or context could be made
// (logged), 2 when the screenshot could not be written.
int runWindowed(Engine& engine, const WindowOptions& options, const std::function<bool()>& perFrame);

}  // namespace sky
