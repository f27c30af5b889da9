#include "platform/render/renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/terrain.h"
#include "platform/render/components.h"
#include "platform/render/font.h"
#include "platform/render/mesh.h"
#include "platform/render/ad_overlay_view.h"
#include "platform/render/textures.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui.h"

namespace sky {

namespace {

using WallClock = std::chrono::steady_clock;

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
};

struct Program {
    GLuint id = 0;
    std::map<std::string, GLint, std::less<>> uniforms;
    GLint at(std::string_view name) {
        auto it = uniforms.find(name);
        if (it != uniforms.end()) return it->second;
        GLint loc = glGetUniformLocation(id, std::string(name).c_str());
        uniforms.emplace(std::string(name), loc);
        return loc;
    }
};

struct FlatVertex {
    float x, y, z, u, v, r, g, b, a;
};

struct DrawItem {
    const MeshRenderer* renderer;
    Mat4 model;
    float distance;
};

Vec4 toVec4(Color c) { return Vec4(c.r, c.g, c.b, c.a); }
Color scaled(Color c, float k, float alpha = 1) { return Color{c.r * k, c.g * k, c.b * k, c.a * alpha}; }

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return {};
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

GLuint compile(GLenum kind, const std::string& source, const std::string& name, std::string& error) {
    GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = name + ": " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

Mat4 poseMatrix(Vec3 p, Quat q, Vec3 s) {
    return glm::translate(Mat4(1), p) * glm::mat4_cast(q) * glm::scale(Mat4(1), s);
}

}  // namespace

struct Renderer::Impl {
    Engine& engine;
    int width = 1280, height = 720;
    bool ready = false;
    bool released = false;
    Program mesh, flat;
    std::map<std::string, GpuMesh, std::less<>> meshes;
    std::map<std::string, std::optional<Model>, std::less<>> models;
    std::map<std::string, GLuint, std::less<>> namedTextures;
    std::set<std::string, std::less<>> reported;
    struct TerrainMesh {
        std::weak_ptr<Liveness> alive;
        uint64_t generation = 0;
        GpuMesh gpu;
    };
    std::map<const Terrain*, TerrainMesh> terrains;
    struct RuntimeTexture {
        std::weak_ptr<const Texture> source;
        GLuint id = 0;
    };
    std::map<const Texture*, RuntimeTexture> runtimeTextures;
    std::map<int, GLuint> glyphTextures;
    std::unique_ptr<Font> font;
    GLuint white = 0;
    GLint maxTextureSize = 2048;
    GLuint flatVao = 0, flatVbo = 0;
    std::vector<FlatVertex> flatVertices;
    GLuint flatTexture = 0;
    int flatMode = 0;
    double sceneSeconds = 0, uiSeconds = 0;

    explicit Impl(Engine& e) : engine(e) {}

    void reportOnce(const std::string& text) {
        if (reported.insert(text).second) Log::info("render: " + text);
    }

    // ---- set-up

    bool link(Program& program, const std::string& name) {
        auto dir = engine.config().assetsDir / "shaders";
        std::string vs = readText(dir / (name + ".vert")), fs = readText(dir / (name + ".frag"));
        if (vs.empty() || fs.empty()) {
            reportOnce("missing shader " + (dir / name).string() + ".vert/.frag; drawing is off");
            return false;
        }
        std::string error;
        GLuint v = compile(GL_VERTEX_SHADER, vs, name + ".vert", error);
        GLuint f = v ? compile(GL_FRAGMENT_SHADER, fs, name + ".frag", error) : 0;
        if (!v || !f) {
            if (v) glDeleteShader(v);
            reportOnce("shader error " + error);
            return false;
        }
        program.id = glCreateProgram();
        glAttachShader(program.id, v);
        glAttachShader(program.id, f);
        glLinkProgram(program.id);
        glDeleteShader(v);
        glDeleteShader(f);
        GLint ok = 0;
        glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {0};
            glGetProgramInfoLog(program.id, sizeof log, nullptr, log);
            reportOnce("shader link error " + name + ": " + log);
            return false;
        }
        return true;
    }

