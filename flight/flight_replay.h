// The replay of the flight just flown: every physics step of the live flight is recorded (the
// pilot's stick, throttle and brake, the gear, whether the body was held, and the pose as a
// check), and the end panels' Replay button flies it again from that record, step for step, with
// the HUD hidden, at 1x, 2x or 4x, from the chase, the tower or the cockpit. Skip or the back key
// leaves it. It ends where it began, on the same panel: the scene it borrowed is put back as it
// was, and while it plays no ring counts, no landing completes, no crash fails, no fuel drains,
// no advert shows and no saved key is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flight/aeroplane_controller.h"
#include "flight/flight_view.h"
#include "flight/landing_report.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"
#include "platform/core/registry.h"
#include "platform/audio/audio.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/ui.h"

namespace sky {

class Engine;

// The pilot's raw controls for one step, before they are turned into attitude errors.
struct PilotCommand {
    float roll = 0, pitch = 0, yaw = 0, throttle = 0;
    bool airBrakes = false;
};

class FlightReplay : public Component {
public:
    std::vector<Ref<GameObject>> panels;   // the end panels: one on show ends the record
    std::vector<Ref<GameObject>> buttons;  // their Replay buttons, hidden while there is nothing to replay
    std::vector<Ref<GameObject>> hide;     // in the world but for the pilot (the arrow): hidden while it plays
    Ref<GameObject> overlay;               // the replay's own strip: shown alone while it plays
    Ref<Text> speedLabel;                  // "1x", "2x", "4x"
    Ref<Text> viewLabel;                   // "CHASE", "TOWER", "COCKPIT"
    float tailSeconds = 2.5f;              // kept after the plane was frozen by a crash or the sea
    float longestMinutes = 30;             // a longer flight is not kept

    void awake() override;
    void start() override;
    // Before the plane's own components, which come later in the scene.
    void fixedUpdate() override;
    void update() override;
    void onDestroy() override;

    // The buttons.
    void Play();
    void Skip();
    void Faster();    // 1x, 2x, 4x and round
    void NextView();  // chase, tower, cockpit and round

    bool playing() const { return playing_; }
    bool available() const { return !tooLong_ && !steps_.empty() && !recording_; }
    size_t recordedSteps() const { return steps_.size(); }
    size_t stepsPlayed() const { return cursor_; }
    int speed() const { return speed_; }
    FlightView::View view() const { return kViews[viewIndex_]; }
    // Steps where the flight flown again had left its record and was set back on it (a
    // teleport, or anything the record does not hold); 0 for a replay that is exact.
    int corrections() const { return corrections_; }
    // The touchdown the last replay measured, as the landing report reads it.
    std::optional<float> replaySink() const { return replaySink_; }
    std::optional<float> replayOffset() const { return replayOffset_; }

    // The pilot, every step: `fly` is the record's command while a replay plays; otherwise it
    // is `live`, which is recorded.
    void command(const PilotCommand& live, PilotCommand& fly);
    // A ring was taken in the step running now: the replay shows it until then.
    void ringTaken(const GameObject& ring);

    // The scene's replay, if any.
    static FlightReplay* of(Engine& engine);

private:
    // What a step starts from: where the body is, how it moves, whether it is held.
    struct BodyState {
        Vec3 position{0};
        Quat rotation{1, 0, 0, 0};
        Vec3 velocity{0}, angularVelocity{0};
        bool kinematic = true;
        static BodyState of(const Rigidbody& body);
        void applyTo(Rigidbody& body) const;  // held first: holding stops the body
        bool driftedFrom(const Rigidbody& body) const;
    };
    struct Step {
        BodyState body;
        PilotCommand command;
        bool gearDown = true;
        bool rigOn = true;     // the chase camera still follows (a fall into the sea stops it)
        uint32_t effects = 0;  // the plane's effects on show, one bit each
    };
    // The wheels where the gear's animation had them, kept only when they moved: the frames
    // animate them, and a replay's frames are not the flight's.
    struct WheelsAt {
        size_t step = 0;
        std::vector<std::pair<Vec3, Quat>> poses;
    };
    struct Ring {
        Vec3 position{0};
        Quat rotation{1, 0, 0, 0};
        Vec3 scale{1};
        std::string mesh;
        Color color{1, 1, 1, 1};
        size_t shownUntil = 0;  // the first step it is gone in
        Ref<GameObject> standIn;
    };
    struct Shown {
        Ref<GameObject> object;
        bool active = false;
    };
    // The scene as the replay found it, to put back.
    struct Borrowed {
        BodyState body;
        AeroplaneController::Memory model;
        LandingReport::Memory report;
        std::vector<std::pair<Vec3, Quat>> wheels;
        std::vector<Shown> shown;
        std::vector<std::pair<Ref<Text>, std::string>> texts;
        std::vector<std::pair<Ref<AudioSource>, float>> volumes;
        Vec3 cameraPosition{0};
        Quat cameraRotation{1, 0, 0, 0};
        bool rigEnabled = true;
        bool droneOn = false;
        double timeScale = 1;
    };
    static constexpr FlightView::View kViews[] = {FlightView::Chase, FlightView::Tower, FlightView::Cockpit};

    void record();
    void playStep();
    void finish(const char* how);
    void borrow();
    void giveBack();
    void windWheels(const std::vector<std::pair<Vec3, Quat>>& poses);
    std::vector<std::pair<Vec3, Quat>> wheelPoses() const;
    uint32_t effectsShown() const;
    void showEffects(uint32_t mask);
    void showViewAndSpeed();
    int level() const;

    Ref<GameObject> plane_;
    Ref<Rigidbody> body_;
    Ref<AeroplaneController> model_;
    Ref<LandingReport> report_;
    Ref<FlightView> camera_;
    Ref<FollowCamera> rig_;  // the camera's chase rig
    std::vector<Ref<GameObject>> effects_;  // the plane's effects, in order
    std::vector<Ref<GameObject>> wheels_;   // its wheel objects, which the gear animation moves

    std::vector<Step> steps_;
    std::vector<Ring> rings_;
    std::vector<WheelsAt> wheelsAt_;  // the first at step 0
    size_t nextWheels_ = 0;
    AeroplaneController::Memory startModel_;
    bool recording_ = true;
    bool tooLong_ = false;
    bool released_ = false;       // the body has been left to physics once
    size_t frozenAt_ = 0;         // the step the body was held again after it was released
    bool stepOpen_ = false;       // a step was recorded this physics step and waits for its command

    bool playing_ = false;
    bool ended_ = false;          // the record ran out; finished in the frame's update
    size_t cursor_ = 0;
    PilotCommand flying_;
    int speed_ = 1;
    int viewIndex_ = 0;
    int corrections_ = 0;
    std::optional<float> replaySink_, replayOffset_;
    Borrowed borrowed_;
};

// True while a replay flies the plane: the flight's rules stand aside.
bool replaying(Engine& engine);

void registerFlightReplay(Registry& registry);

}  // namespace sky
