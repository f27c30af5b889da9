/*
 * Records the flight as one Step per fixed step, then flies it again by feeding the recorded
 * commands to the same aeroplane model. fixedUpdate runs record or playStep, and command must
 * follow it within the step: it files the pilot's command in the step just recorded, or hands out
 * the one playStep has just picked. Play borrows the scene's state and rewinds to the first step;
 * playStep sets the body back on its record when it drifts. The end of the record or Skip leads to
 * finish, which gives the borrowed state back.
 */
#include "flight/flight_replay.h"

#include <cmath>

#include "flight/level1_complete.h"
#include "flight/level_common.h"
#include "platform/audio/engine_sound.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/components.h"

namespace sky {

using namespace levelplay;

namespace {

// Off its record by more than this, the flight flown again is set back on it.
constexpr float kDrift = 1e-3f;

// Written as a negated <= so that a NaN, which fails that comparison, counts as drift.
bool drifted(Vec3 a, Vec3 b) { return !(glm::length(a - b) <= kDrift); }
bool drifted(Quat a, Quat b) { return !(std::fabs(glm::dot(a, b)) >= 1 - 1e-6f); }

void everyBelow(GameObject& object, std::vector<GameObject*>& out) {
    for (const auto& child : object.children()) {
        out.push_back(child.get());
        everyBelow(*child, out);
    }
}

}  // namespace

FlightReplay* FlightReplay::of(Engine& engine) { return engine.singleton<FlightReplay>().get(); }

bool replaying(Engine& engine) {
    FlightReplay* replay = FlightReplay::of(engine);
    return replay && replay->playing();
}

void FlightReplay::awake() { engine().claimSingleton(*this); }

void FlightReplay::start() {
    GameObject* plane = engine().findWithTag("Plane");
    if (plane) {
        plane_ = Ref<GameObject>(plane);
        body_ = Ref<Rigidbody>(plane->getComponent<Rigidbody>());
        model_ = Ref<AeroplaneController>(plane->getComponent<AeroplaneController>());
        // An effect's place in this list is its bit in a step's mask, so the list must keep its
        // order once recording has begun.
        if (const GameObject* effects = plane->findChild("Effects"))
            for (const auto& child : effects->children()) effects_.emplace_back(child.get());
        for (WheelCollider* wheel : plane->getComponentsInChildren<WheelCollider>()) wheels_.emplace_back(&wheel->gameObject());
    }
    report_ = Ref<LandingReport>(engine().findFirst<LandingReport>());
    camera_ = Ref<FlightView>(engine().findFirst<FlightView>());
    if (camera_) rig_ = Ref<FollowCamera>(camera_->gameObject().getComponent<FollowCamera>());
    setShown(overlay, false);
    showViewAndSpeed();
}

void FlightReplay::onDestroy() {
    // a scene left mid-replay: the global clock must not stay at the replay's speed, but what
    // the leaving set it to stands
    if (playing_ && engine().clock().timeScale == double(speed_)) setTimeScale(engine(), borrowed_.timeScale);
}

FlightReplay::BodyState FlightReplay::BodyState::of(const Rigidbody& body) {
    return {body.position(), body.rotation(), body.velocity(), body.angularVelocity(), body.isKinematic()};
}

void FlightReplay::BodyState::applyTo(Rigidbody& body) const {
    if (body.isKinematic() != kinematic) body.setKinematic(kinematic);
    body.setPosition(position);
    body.setRotation(rotation);
    body.setVelocity(velocity);
    body.setAngularVelocity(angularVelocity);
}

bool FlightReplay::BodyState::driftedFrom(const Rigidbody& body) const {
    return drifted(body.position(), position) || drifted(body.rotation(), rotation) ||
           drifted(body.velocity(), velocity) || drifted(body.angularVelocity(), angularVelocity);
}

int FlightReplay::level() const {
    const Level1Complete* controller = plane_ ? plane_->getComponent<Level1Complete>() : nullptr;
    return controller ? controller->currentLevel : 0;
}

// Bit i stands for effects_[i]: with the first and third shown the mask is 1 + 4 = 5. The mask has
// 32 bits, so effects past the 32nd are neither recorded nor switched by showEffects.
uint32_t FlightReplay::effectsShown() const {
    uint32_t mask = 0;
    for (size_t i = 0; i < effects_.size() && i < 32; ++i)
        if (effects_[i] && effects_[i]->activeSelf()) mask |= 1u << i;
    return mask;
}

void FlightReplay::showEffects(uint32_t mask) {
    for (size_t i = 0; i < effects_.size() && i < 32; ++i)
        if (effects_[i] && effects_[i]->activeSelf() != bool(mask & (1u << i))) effects_[i]->setActive(mask & (1u << i));
}

std::vector<std::pair<Vec3, Quat>> FlightReplay::wheelPoses() const {
    std::vector<std::pair<Vec3, Quat>> poses;
    // A wheel that is gone still takes its place with a neutral pose, as windWheels matches poses
    // to wheels by index.
    for (const auto& wheel : wheels_)
        poses.emplace_back(wheel ? wheel->transform().localPosition() : Vec3(0),
                           wheel ? wheel->transform().localRotation() : Quat(1, 0, 0, 0));
    return poses;
}

// The gear as it stood: its animations stopped where the record needs the wheels.
void FlightReplay::windWheels(const std::vector<std::pair<Vec3, Quat>>& poses) {
    for (size_t i = 0; i < wheels_.size() && i < poses.size(); ++i) {
        if (!wheels_[i]) continue;
        if (auto* animation = wheels_[i]->getComponent<Animation>()) animation->stop();
        wheels_[i]->transform().setLocalPosition(poses[i].first);
        wheels_[i]->transform().setLocalRotation(poses[i].second);
    }
}

void FlightReplay::fixedUpdate() {
    if (playing_) return playStep();
    if (recording_) record();
}

void FlightReplay::record() {
    stepOpen_ = false;
    if (!plane_ || !body_ || !model_) return;
    if (anyShown(panels)) {
        recording_ = false;
        return;
    }
    bool held = body_->isKinematic();
    // A body held from the start is not a freeze; it must have flown free once. That free step is
    // already recorded when a freeze comes, so frozenAt_ is at least 1 and 0 can mean not frozen.
    if (!held) released_ = true;
    if (held && released_ && !frozenAt_) frozenAt_ = steps_.size();
    double step = engine().clock().fixedDeltaTime;
    // Keeps tailSeconds of the frozen plane: at 0.02 s a step and a 3 s tail, a freeze at step 500
    // ends the record at about step 650.
    if (frozenAt_ && double(steps_.size() - frozenAt_) * step >= tailSeconds) {
        recording_ = false;
        return;
    }
    // An overlong flight loses its whole record, rings and wheels included. clear alone keeps the
    // memory of steps_, so shrink_to_fit asks for it back.
    if (double(steps_.size()) * step >= longestMinutes * 60.0) {
        Log::info("replay: the flight is longer than " + std::to_string(int(longestMinutes)) +
                  " minutes; it is not kept for a replay");
        recording_ = false;
        tooLong_ = true;
        steps_.clear();
        steps_.shrink_to_fit();
        rings_.clear();
        wheelsAt_.clear();
        return;
    }
    // The model's memory is taken once, ahead of the first step; Play restores it and the commands
    // carry it on from there.
    if (steps_.empty()) startModel_ = model_->memory();
    std::vector<std::pair<Vec3, Quat>> wheels = wheelPoses();
    // Stored on change, tagged with the step about to be added. Gear at rest through steps 0 to
    // 299 is one entry with step 0.
    if (wheelsAt_.empty() || wheelsAt_.back().poses != wheels) wheelsAt_.push_back({steps_.size(), std::move(wheels)});
    Step s;
    s.body = BodyState::of(*body_);
    s.gearDown = model_->CallOnce;
    s.rigOn = !rig_ || rig_->enabled();
    s.effects = effectsShown();
    steps_.push_back(s);
    stepOpen_ = true;
}

void FlightReplay::command(const PilotCommand& live, PilotCommand& fly) {
    if (playing_) {
        fly = flying_;
        return;
    }
    // Closing the step lets in one command per step; a second call still flies live but leaves the
    // record as it is.
    if (stepOpen_ && !steps_.empty()) steps_.back().command = live;
    stepOpen_ = false;
    fly = live;
}

// Copies what is needed to draw the ring, because the scorer destroys it right after this call.
void FlightReplay::ringTaken(const GameObject& ring) {
    if (playing_ || !recording_ || steps_.empty()) return;
    Ring r;
    r.position = ring.transform().position();
    r.rotation = ring.transform().rotation();
    r.scale = ring.transform().lossyScale();
    if (const auto* renderer = ring.getComponent<MeshRenderer>()) {
        r.mesh = renderer->mesh;
        r.color = renderer->color;
    }
    r.shownUntil = steps_.size();  // taken in the step recorded last; gone from the next
    rings_.push_back(std::move(r));
}

// Must run before Play changes anything, since what is read here is what giveBack restores. An
// object found both under the canvas and in hide is listed twice with the same state, and its
// second restore finds nothing to do.
void FlightReplay::borrow() {
    Borrowed& b = borrowed_;
    b = Borrowed{};
    b.body = BodyState::of(*body_);
    b.model = model_->memory();
    if (report_) b.report = report_->memory();
    b.wheels = wheelPoses();
    // every switch the replay may flip: the canvas (HUD, hints, panels) and the plane's effects
    std::vector<GameObject*> borrowedObjects;
    if (GameObject* canvas = engine().find("/Canvas")) everyBelow(*canvas, borrowedObjects);
    for (const auto& effect : effects_)
        if (effect) borrowedObjects.push_back(effect.get());
    for (const auto& object : hide)
        if (object) borrowedObjects.push_back(object.get());
    for (GameObject* o : borrowedObjects) {
        // activeSelf is the object's own switch, so a child under a hidden parent keeps its own
        // setting.
        b.shown.push_back({Ref<GameObject>(o), o->activeSelf()});
        if (auto* text = o->getComponent<Text>()) b.texts.push_back({Ref<Text>(text), text->text});
    }
    if (camera_) {
        b.cameraPosition = camera_->transform().position();
        b.cameraRotation = camera_->transform().rotation();
        if (rig_) b.rigEnabled = rig_->enabled();
    }
    if (auto* drone = plane_->getComponent<EngineSound>()) b.droneOn = drone->enabled();
    for (AudioSource* source : engine().findAll<AudioSource>(true)) b.volumes.push_back({Ref<AudioSource>(source), source->volume});
    b.timeScale = engine().clock().timeScale;
}

void FlightReplay::giveBack() {
    const Borrowed& b = borrowed_;
    if (body_) b.body.applyTo(*body_);
    if (model_) model_->restore(b.model);
    if (report_) report_->restore(b.report);
    windWheels(b.wheels);
    for (const Shown& s : b.shown)
        if (s.object && s.object->activeSelf() != s.active) s.object->setActive(s.active);
    // the read-outs the replay flew past, as the flight left them
    for (const auto& [text, was] : b.texts)
        if (text && text->text != was) text->text = was;
    if (camera_) {
        camera_->showReplayView(std::nullopt);
        camera_->transform().setPosition(b.cameraPosition);
        camera_->transform().setRotation(b.cameraRotation);
        if (rig_) rig_->setEnabled(b.rigEnabled);
    }
    if (plane_)
        if (auto* drone = plane_->getComponent<EngineSound>()) drone->setEnabled(b.droneOn);
    for (const auto& [source, volume] : b.volumes)
        if (source) source->volume = volume;
    for (Ring& ring : rings_)
        if (ring.standIn) {
            engine().destroy(*ring.standIn);
            ring.standIn = {};
        }
    setTimeScale(engine(), b.timeScale);
}

void FlightReplay::Play() {
    if (playing_ || !plane_ || !body_ || !model_ || !available()) return;
    borrow();

    if (GameObject* canvas = engine().find("/Canvas"))
        for (const auto& child : canvas->children())
            if (child.get() != overlay.get()) child->setActive(false);
    setShown(overlay, true);
    for (const auto& object : hide) setShown(object, false);
    showEffects(steps_.front().effects);
    for (Ring& ring : rings_) {
        GameObject& stand = engine().createObject("ReplayRing");
        stand.transform().setPosition(ring.position);
        stand.transform().setRotation(ring.rotation);
        stand.transform().setLocalScale(ring.scale);
        auto& renderer = stand.addComponent<MeshRenderer>();
        renderer.mesh = ring.mesh;
        renderer.color = ring.color;
        ring.standIn = Ref<GameObject>(&stand);
    }

    // back to the first step: the body held where it stood, the model and gear as they were
    steps_.front().body.applyTo(*body_);
    nextWheels_ = 0;
    model_->restore(startModel_);
    if (report_) report_->restore({});
    if (Level1Complete* controller = plane_->getComponent<Level1Complete>()) controller->SoundManager(true);
    if (camera_) {
        if (rig_) rig_->setEnabled(true);
        camera_->showReplayView(view());
    }

    cursor_ = 0;
    corrections_ = 0;
    ended_ = false;
    replaySink_.reset();
    replayOffset_.reset();
    // Set once the rewind is complete, since from here on fixedUpdate flies the record and command
    // stops taking the pilot's input.
    playing_ = true;
    // A faster replay changes timeScale alone; the fixed step keeps its length, which the record
    // depends on.
    setTimeScale(engine(), speed_);
    Log::info("replay: level " + std::to_string(level()) + ", " + std::to_string(steps_.size()) + " steps");
}

// Sets the plane to the recorded start of step cursor_, then picks that step's command for the
// model to fly. The end is just flagged here and carried out in update.
void FlightReplay::playStep() {
    if (!body_ || !model_) {
        ended_ = true;  // the plane is gone: nothing left to fly
        return;
    }
    if (cursor_ >= steps_.size()) {
        // out of record: the plane waits, held, for the frame to end the replay
        if (!body_->isKinematic()) body_->setKinematic(true);
        ended_ = true;
        return;
    }
    const Step& s = steps_[cursor_];
    if (body_->isKinematic() != s.body.kinematic) body_->setKinematic(s.body.kinematic);
    // The record holds the body as it stood when the step began, so it is compared before this
    // step's command is flown. Drift over the limit is removed here, before it can grow over the
    // steps that follow.
    if (s.body.driftedFrom(*body_)) {
        if (corrections_ == 0)
            Log::info("replay: step " + std::to_string(cursor_) + " was off its record by " +
                      std::to_string(glm::length(body_->position() - s.body.position)) + " m; set back on it");
        ++corrections_;
        s.body.applyTo(*body_);
    }
    // the gear as the flight had it, wheels where its animation had them at this step
    model_->CallOnce = s.gearDown;
    // Entries are in step order, so looking at the next one is enough. With entries at steps 0 and
    // 300, the second is applied when cursor_ is 300.
    if (nextWheels_ < wheelsAt_.size() && wheelsAt_[nextWheels_].step == cursor_) windWheels(wheelsAt_[nextWheels_++].poses);
    if (rig_ && rig_->enabled() != s.rigOn) rig_->setEnabled(s.rigOn);
    showEffects(s.effects);
    for (Ring& ring : rings_)
        if (ring.standIn && ring.shownUntil == cursor_) ring.standIn->setActive(false);
    flying_ = s.command;
    ++cursor_;
}

void FlightReplay::update() {
    // the game-over panel stops the clock: no step would see it
    if (recording_ && anyShown(panels)) recording_ = false;
    for (const auto& button : buttons) setShown(button, available());
    // Ending waits for the frame, so giveBack runs outside the fixed step that found the end.
    if (playing_ && ended_) finish("ended");
}

void FlightReplay::Skip() {
    if (playing_) finish("skipped");
}

void FlightReplay::finish(const char* how) {
    // Read before giveBack, which puts the report back to the real landing's figures.
    if (report_) {
        replaySink_ = report_->sinkRate();
        replayOffset_ = report_->centreOffset();
    }
    playing_ = false;
    giveBack();
    Log::info(std::string("replay: ") + how + " after " + std::to_string(cursor_) + " of " +
              std::to_string(steps_.size()) + " steps" +
              (corrections_ ? ", " + std::to_string(corrections_) + " set back" : std::string()));
}

void FlightReplay::Faster() {
    // Runs 1, 2, 4 and back to 1.
    speed_ = speed_ >= 4 ? 1 : speed_ * 2;
    if (playing_) setTimeScale(engine(), speed_);
    showViewAndSpeed();
}

void FlightReplay::NextView() {
    // The remainder wraps the last view to the first. Tower is the one view that can be passed
    // over, so a single further step is enough.
    viewIndex_ = (viewIndex_ + 1) % int(std::size(kViews));
    // a level without a landing zone has no tower to stand on
    if (view() == FlightView::Tower && !(camera_ && camera_->towerEye())) viewIndex_ = (viewIndex_ + 1) % int(std::size(kViews));
    if (playing_ && camera_) camera_->showReplayView(view());
    showViewAndSpeed();
}

// Called from start as well, so the labels match the state before a button is pressed.
void FlightReplay::showViewAndSpeed() {
    if (speedLabel) speedLabel->text = std::to_string(speed_) + "x";
    if (viewLabel) viewLabel->text = FlightView::viewName(view());
}

void registerFlightReplay(Registry& registry) {
    registry.add<FlightReplay>("FlightReplay")
        .field("panels", &FlightReplay::panels)
        .field("buttons", &FlightReplay::buttons)
        .field("hide", &FlightReplay::hide)
        .field("overlay", &FlightReplay::overlay)
        .field("speedLabel", &FlightReplay::speedLabel)
        .field("viewLabel", &FlightReplay::viewLabel)
        .field("tailSeconds", &FlightReplay::tailSeconds)
        .field("longestMinutes", &FlightReplay::longestMinutes)
        .method("Play", &FlightReplay::Play)
        .method("Skip", &FlightReplay::Skip)
        .method("Faster", &FlightReplay::Faster)
        .method("NextView", &FlightReplay::NextView);
}

}  // namespace sky
