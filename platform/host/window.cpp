#include "platform/host/window.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <SDL.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "platform/audio/mixer.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/input/devices.h"
#include "platform/input/input.h"
#include "platform/render/png.h"
#include "platform/host/audio_device.h"
#include "platform/host/motion.h"
#include "platform/host/presentation.h"
#include "platform/render/preparation.h"
#include "platform/render/renderer.h"

namespace sky {

// llvmpipe takes a thread for every processor it may use. On 15 processors the flight ran +7 %
// (median, three alternated benchmark runs; +11 % flying alone) with 14 rasteriser threads;
// 12 and 13 did about as well, 10 less so. On 8 the two counts were even, and on 4 one thread
// fewer was slower. Likely why: while the threads rasterise the frame's first half, this thread
// is still handing the driver the second, and with a thread on every core it loses its own.
int softwareRasterThreads(long cpus, const char* userSetting) {
    if (userSetting && *userSetting) return 0;
    return cpus > 8 ? int(cpus - 1) : 0;
}

void chooseSoftwareRasterThreads() {
    // the processors this process may run on, as the driver counts them
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    long cpus = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : sysconf(_SC_NPROCESSORS_ONLN);
    if (int threads = softwareRasterThreads(cpus, std::getenv("LP_NUM_THREADS")))
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);  // an empty one counts as unset
}

