/*
 * Registers the rendering components with the registry, pairing each type and member pointer with
 * the string it goes by. Animation registers its own types first through registerAnimation; the
 * rest is a single pass of chained calls with no state kept here.
 */
#include "platform/render/register.h"

#include "platform/animation/animation.h"
#include "platform/render/components.h"

namespace sky {

void registerRender(Registry& registry) {
    registerAnimation(registry);
    // The strings are separate from the member pointers, so renaming a C++ member does not change
    // the name its field is registered under.
    registry.add<Camera>("Camera")
        .field("fieldOfView", &Camera::fieldOfView)
        .field("near", &Camera::near)
        .field("far", &Camera::far)
        .field("clearColor", &Camera::clearColor);
    registry.add<Light>("Light")
        .field("color", &Light::color)
        .field("intensity", &Light::intensity)
        .field("ambient", &Light::ambient);
    registry.add<MeshRenderer>("MeshRenderer")
        .field("mesh", &MeshRenderer::mesh)
        .field("color", &MeshRenderer::color)
        .field("texture", &MeshRenderer::texture)
        .field("tiling", &MeshRenderer::tiling)
        .field("offset", &MeshRenderer::offset)
        .field("transparent", &MeshRenderer::transparent);
    // Each kind is paired with a lower-case name and its integer value. A kind added to the enum
    // gets no name from this call until a pair is added.
    registry.enumeration<ParticleKind>({{"fire", int(ParticleKind::Fire)},
                                        {"explosion", int(ParticleKind::Explosion)},
                                        {"splash", int(ParticleKind::Splash)},
                                        {"trail", int(ParticleKind::Trail)},
                                        {"speed", int(ParticleKind::Speed)}});
    registry.add<ParticleEffect>("ParticleEffect")
        .field("kind", &ParticleEffect::kind)
        .field("rate", &ParticleEffect::rate)
        .field("size", &ParticleEffect::size)
        .field("color", &ParticleEffect::color);
    registry.add<FollowCamera>("FollowCamera")
        .field("target", &FollowCamera::target)
        .field("distance", &FollowCamera::distance)
        .field("height", &FollowCamera::height)
        .field("smoothing", &FollowCamera::smoothing);
}

}  // namespace sky
