#ifdef __EMSCRIPTEN__

#include "platform/host/web_host.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <GLES3/gl3.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/clips.h"
#include "platform/audio/mixer.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/device/device.h"
#include "platform/host/motion.h"
#include "platform/host/presentation.h"
#include "platform/host/window.h"
#include "platform/input/devices.h"
#include "platform/input/input.h"
#include "platform/render/renderer.h"
#include "platform/storage/files.h"
#include "platform/storage/prefs.h"
#include "platform/ui/layout.h"
#include "platform/ui/pointer.h"

EM_JS(void, skylane_sync_data, (), {
    if (Module.skylaneSyncData) Module.skylaneSyncData();
});

EM_JS(int, skylane_take_back_presses, (), {
    var n = Module.skylaneBackPresses | 0;
    Module.skylaneBackPresses = 0;
    return n;
});

EM_JS(double, skylane_device_pixel_ratio, (), { return window.devicePixelRatio || 1; });

// CSS pixels are about 1/96 inch on desktops and about 1/160 on phones (coarse pointers).
EM_JS(int, skylane_coarse_pointer, (), {
    return (window.matchMedia && window.matchMedia('(pointer: coarse)').matches) ? 1 : 0;
});

EM_JS(void, skylane_resume_audio, (), {
    if (typeof AL != 'undefined' && AL.currentCtx && AL.currentCtx.audioCtx &&
        AL.currentCtx.audioCtx.state != 'running')
        AL.currentCtx.audioCtx.resume();
});

// Browsers let sound start only once the page has had a tap, a click or a key.
EM_JS(int, skylane_user_has_acted, (), {
    return (navigator.userActivation && navigator.userActivation.hasBeenActive) ? 1 : 0;
});

EM_JS(void, skylane_publish_audio, (), {
    // the page's tests and its first-tap handler reach the sound's context here
    Module.skylaneAudioContext = function() {
        return (typeof AL != 'undefined' && AL.currentCtx) ? AL.currentCtx.audioCtx : null;
    };
});

// The page keeps the latest reading of the device's orientation that had numbers in it
// (web/skylane-page.js): none on a desktop, whose browser has the event but no sensor. 1 and
// beta, gamma and the picture's turn (degrees) in `out` when there is one.
EM_JS(int, skylane_orientation, (double* out), {
    var r = Module.skylaneOrientation;
    if (!r) return 0;
    var angle = (screen.orientation && typeof screen.orientation.angle == 'number') ? screen.orientation.angle
                                                                                    : (Number(window.orientation) || 0);
    HEAPF64[out >> 3] = r.beta;
    HEAPF64[(out >> 3) + 1] = r.gamma;
    HEAPF64[(out >> 3) + 2] = angle;
    return 1;
});