bool displayAvailable() {
    // the runner asks this before it makes the engine, while the process has one thread
    chooseSoftwareRasterThreads();
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland)) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    bool ok = SDL_GetNumVideoDisplays() > 0;
    // a window usually follows: it reuses this connection instead of making a second one
    if (!ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

namespace {

using WallClock = std::chrono::steady_clock;

std::string keyName(SDL_Keycode key) {
    std::string name = SDL_GetKeyName(key);
    std::string out;
    for (char c : name)
        if (c != ' ') out += char(std::tolower(static_cast<unsigned char>(c)));
    if (out == "keypadenter") out = "return";
    return out;
}

// Sleeps whole milliseconds (rounded down, so never past the deadline by rounding), then
// yields away the last fraction.
void paceUntil(WallClock::time_point deadline) {
    using namespace std::chrono;
    for (;;) {
        auto left = deadline - WallClock::now();
        if (left <= WallClock::duration::zero()) return;
        if (left >= milliseconds(1)) SDL_Delay(Uint32(duration_cast<milliseconds>(left).count()));
        else std::this_thread::yield();
    }
}

struct Session {
    Engine& engine;
    const WindowOptions& options;
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    Renderer* renderer = nullptr;
    AudioMixer* mixer = nullptr;
    std::unique_ptr<AudioDevice> sound;
    KeyboardMapper& keyboard;  // ticked by the engine's frame
    GamepadMapper& gamepad;
    std::map<SDL_JoystickID, SDL_GameController*> pads;
    SDL_Sensor* accelerometer = nullptr;  // a phone's: tilt steering
    SDL_SensorID accelerometerId = -1;
    bool minimised = false, unfocused = false, background = false;
    bool pointerHeld = false;
    SDL_FingerID finger = -1;
    bool quit = false;

    Session(Engine& e, const WindowOptions& o)
        : engine(e),
          options(o),
          keyboard(e.service<InputDevices>().keyboard()),
          gamepad(e.service<InputDevices>().gamepad()) {}

    ~Session() {
        for (auto& [id, pad] : pads) SDL_GameControllerClose(pad);
        if (accelerometer) SDL_SensorClose(accelerometer);
        if (renderer) renderer->releaseGl();
        sound.reset();
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    bool open() {
        // On X11, Mesa presents a GLX context with the ES profile about six times faster than
        // EGL (clear and swap at 1280x720 under llvmpipe: ~1270 against ~210 frames a second),
        // so GLX is the default there; Wayland and phones only have EGL. SKYLANE_GL overrides.
        const char* wanted = std::getenv("SKYLANE_GL");
        std::string path = wanted ? wanted : "";
        if (!path.empty() && path != "egl" && path != "glx") {
            Log::info("render: SKYLANE_GL takes egl or glx, not \"" + path + "\"; the default path instead");
            path.clear();
        }
        SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_FORCE_EGL, path == "egl" ? "1" : "0", SDL_HINT_OVERRIDE);
        chooseSoftwareRasterThreads();  // already done if displayAvailable came first
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");   // touches arrive once, as fingers
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            Log::info(std::string("render: no window (") + SDL_GetError() + ")");
            return false;
        }
        // The first frame's CPU work starts now, beside the driver's loading and the window.
        // Not before SDL's video start: that may fork (D-Bus looking for a session bus), and a
        // child forked while these threads hold an allocator lock can hang before its exec.
        engine.service<RenderPreparation>().start();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
        if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                  options.height, flags);
        if (!window) {
            Log::info(std::string("render: no window (") + SDL_GetError() + ")");
            return false;
        }
        context = SDL_GL_CreateContext(window);
        if (!context) {
            Log::info(std::string("render: no GLES 3.0 context (") + SDL_GetError() + ")");
            return false;
        }
        SDL_GL_MakeCurrent(window, context);
        SDL_GL_SetSwapInterval(options.vsync ? 1 : 0);
        // SDL falls back to EGL where GLX has no ES profile: name the path actually taken
        const char* driver = SDL_GetCurrentVideoDriver();
        bool egl = eglGetCurrentContext() != EGL_NO_CONTEXT;
        const char* glRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        Log::info(std::string("render: GLES 3.0 over ") + (egl ? "EGL" : "GLX") + " on " + (driver ? driver : "?") +
                  " (" + (glRenderer ? glRenderer : "unknown renderer") + ")");
        attachPresentation(engine);
        renderer = &engine.service<Renderer>();
        if (!renderer->ready()) return false;
        resized();
        return true;
    }

    // Gamepads and the sound device wait until the first frame is on screen: it comes sooner.
    // Pads already plugged in announce themselves with the usual added events.
    void openLateDevices() {
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
            Log::info(std::string("input: no gamepads (") + SDL_GetError() + ")");
        if (options.deviceInput) openAccelerometer();
        if (options.audio) {
            mixer = &engine.service<AudioMixer>();
            sound = std::make_unique<AudioDevice>(*mixer);
            if (!sound->open()) {
                sound.reset();
                mixer = nullptr;
            } else if (background) {
                mixer->setSuspended(true);
                sound->setPaused(true);
            }
        }
    }

    // The first accelerometer there is; a desktop has none, and then the device has no sensor.
    void openAccelerometer() {
        if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) return;
        for (int i = 0; i < SDL_NumSensors() && !accelerometer; ++i)
            if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) accelerometer = SDL_SensorOpen(i);
        if (!accelerometer) {
            SDL_QuitSubSystem(SDL_INIT_SENSOR);
            return;
        }
        accelerometerId = SDL_SensorGetInstanceID(accelerometer);
        const char* name = SDL_SensorGetName(accelerometer);
        Log::info(std::string("input: tilt steering from the accelerometer (") + (name ? name : "unnamed") + ")");
    }

    // The sensor's axes stay the device's own as the picture turns with the display.
    void sensed(const SDL_SensorEvent& e) {
        if (!accelerometer || e.which != accelerometerId) return;
        int angle = 0;
        switch (SDL_GetDisplayOrientation(std::max(SDL_GetWindowDisplayIndex(window), 0))) {
        case SDL_ORIENTATION_LANDSCAPE: angle = 90; break;  // the device's right side up
        case SDL_ORIENTATION_PORTRAIT_FLIPPED: angle = 180; break;
        case SDL_ORIENTATION_LANDSCAPE_FLIPPED: angle = 270; break;
        default: break;
        }
        if (auto attitude = attitudeFromAcceleration(Vec3(e.data[0], e.data[1], e.data[2]), angle))
            engine.service<Device>().setAttitude(*attitude);
    }

    void resized() {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        renderer->setViewport(w, h);
        Device& device = engine.service<Device>();
        device.setScreenSize(w, h);
        float ddpi = 0;
        int display = SDL_GetWindowDisplayIndex(window);
        if (display >= 0 && SDL_GetDisplayDPI(display, &ddpi, nullptr, nullptr) == 0 && ddpi > 0) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window, &ww, &wh);
            device.setDpi(ddpi * (ww > 0 ? float(w) / float(ww) : 1.0f));
        }
    }

    // window coordinates (y down) to drawable pixels with the origin bottom left
    Vec2 toScreen(float x, float y) {
        int ww = 1, wh = 1, dw = 1, dh = 1;
        SDL_GetWindowSize(window, &ww, &wh);
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        float sx = float(dw) / float(std::max(ww, 1)), sy = float(dh) / float(std::max(wh, 1));
        return Vec2(x * sx, float(dh) - y * sy);
    }

    void setBackground(bool value) {
        if (value == background) return;
        background = value;
        if (mixer) mixer->setSuspended(value);
        if (sound) sound->setPaused(value);
        engine.service<InputDevices>().setBackground(value);
        if (value) {
            pointerHeld = false;
            finger = -1;
        }
    }

    void handle(const SDL_Event& e) {
        switch (e.type) {
        case SDL_QUIT: quit = true; break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_SIZE_CHANGED: resized(); break;
            case SDL_WINDOWEVENT_MINIMIZED: minimised = true; break;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN: minimised = false; break;
            case SDL_WINDOWEVENT_FOCUS_LOST: unfocused = true; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: unfocused = false; break;
            default: break;
            }
            setBackground(minimised || (options.pauseWhenInactive && unfocused));
            break;
        case SDL_SENSORUPDATE: sensed(e.sensor); break;
        case SDL_CONTROLLERDEVICEADDED:
            if (SDL_GameController* pad = SDL_GameControllerOpen(e.cdevice.which))
                pads[SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad))] = pad;
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (auto it = pads.find(e.cdevice.which); it != pads.end()) {
                SDL_GameControllerClose(it->second);
                pads.erase(it);
                gamepad.disconnected(e.cdevice.which);
            }
            break;
        default:  // keys, mouse, fingers and pads; device() passes over the rest
            if (options.deviceInput) device(e);
            break;
        }
    }

    void device(const SDL_Event& e) {
        Input& input = engine.service<Input>();
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (e.key.keysym.sym == SDLK_F11) {
                if (e.type == SDL_KEYDOWN && !e.key.repeat) {
                    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                }
                break;
            }
            keyboard.key(keyName(e.key.keysym.sym), e.type == SDL_KEYDOWN);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) {
                pointerHeld = e.type == SDL_MOUSEBUTTONDOWN;
                input.setPointer(toScreen(float(e.button.x), float(e.button.y)), pointerHeld);
            }
            break;
        case SDL_MOUSEWHEEL: {
            float notches = float(e.wheel.y);
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            input.scrollWheel(notches);
            break;
        }
        case SDL_MOUSEMOTION: input.setPointer(toScreen(float(e.motion.x), float(e.motion.y)), pointerHeld); break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (e.type == SDL_FINGERDOWN && finger < 0) finger = e.tfinger.fingerId;
            int ww = 1, wh = 1;
            SDL_GetWindowSize(window, &ww, &wh);
            Vec2 at = toScreen(e.tfinger.x * float(ww), e.tfinger.y * float(wh));
            bool down = e.type != SDL_FINGERUP;
            if (e.tfinger.fingerId != finger) {
                // every other finger on its own, so the stick and the lever can be held together
                input.setTouch(e.tfinger.fingerId, at, down);
                break;
            }
            pointerHeld = down;  // the first finger is the pointer
            input.setPointer(at, pointerHeld);
            if (e.type == SDL_FINGERUP) finger = -1;
            break;
        }
        case SDL_CONTROLLERAXISMOTION: {
            float v = float(e.caxis.value) / 32767.0f;
            switch (e.caxis.axis) {
            case SDL_CONTROLLER_AXIS_LEFTX: gamepad.axis(e.caxis.which, PadAxis::LeftX, v); break;
            case SDL_CONTROLLER_AXIS_LEFTY: gamepad.axis(e.caxis.which, PadAxis::LeftY, v); break;
            case SDL_CONTROLLER_AXIS_TRIGGERLEFT: gamepad.axis(e.caxis.which, PadAxis::LeftTrigger, v); break;
            case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: gamepad.axis(e.caxis.which, PadAxis::RightTrigger, v); break;
            default: break;
            }
            break;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_A) gamepad.button(e.cbutton.which, PadButton::A, down);
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_B) gamepad.button(e.cbutton.which, PadButton::B, down);
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_START) gamepad.button(e.cbutton.which, PadButton::Start, down);
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_Y) gamepad.button(e.cbutton.which, PadButton::Y, down);
            if (e.cbutton.button == SDL_CONTROLLER_BUTTON_X) gamepad.button(e.cbutton.which, PadButton::X, down);
            break;
        }
        default: break;
        }
    }
};

}  // namespace

