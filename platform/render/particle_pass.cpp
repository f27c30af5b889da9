/*
 * Turns each particle into two triangles for the shared batcher, going over the effects once per
 * blend mode. The batch is flushed before the mode changes, so triangles are drawn under the mode
 * they were gathered for.
 */
#include "platform/render/particle_pass.h"

#include "platform/render/texture_cache.h"

namespace sky {

void ParticlePass::draw(const std::vector<ParticleEffect*>& effects, const View& view) {
    if (effects.empty()) return;
    // Particles are not sorted by depth; writing it would let a near one cut out those drawn later
    // behind it.
    gl_.depthWrite(false);
    TextureHandle dot = textures_.named("particle");
    batch_.begin(view.viewProj);
    for (bool additive : {false, true}) {
        gl_.blend(additive ? BlendMode::Additive : BlendMode::Alpha);
        for (ParticleEffect* e : effects) {
            bool glow = e->kind == ParticleKind::Fire || e->kind == ParticleKind::Explosion;
            if (glow != additive) continue;
            for (const Particle& p : e->particles()) {
                // The floor avoids dividing by a zero life. At 0.5, fire keeps 65% of its green
                // and half its blue.
                float life = std::clamp(p.age / std::max(p.life, 1e-3f), 0.0f, 1.0f);
                Color c = e->color;
                if (e->kind == ParticleKind::Fire) c = Color{c.r, c.g * (1 - 0.7f * life), c.b * (1 - life), c.a};
                c.a *= 1 - life;
                Vec3 r = view.right * p.size * 0.5f, u = view.up * p.size * 0.5f;
                // The quad now runs along the view axis, six sizes long and one wide.
                if (e->kind == ParticleKind::Speed) u = -view.forward * p.size * 3.0f;  // streaks
                batch_.use(dot);
                Vec3 a = p.position - r - u, b = p.position + r - u, d = p.position + r + u, f = p.position - r + u;
                batch_.triangle(a, b, d, {0, 1}, {1, 1}, {1, 0}, c, c, c);
                batch_.triangle(a, d, f, {0, 1}, {1, 0}, {0, 0}, c, c, c);
            }
        }
        batch_.flush();
    }
    gl_.blend(BlendMode::Alpha);
    gl_.depthWrite(true);
}

}  // namespace sky