namespace sky {

// The page is the display; there is no software rasteriser to tune.
bool displayAvailable() { return true; }
int softwareRasterThreads(long, const char*) { return 0; }
void chooseSoftwareRasterThreads() {}

// What the game has asked of its data folder so far: the host mirrors the folder into the
// browser's storage when this moves.
unsigned long long dataWrites(const Engine& engine) {
    const Prefs* prefs = engine.findService<Prefs>();
    const Files* files = engine.findService<Files>();
    return (prefs ? prefs->store().writes() : 0) + (files ? files->changes() : 0);
}


namespace {

const char* kCanvas = "#canvas";

// DOM key values and codes to the lower-case names the desktop build gives (SDL's, blanks out).
std::string keyName(const EmscriptenKeyboardEvent& e) {
    static const std::map<std::string, std::string> named = {
        {"ArrowLeft", "left"},     {"ArrowRight", "right"},   {"ArrowUp", "up"},        {"ArrowDown", "down"},
        {" ", "space"},            {"Escape", "escape"},      {"Enter", "return"},      {"PageUp", "pageup"},
        {"PageDown", "pagedown"},  {"Backspace", "backspace"}, {"Tab", "tab"},          {"Delete", "delete"},
        {"Home", "home"},          {"End", "end"},            {"Insert", "insert"},     {"Pause", "pause"},
    };
    static const std::map<std::string, std::string> codes = {
        {"ShiftLeft", "leftshift"}, {"ShiftRight", "rightshift"}, {"ControlLeft", "leftctrl"},
        {"ControlRight", "rightctrl"}, {"AltLeft", "leftalt"},    {"AltRight", "rightalt"},
    };
    if (auto it = codes.find(e.code); it != codes.end()) return it->second;
    std::string key = e.key;
    if (auto it = named.find(key); it != named.end()) return it->second;
    if (key.size() > 1 && key[0] == 'F' && std::isdigit((unsigned char)key[1])) {
        std::string out = "f" + key.substr(1);
        return out;
    }
    // letters by their key, not the layout's shifted character
    std::string code = e.code;
    if (code.size() == 4 && code.rfind("Key", 0) == 0) return std::string(1, char(std::tolower((unsigned char)code[3])));
    if (code.size() == 6 && code.rfind("Digit", 0) == 0) return std::string(1, code[5]);
    std::string out;
    for (char c : key)
        if (c != ' ') out += char(std::tolower((unsigned char)c));
    return out;
}

// Sound: the mixer's stereo floats queued to one OpenAL source in short buffers, topped up
// every frame. Browsers keep the audio context suspended until the first tap or key.
class WebSound {
public:
    explicit WebSound(AudioMixer& mixer) : mixer_(mixer) {}
    ~WebSound() {
        if (source_) {
            alSourceStop(source_);
            alDeleteSources(1, &source_);
            alDeleteBuffers(kBuffers, buffers_);
        }
        if (context_) {
            alcMakeContextCurrent(nullptr);
            alcDestroyContext(context_);
        }
        if (device_) alcCloseDevice(device_);
    }
    bool open() {
        device_ = alcOpenDevice(nullptr);
        if (!device_) {
            Log::info("audio: no audio device (Web Audio unavailable)");
            return false;
        }
        context_ = alcCreateContext(device_, nullptr);
        if (!context_ || !alcMakeContextCurrent(context_)) {
            Log::info("audio: no audio context");
            return false;
        }
        alGenSources(1, &source_);
        alGenBuffers(kBuffers, buffers_);
        for (ALuint b : buffers_) free_.push_back(b);
        skylane_publish_audio();
        return true;
    }
    void pump() {
        if (paused_ || !source_) return;
        ALint processed = 0;
        alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b = 0;
            alSourceUnqueueBuffers(source_, 1, &b);
            free_.push_back(b);
        }
        while (!free_.empty()) {
            ALuint b = free_.back();
            free_.pop_back();
            mixer_.mix(floats_.data(), kFrames);
            for (size_t i = 0; i < floats_.size(); ++i)
                pcm_[i] = int16_t(std::lround(std::clamp(floats_[i], -1.0f, 1.0f) * 32767.0f));
            alBufferData(b, AL_FORMAT_STEREO16, pcm_.data(), ALsizei(pcm_.size() * sizeof(int16_t)), kAudioRate);
            alSourceQueueBuffers(source_, 1, &b);
        }
        ALint state = 0;
        alGetSourcei(source_, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING) alSourcePlay(source_);
    }
    void setPaused(bool paused) {
        paused_ = paused;
        if (!source_) return;
        if (paused) alSourcePause(source_);
        else alSourcePlay(source_);
    }

private:
    static constexpr int kBuffers = 4;
    static constexpr int kFrames = 1024;  // 23 ms a buffer: 93 ms queued at most
    AudioMixer& mixer_;
    ALCdevice* device_ = nullptr;
    ALCcontext* context_ = nullptr;
    ALuint source_ = 0;
    ALuint buffers_[kBuffers] = {};
    std::vector<ALuint> free_;
    std::vector<float> floats_ = std::vector<float>(size_t(kFrames) * 2);
    std::vector<int16_t> pcm_ = std::vector<int16_t>(size_t(kFrames) * 2);
    bool paused_ = false;
};

struct WebSession {
    Engine& engine;
    const WindowOptions& options;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
    Renderer* renderer = nullptr;
    std::unique_ptr<WebSound> sound;
    KeyboardMapper& keyboard;
    GamepadMapper& gamepad;
    int width = 0, height = 0;  // drawing buffer, device pixels
    double cssWidth = 1, cssHeight = 1;
    bool background = false, pointerHeld = false;
    long finger = -1;  // the touch that is the pointer
    // A press let go before any frame saw it (a quick tap) is let go after the next frame
    // instead, so the game sees the press at all.
    bool pressUnseen = false;
    bool releaseDeferred = false;
    Vec2 releaseAt{0, 0};
    std::map<int, EmscriptenGamepadEvent> pads;
    int backPending = 0;  // back presses waiting: each is a press on one frame, a release on the next
    bool backHeld = false;
    unsigned long long dataStamp = 0;

