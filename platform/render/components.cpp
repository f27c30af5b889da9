/*
 * Gives the scene's components their per-frame behaviour and works out where objects are drawn
 * between physics steps. Particle effects burst once on being enabled or spawn steadily in
 * lateUpdate(), which ages, moves and removes the old particles first and then spends the
 * accumulated spawn debt. The follow camera takes its target's pose from drawnPose(), which asks
 * the scene's hooks before it falls back on the transform, and eases its own transform towards a
 * point behind the target.
 */
#include "platform/render/components.h"

#include <algorithm>
#include <cmath>

#include "platform/core/engine.h"
#include "platform/render/scene_source.h"

namespace sky {

float renderAlpha(const Clock& clock) {
    // With a step of 0.02 s, a clock 0.01 s past the last step gives 0.5; the lower bound on the
    // step avoids a division by zero.
    return float(std::clamp((clock.time - clock.fixedTime) / std::max(clock.fixedDeltaTime, 1e-6), 0.0, 1.0));
}

void drawnPose(const GameObject& object, Vec3& position, Quat& rotation) {
    const Transform& t = object.transform();
    auto* feeds = object.engine().findService<SceneFeeds>();
    // When the hook returns true, the pose it gave stands; otherwise both values are written
    // below.
    if (feeds && feeds->hooks && feeds->hooks->drawnPose(object, renderAlpha(object.engine().clock()), position, rotation)) return;
    position = t.position();
    rotation = t.rotation();
}

Camera* Camera::main(const Engine& engine) {
    for (Camera* camera : engine.findAll<Camera>())
        if (camera->isActiveAndEnabled()) return camera;
    return nullptr;
}

void MeshRenderer::setTextureOffset(std::string_view property, Vec2 value) {
    if (property == "_MainTex") offset = value;
}

Vec2 MeshRenderer::textureOffset(std::string_view property) const {
    return property == "_MainTex" ? offset : Vec2(0, 0);
}

// ---- particles

namespace {

// a scene's rate may be anything a number can be
float safeRate(float rate) { return std::isfinite(rate) && rate > 0 ? rate : 0.0f; }

}  // namespace

float ParticleEffect::random01() {
    // xorshift32: cheap, and the same sequence every run so screenshots repeat
    seed_ ^= seed_ << 13;
    seed_ ^= seed_ >> 17;
    seed_ ^= seed_ << 5;
    // Both 0 and 1 can come out, as the low 24 bits are divided by their largest value.
    return float(seed_ & 0xFFFFFF) / float(0xFFFFFF);
}

void ParticleEffect::onEnable() {
    particles_.clear();
    spawnDebt_ = 0;
    // For a burst the rate is the number of particles, held to 1..512, so a rate of 0 or NaN still
    // spawns one.
    if (kind == ParticleKind::Explosion || kind == ParticleKind::Splash)
        spawn(int(std::clamp(safeRate(rate), 1.0f, float(kMaxParticles))));
}

void ParticleEffect::onDisable() { particles_.clear(); }

void ParticleEffect::spawn(int count) {
    Vec3 origin = transform().position();
    Vec3 forward = transform().forward();
    for (int i = 0; i < count && particles_.size() < kMaxParticles; ++i) {
        Particle p;
        p.position = origin;
        Vec3 jitter(random01() - 0.5f, random01() - 0.5f, random01() - 0.5f);
        switch (kind) {
        case ParticleKind::Fire:
            p.position += jitter * size * 0.6f;
            p.velocity = Vec3(jitter.x, 2.5f + random01() * 2, jitter.z) * size;
            p.life = 0.6f + random01() * 0.6f;
            break;
        case ParticleKind::Explosion: {
            // Normalising a near-zero vector would divide by almost nothing, so such a particle
            // flies straight up.
            Vec3 dir = glm::length(jitter) > 1e-4f ? glm::normalize(jitter) : Vec3(0, 1, 0);
            p.velocity = dir * (6 + random01() * 10) * size;
            p.life = 0.8f + random01() * 0.7f;
            break;
        }
        case ParticleKind::Splash:
            p.position += Vec3(jitter.x, 0, jitter.z) * size * 2.0f;
            p.velocity = Vec3(jitter.x * 4, 6 + random01() * 6, jitter.z * 4) * size;
            p.life = 1.0f + random01() * 0.6f;
            break;
        case ParticleKind::Trail:
            p.position += jitter * size * 0.2f;
            p.life = 1.5f;
            break;
        case ParticleKind::Speed:
            p.position += Vec3(jitter.x, jitter.y, 0) * size * 8.0f + forward * (size * 6 * random01());
            p.velocity = -forward * 60.0f * size;
            p.life = 0.3f;
            break;
        }
        p.size = size * (0.6f + random01() * 0.6f);
        particles_.push_back(p);
    }
}

void ParticleEffect::lateUpdate() {
    float dt = float(engine().clock().deltaTime);
    if (dt <= 0) return;
    for (Particle& p : particles_) {
        p.age += dt;
        p.position += p.velocity * dt;
        if (kind == ParticleKind::Splash || kind == ParticleKind::Explosion) p.velocity.y -= 9.81f * dt * 0.6f;
        if (kind == ParticleKind::Fire) p.size += dt * size * 0.8f;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
    bool continuous = kind == ParticleKind::Fire || kind == ParticleKind::Trail || kind == ParticleKind::Speed;
    // At 40 per second and 0.016 s frames the debt rises by 0.64: the first frame spawns none, the
    // second reaches 1.28, spawns one and keeps 0.28.
    if (continuous) {
        // the debt never exceeds one full pool, so the whole part always fits an int
        spawnDebt_ = std::min(spawnDebt_ + safeRate(rate) * dt, float(kMaxParticles));
        // A NaN gets through std::min, as comparisons with it are false, and converting it to int
        // is undefined.
        if (!std::isfinite(spawnDebt_)) spawnDebt_ = 0;
        int whole = int(spawnDebt_);
        spawnDebt_ -= float(whole);
        spawn(whole);
    }
}

// ---- follow camera

void FollowCamera::lateUpdate() {
    GameObject* followed = target.get();
    if (!followed) followed = engine().findWithTag("Plane");
    if (!followed) return;
    Vec3 at;
    Quat turn;
    drawnPose(*followed, at, turn);
    Vec3 forward = turn * Vec3(0, 0, 1);
    Vec3 flat(forward.x, 0, forward.z);
    // A target pointing straight up or down has no heading on the ground, so world +z stands in
    // for it.
    flat = glm::length(flat) > 1e-3f ? glm::normalize(flat) : Vec3(0, 0, 1);
    Vec3 wanted = at - flat * distance + Vec3(0, height, 0);
    float dt = float(engine().clock().deltaTime);
    // frame-rate independent easing; a first frame (or a jump) far away snaps
    float k = smoothing > 0 ? 1.0f - std::exp(-smoothing * dt) : 1.0f;
    Vec3 now = transform().position();
    // At the default distance of 14, a gap of more than 280 units is closed at once.
    if (glm::length(now - wanted) > distance * 20) k = 1;
    transform().setPosition(glm::mix(now, wanted, k));
    transform().lookAt(at + Vec3(0, height * 0.25f, 0));
}

// ---- engine sound

}  // namespace sky
