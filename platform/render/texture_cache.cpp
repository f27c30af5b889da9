/*
 * Turns texture names and pictures into GL handles, uploading each on first request and answering
 * later requests from two maps. Named handles stay until release(), while picture handles are tied
 * to their source through a weak pointer, and prune() frees those whose source has died. create()
 * has to run before runtime(), which falls back on the white texel when an upload fails.
 */
#include "platform/render/texture_cache.h"

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/render/preparation.h"
#include "platform/render/textures.h"

namespace sky {

void TextureCache::create() {
    const uint8_t px[4] = {255, 255, 255, 255};
    TextureDesc d;
    d.width = d.height = 1;
    d.rgba = px;
    d.minFilter = TextureFilter::Nearest;
    d.mipmaps = false;
    white_ = gl_.createTexture(d);
}

void TextureCache::release() {
    for (auto& [name, h] : named_) gl_.destroy(h);
    for (auto& [t, r] : runtime_) gl_.destroy(r.handle);
    gl_.destroy(white_);
    named_.clear();
    runtime_.clear();
}

TexturePtr TextureCache::prepared(const std::string& name) {
    auto* preparation = engine_.findService<RenderPreparation>();
    if (auto made = preparation ? preparation->takeTexture(name) : std::nullopt) return *made;
    return proceduralTexture(name);
}

// Scene textures filter within one mip level: a software rasteriser pays double for blending
// two levels, and the noisy surfaces hide the seams. The widest of them (ground, sea), pure
// noise, take the nearest texel of that level when seen from afar.
TextureHandle TextureCache::named(std::string_view name) {
    auto it = named_.find(name);
    if (it != named_.end()) return it->second;
    TextureHandle h;
    // one texture under two names is made once
    std::string_view canonical = name == "knob" ? std::string_view("circle") : name;
    // The alias goes through named() once more, one level deep, and both names then map to the
    // same handle.
    if (canonical != name) {
        h = named(canonical);
    } else if (TexturePtr t = prepared(std::string(name)); t && t->width > 0) {
        bool noise = name == "ground" || name == "water";
        bool scene = name == "grass" || name == "sand" || name == "rock" || name == "runway" || name == "checker";
        TextureDesc d;
        d.width = t->width;
        d.height = t->height;
        d.rgba = t->rgba.data();
        d.repeat = true;
        // For example "water" gets nearest texels, "rock" linear within one level, and "circle"
        // blends two levels.
        d.minFilter = noise ? TextureFilter::NearestNearestMip : scene ? TextureFilter::LinearNearestMip : TextureFilter::LinearLinearMip;
        h = gl_.createTexture(d);
    } else {
        log_.once("unknown texture \"" + std::string(name) + "\"; plain colour instead");
    }
    // An empty handle is stored too, so an unknown name is not looked up or generated again.
    named_.emplace(std::string(name), h);
    return h;
}

TextureHandle TextureCache::runtime(const TexturePtr& t) {
    // Four bytes a pixel: a 2x2 picture needs 16. Widening before multiplying keeps large sides
    // from overflowing int.
    if (!t || t->width <= 0 || t->height <= 0 || t->rgba.size() < size_t(t->width) * size_t(t->height) * 4) return {};
    auto it = runtime_.find(t.get());
    // The key is a bare address, which a new picture may reuse after the old one dies, so the weak
    // pointer must still lead to this very picture. An entry with an empty handle marks a refused
    // upload, answered with white and not retried.
    if (it != runtime_.end() && it->second.source.lock() == t) return it->second.handle ? it->second.handle : white_;
    if (it != runtime_.end()) {
        gl_.destroy(it->second.handle);
        runtime_.erase(it);
    }
    // downloaded pictures may be larger than this GPU takes (GLES 3.0 promises 2048)
    Texture fitted;
    const Texture* upload = t.get();
    if (std::max(t->width, t->height) > gl_.maxTextureSize()) {
        fitted = fitTexture(*t, gl_.maxTextureSize());
        // `fitted` is declared outside this block because its pixels must last until createTexture
        // reads them.
        upload = &fitted;
    }
    TextureDesc d;
    d.width = upload->width;
    d.height = upload->height;
    d.rgba = upload->rgba.data();
    TextureHandle h = gl_.createTexture(d, true);
    if (!h)
        Log::info("render: could not upload a " + std::to_string(t->width) + "x" + std::to_string(t->height) +
                  " picture; plain white instead");
    runtime_[t.get()] = Runtime{t, h};
    return h ? h : white_;
}

void TextureCache::prune() {
    for (auto it = runtime_.begin(); it != runtime_.end();) {
        if (it->second.source.expired()) {
            gl_.destroy(it->second.handle);
            it = runtime_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace sky