    WebSession(Engine& e, const WindowOptions& o)
        : engine(e),
          options(o),
          keyboard(e.service<InputDevices>().keyboard()),
          gamepad(e.service<InputDevices>().gamepad()) {}

    ~WebSession() {
        stopListening();
        sound.reset();
        if (renderer) renderer->releaseGl();
        if (context) emscripten_webgl_destroy_context(context);
    }

    void stopListening() {
        listen(false);
        if (sound) sound->setPaused(true);
    }

    bool open() {
        EmscriptenWebGLContextAttributes attrs;
        emscripten_webgl_init_context_attributes(&attrs);
        attrs.majorVersion = 2;
        attrs.minorVersion = 0;
        attrs.alpha = false;
        attrs.depth = true;
        attrs.stencil = false;
        attrs.antialias = false;
        attrs.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
        context = emscripten_webgl_create_context(kCanvas, &attrs);
        if (context <= 0) {
            Log::info("render: no WebGL2 context");
            return false;
        }
        emscripten_webgl_make_context_current(context);
        const char* glRenderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        Log::info(std::string("render: WebGL2 in the browser (") + (glRenderer ? glRenderer : "unknown renderer") + ")");
        attachPresentation(engine);
        renderer = &engine.service<Renderer>();
        if (!renderer->ready()) return false;
        resizeIfNeeded();
        listen();
        background = emscripten_get_visibility_status(nullptr) == EMSCRIPTEN_RESULT_SUCCESS && isHidden();
        return true;
    }

    static bool isHidden() {
        EmscriptenVisibilityChangeEvent v{};
        return emscripten_get_visibility_status(&v) == EMSCRIPTEN_RESULT_SUCCESS && v.hidden;
    }

    bool soundTried = false;
    void openSound() {
        soundTried = true;
        if (!options.audio) return;
        sound = std::make_unique<WebSound>(engine.service<AudioMixer>());
        if (!sound->open()) sound.reset();
    }

    // The canvas fills the page in CSS pixels; it draws in device pixels.
    void resizeIfNeeded() {
        double cw = 0, ch = 0;
        emscripten_get_element_css_size(kCanvas, &cw, &ch);
        double ratio = skylane_device_pixel_ratio();
        int w = std::max(1, int(std::lround(cw * ratio))), h = std::max(1, int(std::lround(ch * ratio)));
        cssWidth = std::max(cw, 1.0);
        cssHeight = std::max(ch, 1.0);
        if (w == width && h == height) return;
        width = w;
        height = h;
        emscripten_set_canvas_element_size(kCanvas, w, h);
        renderer->setViewport(w, h);
        Device& device = engine.service<Device>();
        device.setScreenSize(w, h);
        device.setDpi(float((skylane_coarse_pointer() ? 160.0 : 96.0) * ratio));
    }

    // canvas CSS coordinates (y down) to drawing-buffer pixels with the origin bottom left
    Vec2 toScreen(double x, double y) const {
        return Vec2(float(x * width / cssWidth), float(height - y * height / cssHeight));
    }

    void setBackground(bool value) {
        if (value == background) return;
        background = value;
        engine.service<AudioMixer>().setSuspended(value);
        if (sound) sound->setPaused(value);
        engine.service<InputDevices>().setBackground(value);
        if (value) {
            pointerHeld = false;
            finger = -1;
            pressUnseen = releaseDeferred = false;
        }
    }

    void firstGesture() { skylane_resume_audio(); }

