// The textures the passes draw with: named ones made on first use (taken from the preparation
// when it made them, else procedural), pictures made at run time (kept while their source
// lives), and the white texel plain surfaces sample. Depends on the GL layer.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/texture.h"
#include "platform/render/gl.h"
#include "platform/render/pass.h"

namespace sky {

class Engine;

class TextureCache {
public:
    TextureCache(Engine& engine, Gl& gl, RenderLog& log) : engine_(engine), gl_(gl), log_(log) {}
    void create();   // the white texel
    void release();  // everything, handles go stale

    TextureHandle white() const { return white_; }
    // Empty when the name makes no texture (logged once).
    TextureHandle named(std::string_view name);
    // The picture uploaded (fitted to what the GPU takes); white when the GL refused it, empty
    // for a picture without complete pixels.
    TextureHandle runtime(const TexturePtr& t);
    // Pictures whose source has gone are freed.
    void prune();

private:
    TexturePtr prepared(const std::string& name);

    Engine& engine_;
    Gl& gl_;
    RenderLog& log_;
    TextureHandle white_;
    std::map<std::string, TextureHandle, std::less<>> named_;
    struct Runtime {
        std::weak_ptr<const Texture> source;
        TextureHandle handle;
    };
    std::map<const Texture*, Runtime> runtime_;
};

}  // namespace sky