int runWindowed(Engine& engine, const WindowOptions& options, const std::function<bool()>& perFrame) {
    Session session(engine, options);
    if (!session.open()) return 1;

    // Frames are paced against absolute deadlines: sleeping "the rest of this frame" rounds
    // down every time and drifts fast.
    using Seconds = std::chrono::duration<double>;
    const auto period = std::chrono::duration_cast<WallClock::duration>(
        Seconds(options.frameCap > 0 ? 1.0 / options.frameCap : 0.0));
    const double cap = options.frameCap > 0 ? 1.0 / options.frameCap : 0.0;
    auto last = WallClock::now();
    auto next = last;
    bool first = true, lateDevices = false;
    while (!session.quit) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) session.handle(e);
        if (session.quit || (options.stop && options.stop())) break;
        if (session.background) {
            // sleep until something happens; the clock resumes as if no time had passed
            if (SDL_WaitEventTimeout(&e, 250)) session.handle(e);
            last = WallClock::now();
            first = true;
            continue;
        }
        if (perFrame && !perFrame()) break;
        auto start = WallClock::now();
        double dt = options.fixedFrameDt > 0 ? options.fixedFrameDt
                    : first                  ? (cap > 0 ? cap : 1.0 / 60)
                                             : Seconds(start - last).count();
        if (first) next = start;
        first = false;
        last = start;
        engine.frame(dt);
        SDL_GL_SwapWindow(session.window);
        if (!lateDevices) {
            lateDevices = true;
            session.openLateDevices();
        }
        if (engine.quitRequested()) break;
        if (cap > 0) {
            next += period;
            auto now = WallClock::now();
            if (now - next > period * 4) next = now;  // far behind (a stall): start afresh
            paceUntil(next);
        }
    }

    if (!options.screenshot.empty()) {
        // the back buffer is undefined after a swap: draw the final state once more to read it
        session.renderer->render();
        FrameImage image = session.renderer->readPixels();
        if (!writePng(options.screenshot, image)) {
            Log::info("render: could not write the screenshot " + options.screenshot.string());
            return 2;
        }
    }
    return 0;
}

}  // namespace sky