    void pointer(Vec2 at, bool held) {
        Input& input = engine.service<Input>();
        if (held) {
            if (!input.pointerHeld() || releaseDeferred) pressUnseen = true;
            releaseDeferred = false;
            input.setPointer(at, true);
        } else if (pressUnseen) {
            releaseDeferred = true;
            releaseAt = at;
        } else {
            input.setPointer(at, false);
        }
    }

    // After each frame: the press has been seen; a release held back goes now.
    void afterFrame() {
        pressUnseen = false;
        if (releaseDeferred) {
            releaseDeferred = false;
            engine.service<Input>().setPointer(releaseAt, false);
        }
    }

    static EM_BOOL onKey(int type, const EmscriptenKeyboardEvent* e, void* user) {
        auto* s = static_cast<WebSession*>(user);
        s->firstGesture();
        std::string name = keyName(*e);
        bool down = type == EMSCRIPTEN_EVENT_KEYDOWN;
        if (name == "f11") {
            if (down && !e->repeat) {
                EmscriptenFullscreenChangeEvent f{};
                if (emscripten_get_fullscreen_status(&f) == EMSCRIPTEN_RESULT_SUCCESS && f.isFullscreen)
                    emscripten_exit_fullscreen();
                else
                    emscripten_request_fullscreen(kCanvas, false);
            }
            return true;
        }
        s->keyboard.key(name, down);
        // the page must not scroll or leave under the game's own keys
        static const char* own[] = {"left", "right", "up", "down", "space", "pageup", "pagedown", "backspace", "tab"};
        for (const char* k : own)
            if (name == k) return true;
        return false;
    }

    static EM_BOOL onMouse(int type, const EmscriptenMouseEvent* e, void* user) {
        auto* s = static_cast<WebSession*>(user);
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) s->firstGesture();
        if (type != EMSCRIPTEN_EVENT_MOUSEMOVE && e->button != 0) return false;
        if (type == EMSCRIPTEN_EVENT_MOUSEDOWN) s->pointerHeld = true;
        if (type == EMSCRIPTEN_EVENT_MOUSEUP) {
            if (!s->pointerHeld) return false;  // a release of a press outside the canvas
            s->pointerHeld = false;
        }
        // the release may come from outside the canvas: positions are taken from the page's
        if (type == EMSCRIPTEN_EVENT_MOUSEMOVE && s->releaseDeferred) return false;
        double left = 0, top = 0;
        s->canvasOffset(left, top);
        double x = e->clientX - left, y = e->clientY - top;
        s->pointer(s->toScreen(x, y), s->pointerHeld);
        return type != EMSCRIPTEN_EVENT_MOUSEMOVE;
    }

    void canvasOffset(double& left, double& top) const {
        left = EM_ASM_DOUBLE({ var c = document.querySelector(UTF8ToString($0)); return c ? c.getBoundingClientRect().left : 0; }, kCanvas);
        top = EM_ASM_DOUBLE({ var c = document.querySelector(UTF8ToString($0)); return c ? c.getBoundingClientRect().top : 0; }, kCanvas);
    }

    static EM_BOOL onWheel(int, const EmscriptenWheelEvent* e, void* user) {
        auto* s = static_cast<WebSession*>(user);
        double perNotch = e->deltaMode == DOM_DELTA_PIXEL ? 100.0 : e->deltaMode == DOM_DELTA_LINE ? 3.0 : 1.0;
        s->engine.service<Input>().scrollWheel(float(-e->deltaY / perNotch));
        return true;
    }

    static EM_BOOL onTouch(int type, const EmscriptenTouchEvent* e, void* user) {
        auto* s = static_cast<WebSession*>(user);
        Input& input = s->engine.service<Input>();
        if (type == EMSCRIPTEN_EVENT_TOUCHSTART) s->firstGesture();
        for (int i = 0; i < e->numTouches; ++i) {
            const EmscriptenTouchPoint& t = e->touches[i];
            if (!t.isChanged) continue;
            long id = t.identifier;
            if (type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
                if (id == s->finger) {
                    input.cancelPointer();
                    s->pointerHeld = false;
                    s->finger = -1;
                } else {
                    input.setTouch(id, s->toScreen(double(t.targetX), double(t.targetY)), false);
                }
                continue;
            }
            if (type == EMSCRIPTEN_EVENT_TOUCHSTART && s->finger < 0) s->finger = id;
            Vec2 at = s->toScreen(double(t.targetX), double(t.targetY));
            bool down = type != EMSCRIPTEN_EVENT_TOUCHEND;
            if (id != s->finger) {
                // every other finger on its own, so the stick and the lever can be held together
                input.setTouch(id, at, down);
                continue;
            }
            s->pointerHeld = down;  // the first finger is the pointer
            s->pointer(at, down);
            if (!down) s->finger = -1;
        }
        return true;  // no mouse events made up from touches, no scrolling or zooming
    }

