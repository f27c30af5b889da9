/*
 * Runs one flight from the held plane to the complete panel. The start method finds the scene's
 * parts and makes the body kinematic; update refreshes the altitude, money and speed that the
 * physics callbacks read, and frees the body when the throttle first opens. Staying in the landing
 * zone almost at rest starts Planefunction, which rates the fuel left, waits, starts the advert
 * sequence and shows the panel.
 */
#include "flight/level1_complete.h"

#include <string>

#include "flight/best_landing.h"
#include "flight/collecting_point.h"
#include "flight/flight_replay.h"
#include "flight/level_common.h"
#include "flight/timer_reduce.h"
#include "platform/audio/audio.h"
#include "platform/core/log.h"
#include "platform/core/text_units.h"
#include "platform/physics/collider.h"
#include "platform/audio/engine_sound.h"
#include "platform/render/components.h"
#include "platform/storage/prefs.h"

namespace sky {

using namespace levelplay;

void Level1Complete::awake() {
    // A missing key gives level 0, which still gets the tutorial hints, since those run up to
    // level 4.
    currentLevel = engine().service<Prefs>().getInt("LevelNo", 0);
    requestInterstitial(engine());
    Log::info("Ad Loadddddddddddddddddddddddddddddddddddddd Gamplay");
}

void Level1Complete::start() {
    setShown(LevelCompleted, false);
    rb = Ref<Rigidbody>(gameObject().getComponent<Rigidbody>());
    ThrottleValue = Ref<AeroplaneController>(gameObject().getComponent<AeroplaneController>());
    TimeLeft = Ref<TimerReduce>(componentOnTagged<TimerReduce>(engine(), "Level"));
    throttleupText = childOfTagged(engine(), "pullPnl", 1);
    throttleArrow = childOfTagged(engine(), "ThrottleArrow", 1);
    joypadText = childOfTagged(engine(), "pullPnl", 2);
    joypadArrow = childOfTagged(engine(), "Joystickk", 0);
    if (rb) rb->setKinematic(true);
    LevelNotRepeat = false;
    // The whole that the rating's percentages are taken from, so it has to be read before the
    // flight uses any fuel.
    StartTime = TimeLeft ? TimeLeft->timeLeft : 0.0f;
    setShown(StarAnim, false);
    firstTime = true;
    levelComplete = false;
    setShown(planeTrail1, false);
    setShown(planeTrail2, false);
}

void Level1Complete::update() {
    if (ThrottleValue) alt = ThrottleValue->Altitude();
    if (CollectingPoint* scorer = gameObject().getComponent<CollectingPoint>()) moneyAdd = scorer->Money;
    // The factor 3.6 turns m/s into km/h: 20 m/s reads as 72. The hint and landing thresholds
    // below are in km/h too.
    ForwardSpeed = rb ? double(glm::length(rb->velocity())) * 3.6 : 0.0;
    if (SpeedText) SpeedText->text = "RPM:  " + formatRounded(ForwardSpeed) + " KM/H";
    // Released once, the first time the throttle opens: a crash or a fall into water freezes the
    // plane again later, and an open throttle must not thaw it.
    if (!released_ && ThrottleValue && ThrottleValue->Throttle() > 0 && rb) {
        rb->setKinematic(false);
        released_ = true;
    }
    bool moving = ForwardSpeed > 3;
    setShown(planeTrail1, moving);
    setShown(planeTrail2, moving);
}

void Level1Complete::fixedUpdate() {
    if (Ratingint == 1 && RatingStar) RatingStar->setFillAmount(0.35f);
    if (Ratingint == 2 && RatingStar) RatingStar->setFillAmount(0.7f);
    if (Ratingint == 3 && RatingStar) RatingStar->setFillAmount(1.0f);

    if (currentLevel <= 4) {
        float throttle = ThrottleValue ? ThrottleValue->Throttle() : 0.0f;
        // The hints come in two stages: standing with the throttle closed shows the throttle pair,
        // and more than 0.8 throttle above 70 km/h swaps it for the joypad pair. In between
        // neither branch runs, and what is on show stays.
        if (throttle == 0 && ForwardSpeed <= 2 && !levelComplete) {
            setShown(throttleupText, true);
            setShown(throttleArrow, true);
        } else if (throttle > 0.8f && ForwardSpeed > 70) {
            setShown(throttleupText, false);
            setShown(throttleArrow, false);
            setShown(joypadText, true);
            setShown(joypadArrow, true);
        }
        // Has to follow the branch above, which may have just shown the joypad pair again: from
        // altitude 4 up, this hides it in the same step.
        if (alt >= 4) {
            setShown(joypadText, false);
            setShown(joypadArrow, false);
        }
    }
}

void Level1Complete::onTriggerStay(Collider& other) {
    // The negated comparison also turns away a speed that is not a number. LevelNotRepeat is set
    // at the top of Planefunction and shuts out later calls while the plane stays in the zone.
    if (!other.gameObject().compareTag("Box1") || !(ForwardSpeed < 4) || LevelNotRepeat || replaying(engine())) return;
    Log::info("Planee Stoppppppppppppppppp");
    startSequence(Planefunction());
    Prefs& prefs = engine().service<Prefs>();
    // Both keys are set here and not after the sequence's wait, so they do not depend on the panel
    // being reached.
    prefs.setInt("SavedLevel" + std::to_string(currentLevel), 1);
    prefs.setInt("MoneyPrize", moneyAdd);
}

void Level1Complete::SoundManager(bool state) {
    if (EngineSound* drone = gameObject().getComponent<EngineSound>()) drone->setEnabled(state);
    // Switching the sound on gives each of these sources volume 1, whatever it had before.
    for (AudioSource* source : engine().findAll<AudioSource>())
        if (source->gameObject().name() != "MainSound") source->volume = state ? 1.0f : 0.0f;
}

Sequence Level1Complete::Planefunction() {
    LevelNotRepeat = true;
    levelComplete = true;
    Log::info("Collided1");

    float fuel = TimeLeft ? TimeLeft->timeLeft : 0.0f;
    // With 200 s at the start the bands meet at 30 and 100: 20 s left gives 1 star, 60 gives 2 and
    // 150 gives 3. A value on a shared edge passes both tests and the later line wins, so exactly
    // 100 gives 3. Without a timer both amounts are 0, every test holds and the result is 3.
    if (Percentage(StartTime, 0) <= fuel && fuel <= Percentage(StartTime, 15)) Ratingint = 1;
    if (Percentage(StartTime, 15) <= fuel && fuel <= Percentage(StartTime, 50)) Ratingint = 2;
    if (Percentage(StartTime, 50) <= fuel && fuel <= Percentage(StartTime, 100)) Ratingint = 3;

    co_await waitSeconds(2);

    // The advert runs as a sequence of its own and is not awaited, so the panel below is shown
    // without waiting for it to end.
    if (firstTime) {
        startSequence(interstitialLoaded(engine()) ? AdLoadingWait() : moPubtimer());
        firstTime = false;
    }
    Log::info("Level Completeeee Panellllllllllll");
    setShown(LevelCompleted, true);
    showBestLanding(engine(), currentLevel);
    SoundManager(false);
    setShown(StarAnim, true);
}

// Real time throughout: the overlay comes and goes even if game time is stopped meanwhile.
Sequence Level1Complete::AdLoadingWait() {
    return overlayAdBreak(engine(), AdLoading, waitRealtime(2), BreakAd::Interstitial,
                          "Ad Showwwwwwwwwwwwwwwww Finishhhhhhhhhhhhhh");
}

// Taken when no interstitial was loaded at the landing: the same overlay and wait, but with a
// video break.
Sequence Level1Complete::moPubtimer() {
    return overlayAdBreak(engine(), AdLoading, waitRealtime(2), BreakAd::Video, "Admob*****************");
}

void registerLevel1Complete(Registry& registry) {
    registry.add<Level1Complete>("Level1Complete")
        .field("LevelCompleted", &Level1Complete::LevelCompleted)
        .field("AdLoading", &Level1Complete::AdLoading)
        .field("StarAnim", &Level1Complete::StarAnim)
        .field("planeTrail1", &Level1Complete::planeTrail1)
        .field("planeTrail2", &Level1Complete::planeTrail2)
        .field("levelComplete", &Level1Complete::levelComplete)
        .field("LevelNotRepeat", &Level1Complete::LevelNotRepeat)
        .field("RatingStar", &Level1Complete::RatingStar)
        .field("SpeedText", &Level1Complete::SpeedText)
        .field("currentLevel", &Level1Complete::currentLevel)
        .field("moneyAdd", &Level1Complete::moneyAdd)
        .method("SoundManager", &Level1Complete::SoundManager);
}

}  // namespace sky
