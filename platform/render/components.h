// What the scene shows: cameras, the light, mesh renderers, particle effects, the follow-camera
// rig. State and per-frame behaviour only; the GLES backend draws it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/ref.h"

namespace sky {

struct Clock;

// How far the frame stands between the last physics step and the next (0..1).
float renderAlpha(const Clock& clock);
// Where an object is drawn: a simulated body between its last two steps, anything else where
// its transform is. The follow camera aims at this, so the plane does not shake in view.
void drawnPose(const GameObject& object, Vec3& position, Quat& rotation);

class Camera : public Component {
public:
    float fieldOfView = 60;  // vertical, degrees
    float near = 0.3f;
    float far = 5000;
    Color clearColor{0.45f, 0.65f, 0.9f, 1};

    // The camera the scene is drawn through: the first enabled one active in the scene.
    static Camera* main(const Engine& engine);
};

// The one directional light; it shines along its object's forward axis.
class Light : public Component {
public:
    Color color{1, 0.96f, 0.9f, 1};
    float intensity = 1;
    Color ambient{0.35f, 0.38f, 0.45f, 1};
};

class MeshRenderer : public Component {
public:
    std::string mesh = "box";  // a primitive ("box", "sphere", ...) or a model name
    Color color{1, 1, 1, 1};
    std::string texture;       // procedural texture name; empty: plain colour
    Vec2 tiling{1, 1};
    Vec2 offset{0, 0};
    bool transparent = false;

    // The material's texture offset by property name; the main texture is "_MainTex".
    void setTextureOffset(std::string_view property, Vec2 value);
    Vec2 textureOffset(std::string_view property) const;
};

enum class ParticleKind { Fire, Explosion, Splash, Trail, Speed };

struct Particle {
    Vec3 position{0};
    Vec3 velocity{0};
    float age = 0;
    float life = 1;
    float size = 1;
};

// Plays while its object is shown: spawns particles at `rate` per second (an explosion or a
// splash bursts once when shown) and moves them on the game clock.
class ParticleEffect : public Component {
public:
    ParticleKind kind = ParticleKind::Fire;
    float rate = 40;  // particles per second
    float size = 1;   // world units
    Color color{1, 0.55f, 0.15f, 1};

    const std::vector<Particle>& particles() const { return particles_; }
    static constexpr size_t kMaxParticles = 512;

    void onEnable() override;
    void onDisable() override;
    void lateUpdate() override;

private:
    void spawn(int count);
    float random01();

    std::vector<Particle> particles_;
    float spawnDebt_ = 0;
    uint32_t seed_ = 0x2545F491u;
};

// The rig on the object tagged "Cam": keeps the target in view from behind and above, easing
// towards that spot. Switching it off leaves the camera where it is.
class FollowCamera : public Component {
public:
    Ref<GameObject> target;  // empty: the object tagged "Plane"
    float distance = 14;     // behind the target, world units
    float height = 4;        // above the target, world units
    float smoothing = 5;     // 1/s; higher follows more tightly

    void lateUpdate() override;
};

}  // namespace sky