    static EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* e, void* user) {
        static_cast<WebSession*>(user)->setBackground(e->hidden);
        return false;
    }

    // The page's events to this session, or (false) to nobody.
    void listen(bool on = true) {
        void* user = on ? this : nullptr;
        auto key = on ? onKey : nullptr;
        auto mouse = on ? onMouse : nullptr;
        auto touch = on ? onTouch : nullptr;
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, user, true, key);
        emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, user, true, key);
        emscripten_set_mousedown_callback(kCanvas, user, true, mouse);
        emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, user, true, mouse);
        emscripten_set_mousemove_callback(kCanvas, user, true, mouse);
        emscripten_set_wheel_callback(kCanvas, user, true, on ? onWheel : nullptr);
        emscripten_set_touchstart_callback(kCanvas, user, true, touch);
        emscripten_set_touchmove_callback(kCanvas, user, true, touch);
        emscripten_set_touchend_callback(kCanvas, user, true, touch);
        emscripten_set_touchcancel_callback(kCanvas, user, true, touch);
        emscripten_set_visibilitychange_callback(user, true, on ? onVisibility : nullptr);
    }

    // Pads are read, not told: the state is sampled once a frame and changes are passed on.
    void pollGamepads() {
        if (emscripten_sample_gamepad_data() != EMSCRIPTEN_RESULT_SUCCESS) return;
        int count = emscripten_get_num_gamepads();
        for (int i = 0; i < count; ++i) {
            EmscriptenGamepadEvent now{};
            bool connected = emscripten_get_gamepad_status(i, &now) == EMSCRIPTEN_RESULT_SUCCESS && now.connected;
            auto known = pads.find(i);
            if (!connected) {
                if (known != pads.end()) {
                    pads.erase(known);
                    gamepad.disconnected(i);
                }
                continue;
            }
            if (std::string(now.mapping) != "standard") continue;  // button numbers mean nothing else
            EmscriptenGamepadEvent before{};
            if (known != pads.end()) before = known->second;
            auto axis = [&](PadAxis a, double value, double was) {
                if (known == pads.end() || value != was) gamepad.axis(i, a, float(value));
            };
            axis(PadAxis::LeftX, now.numAxes > 0 ? now.axis[0] : 0, before.numAxes > 0 ? before.axis[0] : 0);
            axis(PadAxis::LeftY, now.numAxes > 1 ? now.axis[1] : 0, before.numAxes > 1 ? before.axis[1] : 0);
            axis(PadAxis::LeftTrigger, now.numButtons > 6 ? now.analogButton[6] : 0,
                 before.numButtons > 6 ? before.analogButton[6] : 0);
            axis(PadAxis::RightTrigger, now.numButtons > 7 ? now.analogButton[7] : 0,
                 before.numButtons > 7 ? before.analogButton[7] : 0);
            auto button = [&](int index, PadButton b) {
                bool down = now.numButtons > index && now.digitalButton[index];
                bool was = before.numButtons > index && before.digitalButton[index];
                if (down != was) gamepad.button(i, b, down);
                if (down && !was) firstGesture();
            };
            // the standard mapping's face buttons: 0 A, 1 B, 2 X, 3 Y
            button(0, PadButton::A);
            button(1, PadButton::B);
            button(2, PadButton::X);
            button(3, PadButton::Y);
            button(9, PadButton::Start);
            pads[i] = now;
        }
    }

    // The motion sensor, read once a frame: the picture may have turned since the last reading.
    void feedMotion() {
        double reading[3] = {0, 0, 0};
        if (!skylane_orientation(reading)) return;
        int angle = std::isfinite(reading[2]) ? int(std::lround(reading[2])) : 0;
        if (auto attitude = attitudeFromOrientation(reading[0], reading[1], angle))
            engine.service<Device>().setAttitude(*attitude);
    }

    // The browser's back gesture reaches the game as the back key (escape): pressed on one frame,
    // let go on the next.
    void feedBackGesture() {
        Input& input = engine.service<Input>();
        if (backHeld) {
            input.releaseKey("escape");
            backHeld = false;
            return;
        }
        backPending += skylane_take_back_presses();
        if (backPending > 0) {
            --backPending;
            input.pressKey("escape");
            backHeld = true;
        }
    }

    // Saved progress reaches the browser's storage on the frame after the write.
    void syncDataIfChanged() {
        unsigned long long stamp = dataWrites(engine);
        if (stamp == dataStamp) return;
        dataStamp = stamp;
        skylane_sync_data();
    }
};

}  // namespace