    void setUp() {
        ready = link(mesh, "mesh") && link(flat, "flat");
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        maxTextureSize = std::max(maxTextureSize, 64);
        std::string error;
        font = Font::load(Font::kDefaultPath, error);
        if (!font) reportOnce(error + "; labels are not drawn");
        const uint8_t px[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenVertexArrays(1, &flatVao);
        glGenBuffers(1, &flatVbo);
        glBindVertexArray(flatVao);
        glBindBuffer(GL_ARRAY_BUFFER, flatVbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(5 * sizeof(float)));
        glBindVertexArray(0);
    }

    static void freeMesh(GpuMesh& m) {
        if (m.vao) glDeleteVertexArrays(1, &m.vao);
        if (m.vbo) glDeleteBuffers(1, &m.vbo);
        if (m.ibo) glDeleteBuffers(1, &m.ibo);
        m = {};
    }

    void release() {
        if (released) return;
        released = true;
        for (auto& [name, m] : meshes) freeMesh(m);
        for (auto& [t, m] : terrains) freeMesh(m.gpu);
        for (auto& [name, id] : namedTextures)
            if (id) glDeleteTextures(1, &id);
        for (auto& [t, r] : runtimeTextures)
            if (r.id) glDeleteTextures(1, &r.id);
        for (auto& [s, id] : glyphTextures) glDeleteTextures(1, &id);
        if (white) glDeleteTextures(1, &white);
        if (flatVbo) glDeleteBuffers(1, &flatVbo);
        if (flatVao) glDeleteVertexArrays(1, &flatVao);
        if (mesh.id) glDeleteProgram(mesh.id);
        if (flat.id) glDeleteProgram(flat.id);
        meshes.clear();
        terrains.clear();
        namedTextures.clear();
        runtimeTextures.clear();
        glyphTextures.clear();
    }

    // ---- resources

    GpuMesh upload(const MeshData& data) {
        GpuMesh m;
        glGenVertexArrays(1, &m.vao);
        glGenBuffers(1, &m.vbo);
        glGenBuffers(1, &m.ibo);
        glBindVertexArray(m.vao);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data.vertices.size() * sizeof(Vertex)), data.vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data.indices.size() * sizeof(uint32_t)), data.indices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
        glBindVertexArray(0);
        m.count = GLsizei(data.indices.size());
        return m;
    }

    const GpuMesh* primitive(std::string_view name) {
        auto it = meshes.find(name);
        if (it != meshes.end()) return &it->second;
        auto data = primitiveMesh(name);
        if (!data) return nullptr;
        return &meshes.emplace(std::string(name), upload(*data)).first->second;
    }

    const Model* model(const std::string& name) {
        auto it = models.find(name);
        if (it == models.end()) {
            std::string error;
            auto loaded = loadModel(engine.config().assetsDir, name, error);
            if (!loaded) reportOnce(error + "; the mesh is not drawn");
            it = models.emplace(name, std::move(loaded)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    GLuint uploadTexture(const Texture& t, bool repeat) {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        return id;
    }

    // 0 when the name makes no texture (reported once).
    GLuint named(std::string_view name) {
        auto it = namedTextures.find(name);
        if (it != namedTextures.end()) return it->second;
        GLuint id = 0;
        if (TexturePtr t = proceduralTexture(name); t && t->width > 0)
            id = uploadTexture(*t, true);
        else
            reportOnce("unknown texture \"" + std::string(name) + "\"; plain colour instead");
        namedTextures.emplace(std::string(name), id);
        return id;
    }

    GLuint runtime(const TexturePtr& t) {
        if (!t || t->width <= 0 || t->height <= 0 || t->rgba.size() < size_t(t->width) * size_t(t->height) * 4) return 0;
        auto it = runtimeTextures.find(t.get());
        if (it != runtimeTextures.end() && it->second.source.lock() == t) return it->second.id ? it->second.id : white;
        if (it != runtimeTextures.end()) {
            if (it->second.id) glDeleteTextures(1, &it->second.id);
            runtimeTextures.erase(it);
        }
        // downloaded pictures may be larger than this GPU takes (GLES 3.0 promises 2048)
        while (glGetError() != GL_NO_ERROR) {}
        GLuint id = 0;
        if (std::max(t->width, t->height) > maxTextureSize) {
            Texture fitted = fitTexture(*t, maxTextureSize);
            id = uploadTexture(fitted, false);
        } else {
            id = uploadTexture(*t, false);
        }
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &id);
            id = 0;
            Log::info("render: could not upload a " + std::to_string(t->width) + "x" + std::to_string(t->height) +
                      " picture; plain white instead");
        }
        runtimeTextures[t.get()] = RuntimeTexture{t, id};
        return id ? id : white;
    }

    // a terrain gone with its scene takes its buffers with it
    void pruneTerrains() {
        for (auto it = terrains.begin(); it != terrains.end();) {
            if (it->second.alive.expired()) {
                freeMesh(it->second.gpu);
                it = terrains.erase(it);
            } else {
                ++it;
            }
        }
    }

    void pruneRuntimeTextures() {
        for (auto it = runtimeTextures.begin(); it != runtimeTextures.end();) {
            if (it->second.source.expired()) {
                if (it->second.id) glDeleteTextures(1, &it->second.id);
                it = runtimeTextures.erase(it);
            } else {
                ++it;
            }
        }
    }

    GLuint glyphTexture(const GlyphAtlas& atlas) {
        auto it = glyphTextures.find(atlas.pixelSize);
        if (it != glyphTextures.end()) return it->second;
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.width, atlas.height, 0, GL_RED, GL_UNSIGNED_BYTE, atlas.alpha.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glyphTextures[atlas.pixelSize] = id;
        return id;
    }

    // ---- flat batches (UI, sky, particles)

    Mat4 flatProjection{1};

    void beginFlat(const Mat4& projection) {
        flatProjection = projection;
        flatVertices.clear();
        flatTexture = white;
        flatMode = 0;
    }

    void flushFlat() {
        if (flatVertices.empty()) return;
        glUseProgram(flat.id);
        glUniformMatrix4fv(flat.at("uProjection"), 1, GL_FALSE, glm::value_ptr(flatProjection));
        glUniform1i(flat.at("uTex"), 0);
        glUniform1i(flat.at("uMode"), flatMode);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, flatTexture);
        glBindVertexArray(flatVao);
        glBindBuffer(GL_ARRAY_BUFFER, flatVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(flatVertices.size() * sizeof(FlatVertex)), flatVertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(flatVertices.size()));
        glBindVertexArray(0);
        flatVertices.clear();
    }

    void useFlat(GLuint texture, int mode) {
        if (!texture) texture = white;
        if (texture != flatTexture || mode != flatMode) {
            flushFlat();
            flatTexture = texture;
            flatMode = mode;
        }
    }

    void triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 ua, Vec2 ub, Vec2 uc, Color ca, Color cb, Color cc) {
        flatVertices.push_back({a.x, a.y, a.z, ua.x, ua.y, ca.r, ca.g, ca.b, ca.a});
        flatVertices.push_back({b.x, b.y, b.z, ub.x, ub.y, cb.r, cb.g, cb.b, cb.a});
        flatVertices.push_back({c.x, c.y, c.z, uc.x, uc.y, cc.r, cc.g, cc.b, cc.a});
    }

    // uv v runs down the image (row 0 on top), as textures are stored
    void quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color c, GLuint texture = 0, int mode = 0) {
        useFlat(texture, mode);
        Vec3 a(min.x, min.y, 0), b(max.x, min.y, 0), d(max.x, max.y, 0), e(min.x, max.y, 0);
        Vec2 ua(uvMin.x, uvMax.y), ub(uvMax.x, uvMax.y), ud(uvMax.x, uvMin.y), ue(uvMin.x, uvMin.y);
        triangle(a, b, d, ua, ub, ud, c, c, c);
        triangle(a, d, e, ua, ud, ue, c, c, c);
    }

    void gradient(Vec2 min, Vec2 max, Color bottom, Color top) {
        useFlat(white, 0);
        Vec3 a(min.x, min.y, 0), b(max.x, min.y, 0), d(max.x, max.y, 0), e(min.x, max.y, 0);
        Vec2 z(0.5f);
        triangle(a, b, d, z, z, z, bottom, bottom, top);
        triangle(a, d, e, z, z, z, bottom, top, top);
    }

    // ---- the scene

    struct SceneLists {
        std::vector<DrawItem> opaque, transparent;
        std::vector<std::pair<Terrain*, Mat4>> terrains;
        std::vector<ParticleEffect*> particles;
        std::map<const GameObject*, Mat4> cameraPoses;
    };

    void walk(GameObject& o, const Mat4& parent, float alpha, const Camera* camera, SceneLists& out) {
        if (!o.activeSelf() || o.destroyed()) return;
        if (o.getComponent<Canvas>()) return;  // the UI is drawn on its own
        Mat4 m;
        Rigidbody* body = o.getComponent<Rigidbody>();
        const Transform& t = o.transform();
        if (body && body->enabled() && !body->isKinematic())
            m = poseMatrix(body->interpolatedPosition(alpha), body->interpolatedRotation(alpha), t.lossyScale());
        else
            m = parent * poseMatrix(t.localPosition(), t.localRotation(), t.localScale());
        if (camera && &camera->gameObject() == &o) out.cameraPoses[&o] = m;
        for (const auto& c : o.components()) {
            if (!c->enabled()) continue;
            if (auto* r = dynamic_cast<MeshRenderer*>(c.get())) {
                DrawItem item{r, m, 0};
                (r->transparent || r->color.a < 1 ? out.transparent : out.opaque).push_back(item);
            } else if (auto* terrain = dynamic_cast<Terrain*>(c.get())) {
                out.terrains.emplace_back(terrain, m);
            } else if (auto* p = dynamic_cast<ParticleEffect*>(c.get())) {
                out.particles.push_back(p);
            }
        }
        for (const auto& child : o.children()) walk(*child, m, alpha, camera, out);
    }

    struct View {
        Mat4 viewProj{1};
        Vec3 position{0}, right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
        Color horizon, zenith;
        float fogStart = 1000, fogEnd = 5000;
    };

    void setMaterial(const MeshRenderer& r, Color color) {
        glUniform4fv(mesh.at("uColor"), 1, glm::value_ptr(toVec4(color)));
        GLuint tex = r.texture.empty() ? 0 : named(r.texture);
        glUniform1f(mesh.at("uUseTex"), tex ? 1.0f : 0.0f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex ? tex : white);
        glUniform2fv(mesh.at("uTiling"), 1, glm::value_ptr(r.tiling));
        glUniform2fv(mesh.at("uOffset"), 1, glm::value_ptr(r.offset));
    }

    void drawMesh(const GpuMesh& g, const Mat4& model) {
        glUniformMatrix4fv(mesh.at("uModel"), 1, GL_FALSE, glm::value_ptr(model));
        glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(model)));
        glUniformMatrix3fv(mesh.at("uNormalMatrix"), 1, GL_FALSE, glm::value_ptr(normal));
        glBindVertexArray(g.vao);
        glDrawElements(GL_TRIANGLES, g.count, GL_UNSIGNED_INT, nullptr);
    }

    void drawItem(const DrawItem& item) {
        const MeshRenderer& r = *item.renderer;
        if (const GpuMesh* g = primitive(r.mesh)) {
            setMaterial(r, r.color);
            drawMesh(*g, item.model);
            return;
        }
        const Model* m = model(r.mesh);
        if (!m) return;
        for (const ModelPart& part : m->parts) {
            const GpuMesh* g = primitive(part.mesh);
            if (!g) continue;
            Color c = part.tinted ? r.color
                                  : Color{part.color.r * r.color.r, part.color.g * r.color.g, part.color.b * r.color.b,
                                          part.color.a * r.color.a};
            setMaterial(r, c);
            drawMesh(*g, item.model * part.local);
        }
    }

    void drawTerrain(Terrain& terrain, const Mat4& model) {
        const auto& heights = terrain.heights();
        int n = terrain.sampleCount();
        if (n < 2 || heights.size() < size_t(n) * size_t(n)) return;
        auto& slot = terrains[&terrain];
        if (!slot.gpu.vao || slot.generation != terrain.generation() || slot.alive.expired()) {
            freeMesh(slot.gpu);
            // a scene's resolution must not decide the frame's memory: draw a coarser grid
            int drawn = 0;
            std::vector<float> coarse = decimateHeights(heights, n, kMaxTerrainSide, drawn);
            MeshData data = makeHeightfield(drawn == n ? heights : coarse, drawn, drawn, Vec2(terrain.size), Vec2(0));
            // textures repeat every 8 m
            for (Vertex& v : data.vertices) v.uv *= terrain.size / 8.0f;
            slot.gpu = upload(data);
            slot.generation = terrain.generation();
            slot.alive = terrain.liveness();
        }
        // sand only along a shore: dry land at sea level stays grass
        float lowest = *std::min_element(heights.begin(), heights.begin() + long(n) * n);
        bool sea = lowest < terrain.seaLevel;
        glUniform1f(mesh.at("uTerrain"), 1);
        glUniform1f(mesh.at("uSeaLevel"), (model * Vec4(0, terrain.seaLevel, 0, 1)).y);
        glUniform1f(mesh.at("uShore"), sea ? 1.0f : 0.0f);
        // rock on the upper part of real hills only
        float base = (model * Vec4(0, 0, 0, 1)).y;
        float span = (model * Vec4(0, terrain.height, 0, 1)).y - base;
        if (span > 1) glUniform2f(mesh.at("uRockBand"), base + span * 0.6f, base + span * 0.85f);
        else glUniform2f(mesh.at("uRockBand"), 1e4f, 2e4f);
        glUniform4f(mesh.at("uColor"), 1, 1, 1, 1);
        glUniform2f(mesh.at("uTiling"), 1, 1);
        glUniform2f(mesh.at("uOffset"), 0, 0);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, named("sand"));
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, named("rock"));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, named("grass"));
        drawMesh(slot.gpu, model);
        glUniform1f(mesh.at("uTerrain"), 0);

        // the sea: one sheet at sea level over the whole terrain, when any ground lies below it
        if (sea) {
            const GpuMesh* plane = primitive("plane");
            Mat4 sea = model * glm::translate(Mat4(1), Vec3(terrain.size / 2, terrain.seaLevel, terrain.size / 2)) *
                       glm::scale(Mat4(1), Vec3(terrain.size / 10.0f, 1, terrain.size / 10.0f));
            glUniform4f(mesh.at("uColor"), 0.85f, 0.9f, 1, 1);
            glUniform1f(mesh.at("uUseTex"), 1);
            glBindTexture(GL_TEXTURE_2D, named("water"));
            float repeats = terrain.size / 40.0f;
            glUniform2f(mesh.at("uTiling"), repeats, repeats);
            glUniform2f(mesh.at("uOffset"), float(engine.clock().time * 0.01), 0);
            if (plane) drawMesh(*plane, sea);
        }
    }

    void drawParticles(const std::vector<ParticleEffect*>& effects, const View& view) {
        if (effects.empty()) return;
        glDepthMask(GL_FALSE);
        GLuint dot = named("particle");
        beginFlat(view.viewProj);
        for (bool additive : {false, true}) {
            glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
            for (ParticleEffect* e : effects) {
                bool glow = e->kind == ParticleKind::Fire || e->kind == ParticleKind::Explosion;
                if (glow != additive) continue;
                for (const Particle& p : e->particles()) {
                    float life = std::clamp(p.age / std::max(p.life, 1e-3f), 0.0f, 1.0f);
                    Color c = e->color;
                    if (e->kind == ParticleKind::Fire) c = Color{c.r, c.g * (1 - 0.7f * life), c.b * (1 - life), c.a};
                    c.a *= 1 - life;
                    Vec3 r = view.right * p.size * 0.5f, u = view.up * p.size * 0.5f;
                    if (e->kind == ParticleKind::Speed) u = -view.forward * p.size * 3.0f;  // streaks
                    useFlat(dot, 0);
                    Vec3 a = p.position - r - u, b = p.position + r - u, d = p.position + r + u, f = p.position - r + u;
                    triangle(a, b, d, {0, 1}, {1, 1}, {1, 0}, c, c, c);
                    triangle(a, d, f, {0, 1}, {1, 0}, {0, 0}, c, c, c);
                }
            }
            flushFlat();
        }
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_TRUE);
    }

    void drawScene() {
        Camera* camera = Camera::main(engine);
        glViewport(0, 0, width, height);
        glDepthMask(GL_TRUE);
        if (!camera) {
            glClearColor(0.1f, 0.1f, 0.12f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            return;
        }
        const sky::Clock& clock = engine.clock();
        float alpha = renderAlpha(clock);
        SceneLists lists;
        for (GameObject* root : engine.roots()) walk(*root, Mat4(1), alpha, camera, lists);

        View view;
        Mat4 camWorld = lists.cameraPoses.count(&camera->gameObject())
                            ? lists.cameraPoses[&camera->gameObject()]
                            : camera->transform().localToWorld();
        view.position = Vec3(camWorld[3]);
        view.right = glm::normalize(Vec3(camWorld[0]));
        view.up = glm::normalize(Vec3(camWorld[1]));
        view.forward = glm::normalize(Vec3(camWorld[2]));
        Mat4 pose = cameraPose(view.position, view.right, view.up, view.forward);
        float aspect = float(width) / float(std::max(height, 1));
        float farPlane = std::max(camera->far, std::max(camera->near, 0.01f) + 1);
        view.viewProj = cameraViewProjection(*camera, pose, aspect);
        Color sky = camera->clearColor;
        view.zenith = scaled(sky, 0.78f);
        view.horizon = Color{sky.r + (1 - sky.r) * 0.55f, sky.g + (1 - sky.g) * 0.55f, sky.b + (1 - sky.b) * 0.5f, 1};
        view.fogStart = farPlane * 0.3f;
        view.fogEnd = farPlane * 0.95f;

        glClearColor(view.horizon.r, view.horizon.g, view.horizon.b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // the sky: horizon colour below the horizon line, fading to the zenith colour above
        {
            Vec3 flat(view.forward.x, 0, view.forward.z);
            float horizonY = view.forward.y > 0 ? -1.0f : 1.0f;
            if (glm::length(flat) > 1e-4f) {
                Vec4 clip = view.viewProj * Vec4(view.position + glm::normalize(flat) * farPlane * 0.5f, 1);
                if (clip.w > 0) horizonY = std::clamp(clip.y / clip.w, -1.0f, 1.0f);
            }
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            beginFlat(Mat4(1));
            gradient(Vec2(-1, horizonY), Vec2(1, 1), view.horizon, view.zenith);
            flushFlat();
        }

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);  // the z mirror flips winding; two-sided keeps negative scales right too
        glUseProgram(mesh.id);
        glUniformMatrix4fv(mesh.at("uViewProj"), 1, GL_FALSE, glm::value_ptr(view.viewProj));
        glUniform3fv(mesh.at("uCamPos"), 1, glm::value_ptr(view.position));
        glUniform3f(mesh.at("uFogColor"), view.horizon.r, view.horizon.g, view.horizon.b);
        glUniform2f(mesh.at("uFog"), view.fogStart, view.fogEnd);
        glUniform1i(mesh.at("uTex"), 0);
        glUniform1i(mesh.at("uTexLow"), 1);
        glUniform1i(mesh.at("uTexHigh"), 2);
        glUniform1f(mesh.at("uTerrain"), 0);
        Light* light = nullptr;
        for (Light* l : engine.findAll<Light>())
            if (l->isActiveAndEnabled()) {
                light = l;
                break;
            }
        if (light) {
            Vec3 toLight = -light->transform().forward();
            glUniform3fv(mesh.at("uToLight"), 1, glm::value_ptr(toLight));
            Color c = scaled(light->color, light->intensity);
            glUniform3f(mesh.at("uLightColor"), c.r, c.g, c.b);
            glUniform3f(mesh.at("uAmbient"), light->ambient.r, light->ambient.g, light->ambient.b);
        } else {
            glUniform3fv(mesh.at("uToLight"), 1, glm::value_ptr(glm::normalize(Vec3(0.3f, 1, -0.4f))));
            glUniform3f(mesh.at("uLightColor"), 0.8f, 0.8f, 0.8f);
            glUniform3f(mesh.at("uAmbient"), 0.4f, 0.4f, 0.45f);
        }

        glDisable(GL_BLEND);
        for (auto& [terrain, m] : lists.terrains) drawTerrain(*terrain, m);
        for (const DrawItem& item : lists.opaque) drawItem(item);

        if (!lists.transparent.empty()) {
            for (DrawItem& item : lists.transparent) item.distance = glm::length(Vec3(item.model[3]) - view.position);
            std::sort(lists.transparent.begin(), lists.transparent.end(),
                      [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            for (const DrawItem& item : lists.transparent) drawItem(item);
            glDepthMask(GL_TRUE);
        }
        glBindVertexArray(0);

        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawParticles(lists.particles, view);
        glDisable(GL_DEPTH_TEST);
    }

    // ---- the UI

    void drawText(const std::string& text, float pixelSize, const ScreenRect& rect, TextAlignment alignment, Color color) {
        if (!font || text.empty() || color.a <= 0) return;
        int atlasSize = 0;
        auto quads = font->layout(text, pixelSize, rect, alignment, &atlasSize);
        GLuint tex = glyphTexture(font->atlas(atlasSize));
        for (const GlyphQuad& q : quads) quad(q.min, q.max, q.uvMin, q.uvMax, color, tex, 1);
    }

    void drawFilledImage(const Image& image, const ScreenRect& r, Color color) {
        GLuint tex = image.sprite.empty() ? white : named(image.sprite);
        float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
        if (image.fillMethod == FillMethod::Horizontal) {
            if (fill <= 0) return;
            Vec2 max(r.min.x + r.size().x * fill, r.max.y);
            quad(r.min, max, Vec2(0, 0), Vec2(fill, 1), color, tex);
        } else if (image.fillMethod == FillMethod::Radial) {
            // clockwise from the top, as a clock hand sweeps
            if (fill <= 0) return;
            useFlat(tex, 0);
            Vec2 c = r.center(), half = r.size() * 0.5f;
            auto edge = [&](float angle) {
                Vec2 d(std::sin(angle), std::cos(angle));
                float t = std::min(std::abs(d.x) > 1e-6f ? half.x / std::abs(d.x) : 1e9f,
                                   std::abs(d.y) > 1e-6f ? half.y / std::abs(d.y) : 1e9f);
                return c + d * t;
            };
            auto uv = [&](Vec2 p) { return Vec2((p.x - r.min.x) / r.size().x, 1 - (p.y - r.min.y) / r.size().y); };
            const int steps = 96;
            float end = fill * 6.2831853f;
            Vec2 prev = edge(0);
            for (int i = 1; i <= steps; ++i) {
                float a = std::min(end, 6.2831853f * float(i) / float(steps));
                Vec2 next = edge(a);
                triangle(Vec3(c, 0), Vec3(prev, 0), Vec3(next, 0), uv(c), uv(prev), uv(next), color, color, color);
                prev = next;
                if (a >= end) break;
            }
        } else {
            quad(r.min, r.max, Vec2(0, 0), Vec2(1, 1), color, tex);
        }
    }

    void drawUi() {
        Vec2 screen{float(width), float(height)};
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        beginFlat(glm::ortho(0.0f, screen.x, 0.0f, screen.y, -1.0f, 1.0f));
        UiPointer* pointer = engine.findService<UiPointer>();
        Button* pressed = pointer ? pointer->pressedButton() : nullptr;
        for (GameObject* o : uiObjectsInDrawOrder(engine)) {
            auto rect = screenRect(*o, screen);
            if (!rect) continue;
            const Canvas* canvas = canvasOf(*o);
            float scale = canvas ? canvasScale(*canvas, screen) : 1;
            Button* button = o->getComponent<Button>();
            auto look = [&](Color c) {
                if (!button || !button->enabled()) return c;
                if (!button->interactable) return scaled(c, 0.78f, 0.5f);
                if (button == pressed) return scaled(c, 0.78f);
                return c;
            };
            if (auto* image = o->getComponent<Image>(); image && image->enabled())
                drawFilledImage(*image, *rect, look(image->color));
            if (auto* raw = o->getComponent<RawImage>(); raw && raw->enabled()) {
                GLuint tex = raw->texture ? runtime(raw->texture) : raw->textureName.empty() ? white : named(raw->textureName);
                quad(rect->min, rect->max, Vec2(0), Vec2(1), look(raw->color), tex);
            }
            if (auto* stick = o->getComponent<Joystick>(); stick && stick->enabled()) {
                float radius = std::min(rect->size().x, rect->size().y) * 0.22f;
                Vec2 at = rect->center() + stick->value() * (rect->size() * 0.5f - Vec2(radius));
                quad(at - Vec2(radius), at + Vec2(radius), Vec2(0), Vec2(1), Color{1, 1, 1, 0.85f}, named("circle"));
            }
            if (auto* lever = o->getComponent<ThrottleLever>(); lever && lever->enabled()) {
                float h = rect->size().y * 0.12f;
                float y = rect->center().y + lever->value() * (rect->size().y * 0.5f - h);
                quad(Vec2(rect->min.x, y - h), Vec2(rect->max.x, y + h), Vec2(0), Vec2(1), Color{1, 1, 1, 0.85f});
            }
            if (auto* text = o->getComponent<Text>(); text && text->enabled())
                drawText(text->text, float(text->fontSize) * scale, *rect, text->alignment, text->color);
        }
        if (Dropdown* open = pointer ? pointer->openDropdown() : nullptr) {
            const Canvas* canvas = canvasOf(open->gameObject());
            float scale = canvas ? canvasScale(*canvas, screen) : 1;
            Text* caption = open->captionText();
            float size = float(caption ? caption->fontSize : 24) * scale;
            for (size_t i = 0; i < open->options.size(); ++i) {
                auto r = dropdownOptionRect(*open, i, screen);
                if (!r) continue;
                bool chosen = int(i) == open->value;
                quad(r->min, r->max, Vec2(0), Vec2(1), chosen ? Color{0.85f, 0.9f, 1, 1} : Color{1, 1, 1, 1});
                ScreenRect inner{r->min + Vec2(10 * scale, 0), r->max - Vec2(10 * scale, 0)};
                drawText(open->options[i], size, inner, TextAlignment::MiddleLeft, Color{0.1f, 0.1f, 0.1f, 1});
            }
        }
        flushFlat();
    }

    void drawOverlays() {
        Vec2 screen{float(width), float(height)};
        auto shapes = adOverlayShapes(engine, screen);
        if (shapes.empty()) return;
        beginFlat(glm::ortho(0.0f, screen.x, 0.0f, screen.y, -1.0f, 1.0f));
        for (const OverlayShape& s : shapes) {
            if (s.color.a > 0) quad(s.rect.min, s.rect.max, Vec2(0), Vec2(1), s.color);
            if (!s.text.empty()) drawText(s.text, s.textSize, s.rect, TextAlignment::MiddleCenter, s.textColor);
        }
        flushFlat();
    }

    void frame() {
        if (!ready || released) return;
        auto t0 = WallClock::now();
        drawScene();
        auto t1 = WallClock::now();
        drawUi();
        drawOverlays();
        pruneRuntimeTextures();
        pruneTerrains();
        auto t2 = WallClock::now();
        sceneSeconds = std::chrono::duration<double>(t1 - t0).count();
        uiSeconds = std::chrono::duration<double>(t2 - t1).count();
    }
};

Mat4 cameraPose(Vec3 position, Vec3 right, Vec3 up, Vec3 forward) {
    Mat4 pose(1);
    pose[0] = Vec4(right, 0);
    pose[1] = Vec4(up, 0);
    pose[2] = Vec4(forward, 0);
    pose[3] = Vec4(position, 1);
    return pose;
}

Mat4 cameraViewProjection(const Camera& camera, const Mat4& pose, float aspect) {
    float nearPlane = std::max(camera.near, 0.01f), farPlane = std::max(camera.far, nearPlane + 1);
    Mat4 projection = glm::perspective(glm::radians(std::clamp(camera.fieldOfView, 1.0f, 179.0f)), aspect, nearPlane, farPlane);
    // our z runs forward, OpenGL's eye looks down -z: mirror z between world and eye
    Mat4 mirror = glm::scale(Mat4(1), Vec3(1, 1, -1));
    return projection * mirror * glm::inverse(pose);
}

std::optional<Vec2> worldToScreen(const Engine& engine, Vec3 world, Vec2 screen) {
    Camera* camera = Camera::main(engine);
    if (!camera) return std::nullopt;
    const Transform& t = camera->transform();
    Mat4 pose = cameraPose(t.position(), t.right(), t.up(), t.forward());
    Vec4 clip = cameraViewProjection(*camera, pose, screen.x / std::max(screen.y, 1.0f)) * Vec4(world, 1);
    if (clip.w <= 1e-6f) return std::nullopt;
    Vec2 ndc(clip.x / clip.w, clip.y / clip.w);
    return Vec2((ndc.x + 1) * 0.5f * screen.x, (ndc.y + 1) * 0.5f * screen.y);
}

Renderer::Renderer(Engine& engine) : Service(engine), impl_(std::make_unique<Impl>(engine)) { impl_->setUp(); }

Renderer::~Renderer() = default;

void Renderer::render() { impl_->frame(); }

void Renderer::setViewport(int width, int height) {
    impl_->width = std::max(1, width);
    impl_->height = std::max(1, height);
}

int Renderer::viewportWidth() const { return impl_->width; }
int Renderer::viewportHeight() const { return impl_->height; }
bool Renderer::ready() const { return impl_->ready && !impl_->released; }
double Renderer::lastSceneSeconds() const { return impl_->sceneSeconds; }
double Renderer::lastUiSeconds() const { return impl_->uiSeconds; }
size_t Renderer::terrainMeshCount() const { return impl_->terrains.size(); }

void Renderer::releaseGl() { impl_->release(); }

FrameImage Renderer::readPixels() const {
    FrameImage image;
    if (impl_->released) return image;
    image.width = impl_->width;
    image.height = impl_->height;
    std::vector<uint8_t> bottomUp(size_t(image.width) * size_t(image.height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    image.rgba.resize(bottomUp.size());
    size_t row = size_t(image.width) * 4;
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&bottomUp[size_t(image.height - 1 - y) * row], row, &image.rgba[size_t(y) * row]);
    return image;
}

}  // namespace sky