namespace {

// The run between two animation frames: what runInPage was given, and the session it opened.
struct PageRun {
    std::unique_ptr<WebSession> session;
    WindowOptions options;
    std::function<bool()> perFrame;
    std::function<int(int)> finished;
    double last = 0;
    bool first = true;
    // the game's own work per frame (engine.frame: update and draw calls), in ms, and the
    // intervals between frames, for the page's measurements
    std::vector<float> work, intervals;
    // the latest ones: a long session must not grow them for ever
    static void keep(std::vector<float>& samples, float value) {
        constexpr size_t kMost = size_t(1) << 14;
        if (samples.size() >= kMost) samples.erase(samples.begin(), samples.begin() + kMost / 2);
        samples.push_back(value);
    }
};
PageRun* pageRun = nullptr;

// Animation frames come on the display's beat, their time stamps jittering around it: a step
// within a tenth of a common refresh period is taken as exactly that period, so a steady 60 Hz
// run steps the game as a headless one does.
double snapToRefresh(double dt) {
    for (double hz : {60.0, 120.0, 90.0, 144.0, 30.0})
        if (std::abs(dt * hz - 1) < 0.1) return 1 / hz;
    return dt;
}

void endRun(int rc) {
    emscripten_cancel_main_loop();
    PageRun* run = pageRun;
    run->session->syncDataIfChanged();
    int code = run->finished ? run->finished(rc) : rc;
    std::cout.flush();
    std::cerr.flush();
    EM_ASM({ if (Module.skylaneEnded) Module.skylaneEnded($0); }, code);
    // The engine stays as it is (the tab shows the last frame); only the listeners go.
    run->session->stopListening();
}

void pageFrame() {
    PageRun& run = *pageRun;
    WebSession& session = *run.session;
    double stamp = emscripten_get_now() / 1000.0;
    if (session.background) {
        run.first = true;
        return;
    }
    const double cap = run.options.frameCap > 0 ? 1.0 / run.options.frameCap : 0.0;
    // the animation frames come at the display's rate: a lower cap skips some
    if (!run.first && cap > 0 && stamp - run.last < cap * 0.9) return;
    if (run.perFrame && !run.perFrame()) return endRun(0);
    session.resizeIfNeeded();
    session.pollGamepads();
    session.feedBackGesture();
    session.feedMotion();
    double dt = run.options.fixedFrameDt > 0 ? run.options.fixedFrameDt
                : run.first                  ? (cap > 0 ? cap : 1.0 / 60)
                                             : snapToRefresh(stamp - run.last);
    if (!run.first) PageRun::keep(run.intervals, float((stamp - run.last) * 1000));
    bool firstFrame = run.work.empty();
    run.first = false;
    run.last = stamp;
    double before = emscripten_get_now();
    session.engine.frame(dt);
    PageRun::keep(run.work, float(emscripten_get_now() - before));
    if (firstFrame) EM_ASM({ Module.skylaneFirstFrameMs = performance.now(); });
    session.afterFrame();
    if (session.sound) session.sound->pump();
    // the sound device after the first frame, once the player has acted (before that the
    // browser would refuse to start it)
    if (!session.soundTried && skylane_user_has_acted()) session.openSound();
    session.syncDataIfChanged();
    std::cout.flush();  // the log reaches the console as it happens
    if (session.engine.quitRequested()) endRun(0);
}

}  // namespace

// What the page's tests ask the running game, as JSON: "scene" (its name), "rect:/Path" (where
// an object active in the scene lies, in the page's CSS pixels from the top left) and
// "option:N" (where option N of the open dropdown's list lies), "axis:Name" (a virtual axis),
// "pref:Key" (a saved whole number, -1 when unset), "frames" (frame timings);
// null for what is not there.
static std::string probe(const std::string& query) {
    if (!pageRun || !pageRun->session) return "null";
    WebSession& s = *pageRun->session;
    Engine& engine = s.engine;
    auto css = [&](const ScreenRect& r) {
        double kx = s.cssWidth / std::max(s.width, 1), ky = s.cssHeight / std::max(s.height, 1);
        return "{\"x\":" + std::to_string(r.min.x * kx) + ",\"y\":" + std::to_string((s.height - r.max.y) * ky) +
               ",\"w\":" + std::to_string(r.size().x * kx) + ",\"h\":" + std::to_string(r.size().y * ky) + "}";
    };
    Vec2 screen(float(s.width), float(s.height));
    if (query == "scene") return "\"" + engine.sceneName() + "\"";
    if (query == "frames") {
        // work per frame and the intervals between frames, ms: median, 99th percentile, count
        auto stats = [](std::vector<float> v) {
            if (v.empty()) return std::string("null");
            std::sort(v.begin(), v.end());
            return "{\"median\":" + std::to_string(v[v.size() / 2]) + ",\"p99\":" + std::to_string(v[v.size() * 99 / 100]) +
                   ",\"count\":" + std::to_string(v.size()) + "}";
        };
        return "{\"work\":" + stats(pageRun->work) + ",\"interval\":" + stats(pageRun->intervals) + "}";
    }
    if (query.rfind("axis:", 0) == 0) return std::to_string(engine.service<Input>().getAxis(query.substr(5)));
    if (query.rfind("pref:", 0) == 0) return std::to_string(engine.service<Prefs>().getInt(query.substr(5), -1));
    if (query.rfind("rect:", 0) == 0) {
        GameObject* object = engine.findPath(query.substr(5), true);
        if (!object || !object->activeInHierarchy()) return "null";
        auto r = screenRect(*object, screen);
        return r ? css(*r) : "null";
    }
    if (query.rfind("option:", 0) == 0) {
        size_t index = 0;
        auto text = query.substr(7);
        if (std::from_chars(text.data(), text.data() + text.size(), index).ec != std::errc()) return "null";
        auto r = engine.service<UiPointer>().optionRect(index);
        return r ? css(*r) : "null";
    }
    return "null";
}

}  // namespace sky

extern "C" EMSCRIPTEN_KEEPALIVE const char* skylane_probe(const char* query) {
    static std::string answer;
    answer = sky::probe(query ? query : "");
    return answer.c_str();
}

namespace sky {

void runInPage(Engine& engine, const WindowOptions& options, std::function<bool()> perFrame,
               std::function<int(int)> finished) {
    pageRun = new PageRun{nullptr, options, std::move(perFrame), std::move(finished), 0, true, {}, {}};
    pageRun->session = std::make_unique<WebSession>(engine, pageRun->options);
    if (!pageRun->session->open()) {
        int code = pageRun->finished ? pageRun->finished(1) : 1;
        std::cout.flush();
        EM_ASM({ if (Module.skylaneEnded) Module.skylaneEnded($0); }, code);
        emscripten_throw_string("unwind");
        __builtin_unreachable();
    }
    if (!options.screenshot.empty()) Log::info("render: no screenshot file in the browser; the page's canvas shows the frame");
    pageRun->session->dataStamp = dataWrites(engine);
    // fps 0: the browser's animation frames; true: this call never comes back
    emscripten_set_main_loop(pageFrame, 0, true);
    __builtin_unreachable();
}

int runWindowed(Engine& engine, const WindowOptions& options, const std::function<bool()>& perFrame) {
    runInPage(engine, options, perFrame, nullptr);
}

}  // namespace sky

#endif  // __EMSCRIPTEN__
