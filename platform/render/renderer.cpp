#include "platform/render/renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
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
#include "platform/render/preparation.h"
#include "platform/adnet/overlay_layout.h"
#include "platform/render/terrain_chunks.h"
#include "platform/render/textures.h"
#include "platform/ui/controls.h"
#include "platform/ui/layout.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui.h"
#include "platform/ui/widgets.h"

namespace sky {

namespace {

using WallClock = std::chrono::steady_clock;

struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
};

// Uniforms by slot: locations are looked up once, at link.
enum Uniform {
    kViewProj,
    kCamPos,
    kToLight,
    kLightColor,
    kAmbient,
    kFog,
    kFogColor,
    kTerrain,
    kRockTop,
    kGrid,
    kProjection,
    kUniformCount
};
constexpr const char* kUniformNames[kUniformCount] = {"uViewProj", "uCamPos", "uToLight", "uLightColor", "uAmbient",
                                                      "uFog", "uFogColor", "uTerrain", "uRockTop", "uGrid", "uProjection"};

struct Program {
    GLuint id = 0;
    bool tried = false;
    GLint loc[kUniformCount] = {};
    uint64_t frame = 0;  // the frame whose view uniforms it holds
};

// Shader variants: one program per combination instead of branches on uniforms.
// A software GL compiles each program for each draw state it meets, and that is most of the
// first frame: surfaces share one variant (plain ones sample a white texel), and glyphs (one
// byte of coverage read as white with that alpha) draw with the textured flat variant.
enum MeshVariant { kMeshTextured, kMeshTerrain, kMeshVariants };
enum FlatVariant { kFlatPlain, kFlatTextured, kFlatVariants };
constexpr const char* kMeshDefines[kMeshVariants] = {"#define TEXTURED\n", "#define TEXTURED\n#define TERRAIN\n"};
constexpr const char* kFlatDefines[kFlatVariants] = {"", "#define TEXTURED\n"};

// One instance of a mesh: its model matrix (the top three rows), colour and uv transform.
struct Instance {
    Vec4 row0, row1, row2;
    Vec4 color;
    Vec4 uv;  // tiling, offset
};
constexpr GLuint kInstanceAttrib = 3;  // 3..7

// Meshes smaller than this on screen (in radius, pixels, across their two largest sides) are not
// drawn: a speck a pixel or two across, lit now and then, costs a software rasteriser as much
// as a large mesh.
constexpr float kSmallestPixels = 1.0f;
// How far (in pixels) a terrain chunk's coarser level may stray from the full grid on screen.
constexpr float kTerrainPixels = 3.0f;

Instance makeInstance(const Mat4& m, Color c, Vec2 tiling, Vec2 offset) {
    Instance i;
    i.row0 = Vec4(m[0][0], m[1][0], m[2][0], m[3][0]);
    i.row1 = Vec4(m[0][1], m[1][1], m[2][1], m[3][1]);
    i.row2 = Vec4(m[0][2], m[1][2], m[2][2], m[3][2]);
    i.color = Vec4(c.r, c.g, c.b, c.a);
    i.uv = Vec4(tiling, offset);
    return i;
}

// The middle one of the three axis scales: how wide a long thin mesh (a stripe) is.
float middleScale(const Mat4& m) {
    float a = glm::dot(Vec3(m[0]), Vec3(m[0])), b = glm::dot(Vec3(m[1]), Vec3(m[1])), c = glm::dot(Vec3(m[2]), Vec3(m[2]));
    return std::sqrt(std::max(std::min(a, b), std::min(std::max(a, b), c)));
}

struct FlatVertex {
    float x, y, z, u, v, r, g, b, a;
};

// Which faces a draw keeps. Closed primitives lose their back faces before the rasteriser sees
// them; a mirrored pose turns their winding, and planes are seen from both sides.
enum class Faces : uint8_t { Both, Front, FrontMirrored };

struct DrawItem {
    const GpuMesh* mesh;
    GLuint texture;  // 0: plain colour
    Instance instance;
    float distance;  // transparent ones: from the camera
    Faces faces = Faces::Both;
};

// The faces a closed surface keeps under `model`.
Faces frontFaces(const Mat4& model) {
    return glm::determinant(glm::mat3(model)) < 0 ? Faces::FrontMirrored : Faces::Front;
}

Faces facesOf(std::string_view primitive, const Mat4& model) {
    return primitive == "plane" ? Faces::Both : frontFaces(model);
}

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
    bool softwareGl = false;  // llvmpipe or softpipe: rasterised by CPU threads at each flush
    std::string meshVert, meshFrag, flatVert, flatFrag;
    Program meshPrograms[kMeshVariants], flatPrograms[kFlatVariants];
    Program* current = nullptr;
    uint64_t frameSerial = 0;
    std::map<std::string, std::optional<Model>, std::less<>> models;
    std::map<std::string, GLuint, std::less<>> namedTextures;
    std::set<std::string, std::less<>> reported;
    struct TerrainMesh {
        std::weak_ptr<Liveness> alive;
        uint64_t generation = 0;
        GLuint vao = 0, vbo = 0;
        GLuint ibo = 0;  // the triangles of the chunks in view, rewritten each frame
        std::vector<TerrainChunk> chunks;
        std::vector<ChunkShape> shapes;
        float chunkSize = 0;
        Vec3 grid{0};      // what unpacks a sample: cell size, height base and step
        float lowest = 0;  // the lowest sample drawn
        int columns = 0;   // chunks in a row of the grid
        std::vector<uint32_t> frameIndices;
        std::vector<int> frameLevels;  // each chunk's level this frame, -1 out of view
        struct Visible {
            uint32_t chunk;
            int level;
            float distance;
        };
        std::vector<Visible> frameVisible;
        std::vector<std::pair<Vec3, Vec3>> worldBoxes;
        Mat4 boxesModel{0};
    };
    std::map<const Terrain*, TerrainMesh> terrains;
    struct RuntimeTexture {
        std::weak_ptr<const Texture> source;
        GLuint id = 0;
    };
    std::map<const Texture*, RuntimeTexture> runtimeTextures;
    std::map<int, GLuint> glyphTextures;
    std::unique_ptr<Font> font;
    bool fontTried = false;
    struct CachedText {
        std::string text;
        float size = 0;
        ScreenRect rect;
        TextAlignment alignment{};
        int atlasSize = 0;
        std::vector<GlyphQuad> quads;
        uint64_t frame = 0;
    };
    std::map<const void*, CachedText> textCache;
    GLuint white = 0;
    GLint maxTextureSize = 2048;
    // A software GL waits for the frame drawn so far before it overwrites a buffer that frame
    // reads, so every flat batch of a frame streams into a buffer of its own.
    struct FlatBuffer {
        GLuint vao = 0, vbo = 0;
    };
    std::vector<FlatBuffer> flatPool;
    size_t flatUsed = 0;
    std::vector<FlatVertex> flatVertices;
    GLuint flatTexture = 0;
    GLuint instanceVbo = 0;
    std::vector<Instance> instances;
    double sceneSeconds = 0, uiSeconds = 0;
    RenderStats stats;

    explicit Impl(Engine& e) : engine(e) {}

    void reportOnce(const std::string& text) {
        if (reported.insert(text).second) Log::info("render: " + text);
    }

    // ---- set-up

    // Compiles one variant the first time it is asked for; nullptr (reported once) on an error.
    Program* program(Program& program, const std::string& vs, const std::string& fs, const char* defines,
                     const std::string& name) {
        if (program.id) return &program;
        if (program.tried) return nullptr;
        program.tried = true;
        auto withDefines = [&](const std::string& source) {
            // the defines go after the #version line, which must stay first
            size_t eol = source.find('\n');
            if (eol == std::string::npos) return source;
            return source.substr(0, eol + 1) + defines + source.substr(eol + 1);
        };
        std::string error;
        GLuint v = compile(GL_VERTEX_SHADER, withDefines(vs), name + ".vert", error);
        GLuint f = v ? compile(GL_FRAGMENT_SHADER, withDefines(fs), name + ".frag", error) : 0;
        if (!v || !f) {
            if (v) glDeleteShader(v);
            reportOnce("shader error " + error);
            return nullptr;
        }
        GLuint id = glCreateProgram();
        glAttachShader(id, v);
        glAttachShader(id, f);
        glLinkProgram(id);
        glDeleteShader(v);
        glDeleteShader(f);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[1024] = {0};
            glGetProgramInfoLog(id, sizeof log, nullptr, log);
            reportOnce("shader link error " + name + ": " + log);
            glDeleteProgram(id);
            return nullptr;
        }
        program.id = id;
        for (int u = 0; u < kUniformCount; ++u) program.loc[u] = glGetUniformLocation(id, kUniformNames[u]);
        glUseProgram(id);
        // samplers never change: set them once
        glUniform1i(glGetUniformLocation(id, "uTex"), 0);
        current = nullptr;
        return &program;
    }

    Program* meshProgram(int variant) {
        static const char* names[kMeshVariants] = {"mesh", "mesh (terrain)"};
        return program(meshPrograms[variant], meshVert, meshFrag, kMeshDefines[variant], names[variant]);
    }
    Program* flatProgram(int variant) {
        static const char* names[kFlatVariants] = {"flat", "flat (textured)"};
        return program(flatPrograms[variant], flatVert, flatFrag, kFlatDefines[variant], names[variant]);
    }

    void use(Program* p) {
        if (p == current) return;
        glUseProgram(p->id);
        current = p;
    }

    void setUp() {
        auto dir = engine.config().assetsDir / "shaders";
        meshVert = readText(dir / "mesh.vert");
        meshFrag = readText(dir / "mesh.frag");
        flatVert = readText(dir / "flat.vert");
        flatFrag = readText(dir / "flat.frag");
        if (meshVert.empty() || meshFrag.empty() || flatVert.empty() || flatFrag.empty()) {
            reportOnce("missing shader " + (dir / "mesh").string() + " or " + (dir / "flat").string() +
                       " .vert/.frag; drawing is off");
            return;
        }
        // the plain variants prove the sources; the others are compiled when first drawn
        ready = meshProgram(kMeshTextured) && flatProgram(kFlatPlain);
        const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        softwareGl = name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe"));
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        maxTextureSize = std::max(maxTextureSize, 64);
        const uint8_t px[4] = {255, 255, 255, 255};
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenBuffers(1, &instanceVbo);
    }

    // The face is loaded at the first label drawn, not at start-up.
    Font* labelFont() {
        if (!fontTried) {
            fontTried = true;
            std::string error;
            font = Font::load(Font::kDefaultPath, error);
            if (!font) reportOnce(error + "; labels are not drawn");
        }
        return font.get();
    }

    static void freeMesh(GpuMesh& m) {
        if (m.vao) glDeleteVertexArrays(1, &m.vao);
        if (m.vbo) glDeleteBuffers(1, &m.vbo);
        if (m.ibo) glDeleteBuffers(1, &m.ibo);
        m = {};
    }
    static void freeTerrain(TerrainMesh& m) {
        if (m.vao) glDeleteVertexArrays(1, &m.vao);
        if (m.vbo) glDeleteBuffers(1, &m.vbo);
        if (m.ibo) glDeleteBuffers(1, &m.ibo);
        m.vao = m.vbo = m.ibo = 0;
        m.chunks.clear();
        m.shapes.clear();
        m.worldBoxes.clear();
    }

    void release() {
        if (released) return;
        released = true;
        for (auto& kind : primitives)
            for (GpuMesh& m : kind) freeMesh(m);
        for (auto& [t, m] : terrains) freeTerrain(m);
        for (auto& [name, id] : namedTextures)
            if (id) glDeleteTextures(1, &id);
        for (auto& [t, r] : runtimeTextures)
            if (r.id) glDeleteTextures(1, &r.id);
        for (auto& [s, id] : glyphTextures) glDeleteTextures(1, &id);
        if (white) glDeleteTextures(1, &white);
        for (FlatBuffer& f : flatPool) {
            glDeleteBuffers(1, &f.vbo);
            glDeleteVertexArrays(1, &f.vao);
        }
        flatPool.clear();
        if (instanceVbo) glDeleteBuffers(1, &instanceVbo);
        for (Program& p : meshPrograms)
            if (p.id) glDeleteProgram(p.id);
        for (Program& p : flatPrograms)
            if (p.id) glDeleteProgram(p.id);
        terrains.clear();
        namedTextures.clear();
        runtimeTextures.clear();
        glyphTextures.clear();
    }

    // ---- resources

    static void vertexLayout() {
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, normal)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, uv)));
    }

    // The per-instance attributes read the shared instance buffer; their offsets are set per batch.
    void instanceLayout() {
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        for (GLuint a = 0; a < 5; ++a) {
            glEnableVertexAttribArray(kInstanceAttrib + a);
            glVertexAttribDivisor(kInstanceAttrib + a, 1);
        }
    }

    // A vertex array with its vertex buffer filled and an index buffer bound; the caller lays
    // out the attributes.
    static GpuMesh vertexBuffers(const void* vertices, size_t bytes) {
        GpuMesh m;
        glGenVertexArrays(1, &m.vao);
        glGenBuffers(1, &m.vbo);
        glGenBuffers(1, &m.ibo);
        glBindVertexArray(m.vao);
        glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), vertices, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
        return m;
    }

    GpuMesh upload(const MeshData& data) {
        const auto& [vertices, indices] = data;
        GpuMesh m = vertexBuffers(vertices.data(), vertices.size() * sizeof(Vertex));
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(), GL_STATIC_DRAW);
        vertexLayout();
        instanceLayout();
        glBindVertexArray(0);
        m.count = GLsizei(indices.size());
        return m;
    }

    // The ground's samples, packed (see TerrainVertex); the index buffer is filled each frame.
    GpuMesh uploadTerrain(const std::vector<TerrainVertex>& vertices) {
        GpuMesh m = vertexBuffers(vertices.data(), vertices.size() * sizeof(TerrainVertex));
        // column, row and height as whole numbers, the normal's x and z as fractions: the
        // terrain variant unpacks them with uGrid
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_UNSIGNED_SHORT, GL_FALSE, sizeof(TerrainVertex),
                              reinterpret_cast<void*>(offsetof(TerrainVertex, column)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_BYTE, GL_TRUE, sizeof(TerrainVertex),
                              reinterpret_cast<void*>(offsetof(TerrainVertex, normalX)));
        instanceLayout();
        glBindVertexArray(0);
        return m;
    }

    // Uploaded on first use, by kind and level.
    GpuMesh primitives[kPrimitiveKinds][kPrimitiveLevels] = {};
    const GpuMesh* primitive(std::string_view name, int level = 0) {
        int kind = primitiveKind(name);
        if (kind < 0) return nullptr;
        level = isRoundPrimitive(name) ? std::clamp(level, 0, kPrimitiveLevels - 1) : 0;
        GpuMesh& m = primitives[kind][level];
        if (!m.vao) {
            auto data = primitiveMesh(name, level);
            if (!data) return nullptr;
            m = upload(*data);
        }
        return &m;
    }

    const Model* model(const std::string& name) {
        auto it = models.find(name);
        if (it == models.end()) {
            std::string error;
            auto* prepared = engine.findService<RenderPreparation>();
            auto made = prepared ? prepared->takeModel(name, error) : std::nullopt;
            auto loaded = made ? std::move(*made) : loadModel(engine.config().assetsDir, name, error);
            if (!loaded) reportOnce(error + "; the mesh is not drawn");
            it = models.emplace(name, std::move(loaded)).first;
        }
        return it->second ? &*it->second : nullptr;
    }

    // Scene textures filter within one mip level: a software rasteriser pays double for blending
    // two levels, and the noisy surfaces hide the seams. The widest of them (ground, sea), pure
    // noise, take the nearest texel of that level when seen from afar.
    GLuint uploadTexture(const Texture& t, bool repeat, GLint filter) {
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        // the mip chain is averaged here: a software GL makes mipmaps by drawing, and compiling
        // the shaders for that costs the first frame tens of milliseconds
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
        std::vector<uint8_t> level = t.rgba, next;
        int w = t.width, h = t.height;
        for (int l = 1; w > 1 || h > 1; ++l) {
            int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
            next.assign(size_t(nw) * size_t(nh) * 4, 0);
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x)
                    for (int c = 0; c < 4; ++c) {
                        int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                        int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                        auto at = [&](int px, int py) { return unsigned(level[(size_t(py) * size_t(w) + size_t(px)) * 4 + size_t(c)]); };
                        next[(size_t(y) * size_t(nw) + size_t(x)) * 4 + size_t(c)] =
                            uint8_t((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
                    }
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
            level.swap(next);
            w = nw;
            h = nh;
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        return id;
    }

    TexturePtr preparedTexture(const std::string& name) {
        auto* prepared = engine.findService<RenderPreparation>();
        if (auto made = prepared ? prepared->takeTexture(name) : std::nullopt) return *made;
        return proceduralTexture(name);
    }

    // 0 when the name makes no texture (reported once). Made on first use only.
    GLuint named(std::string_view name) {
        auto it = namedTextures.find(name);
        if (it != namedTextures.end()) return it->second;
        GLuint id = 0;
        // one texture under two names is made once
        std::string_view canonical = name == "knob" ? std::string_view("circle") : name;
        if (canonical != name) {
            id = named(canonical);
        } else if (TexturePtr t = preparedTexture(std::string(name)); t && t->width > 0) {
            bool noise = name == "ground" || name == "water";
            bool scene = name == "grass" || name == "sand" || name == "rock" || name == "runway" || name == "checker";
            id = uploadTexture(*t, true,
                               noise   ? GL_NEAREST_MIPMAP_NEAREST
                               : scene ? GL_LINEAR_MIPMAP_NEAREST
                                       : GL_LINEAR_MIPMAP_LINEAR);
        } else {
            reportOnce("unknown texture \"" + std::string(name) + "\"; plain colour instead");
        }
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
            id = uploadTexture(fitted, false, GL_LINEAR_MIPMAP_LINEAR);
        } else {
            id = uploadTexture(*t, false, GL_LINEAR_MIPMAP_LINEAR);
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
                freeTerrain(it->second);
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

    // `pixelSize`: an atlas's own size, as Font::layout gives it
    GLuint glyphTexture(Font& font, int pixelSize) {
        auto it = glyphTextures.find(pixelSize);
        if (it != glyphTextures.end()) return it->second;
        const GlyphAtlas& atlas = font.atlas(pixelSize);
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        // one byte of coverage a texel, read as white with that alpha: glyphs draw like any
        // sprite, in the same batches
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // the driver keeps its own copy
        std::vector<uint8_t> coverage = font.takePixels(atlas.pixelSize);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, atlas.width, atlas.height, 0, GL_RED, GL_UNSIGNED_BYTE, coverage.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        const GLint swizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, swizzle[0]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, swizzle[1]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, swizzle[2]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, swizzle[3]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glyphTextures[pixelSize] = id;
        return id;
    }

    // ---- flat batches (UI, sky, particles)

    Mat4 flatProjection{1};

    void beginFlat(const Mat4& projection) {
        flatProjection = projection;
        flatVertices.clear();
        flatTexture = white;
    }

    void flushFlat() {
        if (flatVertices.empty()) return;
        int variant = flatTexture == white ? kFlatPlain : kFlatTextured;
        Program* p = flatProgram(variant);
        if (!p) {
            flatVertices.clear();
            return;
        }
        use(p);
        glUniformMatrix4fv(p->loc[kProjection], 1, GL_FALSE, glm::value_ptr(flatProjection));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, flatTexture);
        if (flatUsed == flatPool.size()) {
            FlatBuffer f;
            glGenVertexArrays(1, &f.vao);
            glGenBuffers(1, &f.vbo);
            glBindVertexArray(f.vao);
            glBindBuffer(GL_ARRAY_BUFFER, f.vbo);
            glEnableVertexAttribArray(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(0));
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(3 * sizeof(float)));
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(FlatVertex), reinterpret_cast<void*>(5 * sizeof(float)));
            flatPool.push_back(f);
        }
        FlatBuffer& f = flatPool[flatUsed++];
        glBindVertexArray(f.vao);
        glBindBuffer(GL_ARRAY_BUFFER, f.vbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(flatVertices.size() * sizeof(FlatVertex)), flatVertices.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(flatVertices.size()));
        stats.drawCalls++;
        stats.flatTriangles += flatVertices.size() / 3;
        glBindVertexArray(0);
        flatVertices.clear();
    }

    void useFlat(GLuint texture) {
        if (!texture) texture = white;
        if (texture != flatTexture) {
            flushFlat();
            flatTexture = texture;
        }
    }

    void triangle(Vec3 a, Vec3 b, Vec3 c, Vec2 ua, Vec2 ub, Vec2 uc, Color ca, Color cb, Color cc) {
        flatVertices.push_back({a.x, a.y, a.z, ua.x, ua.y, ca.r, ca.g, ca.b, ca.a});
        flatVertices.push_back({b.x, b.y, b.z, ub.x, ub.y, cb.r, cb.g, cb.b, cb.a});
        flatVertices.push_back({c.x, c.y, c.z, uc.x, uc.y, cc.r, cc.g, cc.b, cc.a});
    }

    // uv v runs down the image (row 0 on top), as textures are stored
    void quad(Vec2 min, Vec2 max, Vec2 uvMin, Vec2 uvMax, Color c, GLuint texture = 0) {
        useFlat(texture);
        Vec3 a(min.x, min.y, 0), b(max.x, min.y, 0), d(max.x, max.y, 0), e(min.x, max.y, 0);
        Vec2 ua(uvMin.x, uvMax.y), ub(uvMax.x, uvMax.y), ud(uvMax.x, uvMin.y), ue(uvMin.x, uvMin.y);
        triangle(a, b, d, ua, ub, ud, c, c, c);
        triangle(a, d, e, ua, ud, ue, c, c, c);
    }

    void gradient(Vec2 min, Vec2 max, Color bottom, Color top, float z = 0) {
        useFlat(white);
        Vec3 a(min.x, min.y, z), b(max.x, min.y, z), d(max.x, max.y, z), e(min.x, max.y, z);
        Vec2 uv(0.5f);
        triangle(a, b, d, uv, uv, uv, bottom, bottom, top);
        triangle(a, d, e, uv, uv, uv, bottom, top, top);
    }

    // ---- the scene

    struct SceneLists {
        std::vector<DrawItem> opaque, transparent;
        std::vector<DrawItem> seas;  // after the ground, which hides most of them
        std::vector<std::pair<Terrain*, Mat4>> terrains;
        std::vector<ParticleEffect*> particles;
        const GameObject* cameraObject = nullptr;
        Mat4 cameraPose{1};
        bool cameraSeen = false;
    };

    struct Pending {
        const MeshRenderer* renderer;
        Mat4 model;
    };

    void walk(GameObject& o, const Mat4& parent, float alpha, SceneLists& out, std::vector<Pending>& meshesSeen) {
        if (!o.activeSelf() || o.destroyed()) return;
        if (o.getComponent<Canvas>()) return;  // the UI is drawn on its own
        Mat4 m;
        Rigidbody* body = o.getComponent<Rigidbody>();
        const Transform& t = o.transform();
        if (body && body->enabled() && !body->isKinematic())
            m = poseMatrix(body->interpolatedPosition(alpha), body->interpolatedRotation(alpha), t.lossyScale());
        else
            m = parent * poseMatrix(t.localPosition(), t.localRotation(), t.localScale());
        if (&o == out.cameraObject) {
            out.cameraPose = m;
            out.cameraSeen = true;
        }
        for (const auto& c : o.components()) {
            if (!c->enabled()) continue;
            if (auto* r = dynamic_cast<MeshRenderer*>(c.get())) {
                meshesSeen.push_back({r, m});
            } else if (auto* terrain = dynamic_cast<Terrain*>(c.get())) {
                out.terrains.emplace_back(terrain, m);
            } else if (auto* p = dynamic_cast<ParticleEffect*>(c.get())) {
                out.particles.push_back(p);
            }
        }
        for (const auto& child : o.children()) walk(*child, m, alpha, out, meshesSeen);
    }

    struct View {
        Mat4 viewProj{1};
        Frustum frustum;
        Vec3 position{0}, right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
        Color horizon, zenith;
        float fogStart = 1000, fogEnd = 5000;
        float fogAt(float distance) const { return std::clamp((distance - fogStart) / std::max(fogEnd - fogStart, 1.0f), 0.0f, 1.0f); }
        Vec3 toLight{0, 1, 0};
        Color lightColor, ambient;
        float pixelsPerUnit = 1;  // on screen, of a length one unit away, across the view
    };

    // Mesh renderers into draw items, parts of models each their own, those out of view or
    // smaller than a pixel dropped, round ones at the level of detail their size on screen needs.
    void collect(const std::vector<Pending>& seen, const View& view, SceneLists& out) {
        auto add = [&](std::string_view primitiveName, const Mat4& model, Color color, const MeshRenderer& r) {
            Vec3 centre(model[3]);
            float unit = primitiveRadius(primitiveName), radius = unit * largestScale(model);
            if (!view.frustum.touchesSphere(centre, radius)) return;
            float distance = glm::length(centre - view.position);
            // pixels on screen a unit there is across; inside its sphere, as if very near
            float perUnit = distance > radius ? view.pixelsPerUnit / distance : 1e9f;
            // a stripe goes when it is thinner than a pixel, however long it is
            if (unit * middleScale(model) * perUnit < kSmallestPixels) return;
            const GpuMesh* g = primitive(primitiveName, primitiveLevel(radius * perUnit));
            if (!g) return;
            GLuint tex = r.texture.empty() ? 0 : named(r.texture);
            DrawItem item{g, tex, makeInstance(model, color, r.tiling, r.offset), 0, facesOf(primitiveName, model)};
            if (r.transparent || color.a < 1) {
                item.distance = distance;
                out.transparent.push_back(item);
            } else {
                out.opaque.push_back(item);
            }
        };
        for (const Pending& p : seen) {
            const MeshRenderer& r = *p.renderer;
            if (isPrimitiveName(r.mesh)) {
                add(r.mesh, p.model, r.color, r);
                continue;
            }
            const Model* m = model(r.mesh);
            if (!m) continue;
            Vec3 centre(p.model * Vec4(m->centre, 1));
            float radius = m->radius * largestScale(p.model);
            if (!view.frustum.touchesSphere(centre, radius)) continue;
            float distance = glm::length(centre - view.position);
            if (distance > radius && radius * view.pixelsPerUnit / distance < kSmallestPixels) continue;
            for (const ModelPart& part : m->parts) {
                Color c = part.tinted ? r.color
                                      : Color{part.color.r * r.color.r, part.color.g * r.color.g,
                                              part.color.b * r.color.b, part.color.a * r.color.a};
                add(part.mesh, p.model * part.local, c, r);
            }
        }
    }

    // The view's uniforms, once a frame for each program that draws.
    void setViewUniforms(Program* p, const View& view) {
        if (p->frame == frameSerial) return;
        p->frame = frameSerial;
        glUniformMatrix4fv(p->loc[kViewProj], 1, GL_FALSE, glm::value_ptr(view.viewProj));
        glUniform3fv(p->loc[kCamPos], 1, glm::value_ptr(view.position));
        glUniform3f(p->loc[kFogColor], view.horizon.r, view.horizon.g, view.horizon.b);
        glUniform2f(p->loc[kFog], view.fogStart, view.fogEnd);
        glUniform3fv(p->loc[kToLight], 1, glm::value_ptr(view.toLight));
        glUniform3f(p->loc[kLightColor], view.lightColor.r, view.lightColor.g, view.lightColor.b);
        glUniform3f(p->loc[kAmbient], view.ambient.r, view.ambient.g, view.ambient.b);
    }

    Program* meshFor(int variant, const View& view) {
        Program* p = meshProgram(variant);
        if (!p) return nullptr;
        use(p);
        setViewUniforms(p, view);
        return p;
    }

    // Items drawn in their order; neighbours with the same mesh and texture go in one
    // instanced draw. `base` is where their instances start in the instance buffer.
    void drawItems(const std::vector<DrawItem>& items, size_t base, const View& view) {
        for (size_t i = 0; i < items.size();) {
            size_t j = i + 1;
            while (j < items.size() && items[j].mesh == items[i].mesh && items[j].texture == items[i].texture &&
                   items[j].faces == items[i].faces)
                ++j;
            const DrawItem& first = items[i];
            if (meshFor(kMeshTextured, view)) {
                setFaces(first.faces);
                glActiveTexture(GL_TEXTURE0);
                glBindTexture(GL_TEXTURE_2D, first.texture ? first.texture : white);
                glBindVertexArray(first.mesh->vao);
                bindInstances(base + i);
                glDrawElementsInstanced(GL_TRIANGLES, first.mesh->count, GL_UNSIGNED_INT, nullptr, GLsizei(j - i));
                stats.drawCalls++;
                stats.meshTriangles += size_t(first.mesh->count / 3) * (j - i);
                stats.meshInstances += j - i;
            }
            i = j;
        }
        setFaces(Faces::Both);
    }

    // Meshes wind their outer faces anticlockwise about the outward normal; the z mirror
    // between world and eye shows them clockwise on screen.
    Faces facesSet = Faces::Both;
    void setFaces(Faces faces) {
        if (faces == facesSet) return;
        if (faces == Faces::Both) {
            glDisable(GL_CULL_FACE);
        } else {
            if (facesSet == Faces::Both) glEnable(GL_CULL_FACE);
            glFrontFace(faces == Faces::Front ? GL_CW : GL_CCW);
        }
        facesSet = faces;
    }

    // Points the bound VAO's instance attributes at instance `first` of the frame's buffer.
    void bindInstances(size_t first) {
        glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
        for (GLuint a = 0; a < 5; ++a)
            glVertexAttribPointer(kInstanceAttrib + a, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                  reinterpret_cast<void*>(first * sizeof(Instance) + a * sizeof(Vec4)));
    }

    TerrainMesh& terrainMesh(Terrain& terrain, const std::vector<float>& heights, int n) {
        auto& slot = terrains[&terrain];
        if (slot.vao && slot.generation == terrain.generation() && !slot.alive.expired()) return slot;
        freeTerrain(slot);
        TerrainChunks data;
        auto* prepared = engine.findService<RenderPreparation>();
        if (auto made = prepared ? prepared->takeTerrain(terrain, terrain.generation()) : std::nullopt) data = std::move(*made);
        else data = buildDrawnTerrain(heights, n, terrain.size);
        GpuMesh buffers = uploadTerrain(data.vertices);
        slot.vao = buffers.vao;
        slot.vbo = buffers.vbo;
        slot.ibo = buffers.ibo;
        slot.chunkSize = data.chunkSize;
        slot.grid = Vec3(data.cell, data.heightBase, data.heightStep);
        slot.columns = data.columns;
        slot.chunks = std::move(data.chunks);
        slot.lowest = std::numeric_limits<float>::max();
        for (const TerrainChunk& c : slot.chunks) slot.lowest = std::min(slot.lowest, c.lowest);
        slot.shapes = std::move(data.shapes);
        slot.generation = terrain.generation();
        slot.alive = terrain.liveness();
        return slot;
    }

    // `instance`: where the terrain's pose stands in this frame's instance buffer.
    void drawTerrain(Terrain& terrain, const Mat4& model, const View& view, size_t instance) {
        const auto& heights = terrain.heights();
        int n = terrain.sampleCount();
        if (n < 2 || heights.size() < size_t(n) * size_t(n)) return;
        TerrainMesh& slot = terrainMesh(terrain, heights, n);
        Program* p = meshFor(kMeshTerrain, view);
        if (!p) return;
        float heightScale = glm::length(Vec3(model[1]));
        // chunks in view, each at the coarsest level that strays less than kTerrainPixels on
        // screen, nearest first so the depth test spares the rasteriser what lies behind
        using Visible = TerrainMesh::Visible;
        std::vector<Visible>& visible = slot.frameVisible;
        visible.clear();
        std::vector<int>& levels = slot.frameLevels;
        levels.assign(slot.chunks.size(), -1);
        // the chunks' boxes in the world, worked out again only when the terrain moves
        if (slot.worldBoxes.size() != slot.chunks.size() || slot.boxesModel != model) {
            slot.worldBoxes.resize(slot.chunks.size());
            for (size_t k = 0; k < slot.chunks.size(); ++k)
                transformBox(model, slot.chunks[k].boundsMin, slot.chunks[k].boundsMax, slot.worldBoxes[k].first, slot.worldBoxes[k].second);
            slot.boxesModel = model;
        }
        for (uint32_t k = 0; k < slot.chunks.size(); ++k) {
            const auto& c = slot.chunks[k];
            const auto& [lo, hi] = slot.worldBoxes[k];
            if (!view.frustum.touchesBox(lo, hi)) continue;
            float distance = glm::length(glm::clamp(view.position, lo, hi) - view.position);
            // past the end of the fog the ground is the sky's colour, which the clear already is
            if (distance >= view.fogEnd) continue;
            // through fog an error shows with less contrast, so it may be larger
            float clearness = std::max(1 - view.fogAt(distance), 0.05f);
            int level = terrainLevel(c.errors, distance, view.pixelsPerUnit * heightScale, kTerrainPixels / clearness);
            levels[k] = level;
            visible.push_back({k, level, distance});
        }
        if (visible.empty()) return;
        std::sort(visible.begin(), visible.end(), [](const Visible& a, const Visible& b) { return a.distance < b.distance; });
        // one index list for the frame: the surfaces, each edge meeting a coarser neighbour on
        // its samples, then a skirt along the grid's edge only
        int rows = int(slot.chunks.size()) / std::max(slot.columns, 1);
        constexpr int kOutsideGrid = -2;  // -1: a chunk not drawn this frame
        auto neighbour = [&](const TerrainChunk& c, int edge) {
            int column = c.column + kEdgeStep[edge][0], row = c.row + kEdgeStep[edge][1];
            if (column < 0 || row < 0 || column >= slot.columns || row >= rows) return kOutsideGrid;
            return levels[size_t(row) * size_t(slot.columns) + size_t(column)];
        };
        std::vector<uint32_t>& out = slot.frameIndices;
        out.clear();
        for (const Visible& v : visible) {
            const TerrainChunk& c = slot.chunks[v.chunk];
            int around[4];
            for (int edge = 0; edge < 4; ++edge) around[edge] = neighbour(c, edge);
            appendChunkSurface(slot.shapes, c, v.level, around, out);
        }
        auto surfaces = GLsizei(out.size());
        for (const Visible& v : visible) {
            const TerrainChunk& c = slot.chunks[v.chunk];
            if (!c.skirted) continue;
            const ChunkShape::Range& range = slot.shapes[c.shape].lods[size_t(v.level)];
            const auto& indices = slot.shapes[c.shape].indices;
            uint32_t from = range.first + range.count;
            for (int edge = 0; edge < 4; ++edge) {
                if (neighbour(c, edge) == kOutsideGrid)
                    for (uint32_t i = from; i < from + range.skirt[edge]; ++i) out.push_back(c.firstVertex + indices[i]);
                from += range.skirt[edge];
            }
        }
        auto skirts = GLsizei(out.size()) - surfaces;
        glBindVertexArray(slot.vao);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, slot.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(out.size() * sizeof(uint32_t)), out.data(), GL_STREAM_DRAW);
        bindInstances(instance);

        // sand only along a shore (dry land at sea level stays grass), rock on steep slopes and
        // on the upper part of real hills
        bool sea = slot.lowest < terrain.seaLevel;
        float seaY = (model * Vec4(0, terrain.seaLevel, 0, 1)).y;
        float base = (model * Vec4(0, 0, 0, 1)).y;
        float span = (model * Vec4(0, terrain.height, 0, 1)).y - base;
        Vec2 rockBand = span > 1 ? Vec2(base + span * 0.6f, base + span * 0.85f) : Vec2(1e4f, 2e4f);
        glUniform3f(p->loc[kTerrain], seaY, sea ? 1.0f : 0.0f, rockBand.x);
        glUniform1f(p->loc[kRockTop], rockBand.y);
        glUniform3f(p->loc[kGrid], slot.grid.x, slot.grid.y, slot.grid.z);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, named("ground"));
        // the ground and its skirts at their true depth (meshes are pulled forward instead, see
        // drawScene): a skirt pushed back by its depth slope, standing on edge, would sink behind
        // the hills it closes, and one left where it is would show over a pushed-back ground
        glDisable(GL_POLYGON_OFFSET_FILL);
        // the ground is seen from above only; skirts from either side
        setFaces(frontFaces(model));
        glDrawElementsInstanced(GL_TRIANGLES, surfaces, GL_UNSIGNED_INT, nullptr, 1);
        setFaces(Faces::Both);
        if (skirts > 0)
            glDrawElementsInstanced(GL_TRIANGLES, skirts, GL_UNSIGNED_INT,
                                    reinterpret_cast<void*>(size_t(surfaces) * sizeof(uint32_t)), 1);
        stats.drawCalls += 1 + (skirts > 0);
        stats.terrainTriangles += out.size() / 3;
    }

    // The sea: sheets at sea level over the blocks of chunks whose ground dips below it, in
    // view and short of the fog's end. The ground hides the sea wherever it stands higher, but a
    // software rasteriser still pays for every hidden pixel of a sheet drawn under it. Fog is
    // worked out at the corners, so sheets stay within about 2 km and the fog's start: a
    // single sheet the size of the island (24 km) took the fog of corners 12 km out and showed
    // the water under the camera in the horizon's colour.
    void addSea(Terrain& terrain, const Mat4& model, const View& view, SceneLists& out) {
        const auto& heights = terrain.heights();
        int n = terrain.sampleCount();
        if (n < 2 || heights.size() < size_t(n) * size_t(n)) return;
        TerrainMesh& slot = terrainMesh(terrain, heights, n);
        if (slot.lowest >= terrain.seaLevel || slot.columns < 1) return;
        const GpuMesh* plane = primitive("plane");
        if (!plane) return;
        // the largest sheet, in local units
        float scale = std::max(largestScale(model), 1e-6f);
        float most = std::clamp(view.fogStart, 250.0f, 2000.0f) / scale;
        const int block = std::max(1, int(most / std::max(slot.chunkSize, 1e-3f)));
        const int columns = slot.columns, rows = int(slot.chunks.size()) / columns;
        const float sea = terrain.seaLevel;
        Vec2 scroll(float(engine.clock().time * 0.01), 0);
        constexpr float kFar = std::numeric_limits<float>::max();
        for (int r0 = 0; r0 < rows; r0 += block)
            for (int c0 = 0; c0 < columns; c0 += block) {
                bool wet = false;
                Vec2 lo(kFar), hi(-kFar);
                for (int r = r0; r < std::min(rows, r0 + block); ++r)
                    for (int c = c0; c < std::min(columns, c0 + block); ++c) {
                        const TerrainChunk& chunk = slot.chunks[size_t(r) * size_t(columns) + size_t(c)];
                        wet |= chunk.lowest < sea;
                        lo = glm::min(lo, Vec2(chunk.boundsMin.x, chunk.boundsMin.z));
                        hi = glm::max(hi, Vec2(chunk.boundsMax.x, chunk.boundsMax.z));
                    }
                if (!wet) continue;
                // a chunk wider than a sheet may be is cut into several
                int across = std::max(1, int(std::ceil((hi.x - lo.x) / most))), along = std::max(1, int(std::ceil((hi.y - lo.y) / most)));
                Vec2 piece((hi.x - lo.x) / float(across), (hi.y - lo.y) / float(along));
                for (int j = 0; j < along; ++j)
                    for (int i = 0; i < across; ++i)
                        addSeaSheet(model, view, Vec2(lo.x + piece.x * float(i), lo.y + piece.y * float(j)), piece, sea, scroll, *plane, out);
            }
    }

    void addSeaSheet(const Mat4& model, const View& view, Vec2 at, Vec2 extent, float sea, Vec2 scroll,
                     const GpuMesh& plane, SceneLists& out) {
        Vec3 lo(at.x, sea, at.y), hi(at.x + extent.x, sea, at.y + extent.y);
        Vec3 worldLo, worldHi;
        transformBox(model, lo, hi, worldLo, worldHi);
        if (!view.frustum.touchesBox(worldLo, worldHi)) return;
        if (glm::length(glm::clamp(view.position, worldLo, worldHi) - view.position) >= view.fogEnd) return;
        // a hair wider than its piece, so neighbouring sheets leave no crack between them
        Vec3 size = (hi - lo) * 1.002f, corner = (lo + hi - size) * 0.5f;
        Mat4 sheet = model * glm::translate(Mat4(1), (lo + hi) * 0.5f) * glm::scale(Mat4(1), Vec3(size.x / 10, 1, size.z / 10));
        // the water repeats every 40 units, running on from sheet to sheet
        out.seas.push_back(DrawItem{&plane, named("water"),
                                    makeInstance(sheet, Color{0.85f, 0.9f, 1, 1}, Vec2(size.x, size.z) / 40.0f,
                                                 Vec2(corner.x, corner.z) / 40.0f + scroll),
                                    0});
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
                    useFlat(dot);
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

    SceneLists frameLists;
    std::vector<Pending> frameSeen;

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
        // the frame's lists keep their room from frame to frame
        SceneLists& lists = frameLists;
        lists.opaque.clear();
        lists.transparent.clear();
        lists.seas.clear();
        lists.terrains.clear();
        lists.particles.clear();
        lists.cameraObject = &camera->gameObject();
        lists.cameraSeen = false;
        std::vector<Pending>& seen = frameSeen;
        seen.clear();
        for (GameObject* root : engine.roots()) walk(*root, Mat4(1), alpha, lists, seen);

        View view;
        Mat4 camWorld = lists.cameraSeen ? lists.cameraPose : camera->transform().localToWorld();
        view.position = Vec3(camWorld[3]);
        view.right = glm::normalize(Vec3(camWorld[0]));
        view.up = glm::normalize(Vec3(camWorld[1]));
        view.forward = glm::normalize(Vec3(camWorld[2]));
        Mat4 pose = cameraPose(view.position, view.right, view.up, view.forward);
        float aspect = float(width) / float(std::max(height, 1));
        float farPlane = std::max(camera->far, std::max(camera->near, 0.01f) + 1);
        view.viewProj = cameraViewProjection(*camera, pose, aspect);
        view.frustum = frustumOf(view.viewProj);
        view.pixelsPerUnit = float(height) * 0.5f / std::tan(glm::radians(std::clamp(camera->fieldOfView, 1.0f, 179.0f)) * 0.5f);
        Color sky = camera->clearColor;
        view.zenith = scaled(sky, 0.78f);
        view.horizon = Color{sky.r + (1 - sky.r) * 0.55f, sky.g + (1 - sky.g) * 0.55f, sky.b + (1 - sky.b) * 0.5f, 1};
        view.fogStart = farPlane * 0.3f;
        view.fogEnd = farPlane * 0.95f;
        Light* light = nullptr;
        for (Light* l : engine.findAll<Light>())
            if (l->isActiveAndEnabled()) {
                light = l;
                break;
            }
        if (light) {
            view.toLight = -light->transform().forward();
            view.lightColor = scaled(light->color, light->intensity);
            view.ambient = light->ambient;
        } else {
            view.toLight = glm::normalize(Vec3(0.3f, 1, -0.4f));
            view.lightColor = Color{0.8f, 0.8f, 0.8f, 1};
            view.ambient = Color{0.4f, 0.4f, 0.45f, 1};
        }
        collect(seen, view, lists);
        for (auto& [terrain, m] : lists.terrains) addSea(*terrain, m, view, lists);

        glClearColor(view.horizon.r, view.horizon.g, view.horizon.b, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        // one upload for every instance of the frame: opaque ones sorted by state, then the
        // transparent ones back to front
        std::sort(lists.opaque.begin(), lists.opaque.end(), [](const DrawItem& a, const DrawItem& b) {
            if ((a.texture != 0) != (b.texture != 0)) return a.texture == 0;
            if (a.texture != b.texture) return a.texture < b.texture;
            if (a.mesh != b.mesh) return a.mesh < b.mesh;
            return a.faces < b.faces;
        });
        std::stable_sort(lists.transparent.begin(), lists.transparent.end(),
                         [](const DrawItem& a, const DrawItem& b) { return a.distance > b.distance; });
        instances.clear();
        for (const DrawItem& item : lists.opaque) instances.push_back(item.instance);
        for (const DrawItem& item : lists.transparent) instances.push_back(item.instance);
        size_t terrainBase = instances.size();
        for (auto& [terrain, m] : lists.terrains) instances.push_back(makeInstance(m, Color{1, 1, 1, 1}, Vec2(1), Vec2(0)));
        size_t seaBase = instances.size();
        for (const DrawItem& item : lists.seas) instances.push_back(item.instance);
        if (!instances.empty()) {
            glBindBuffer(GL_ARRAY_BUFFER, instanceVbo);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(Instance)), instances.data(), GL_STREAM_DRAW);
        }

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);  // until a draw asks for it (setFaces)
        facesSet = Faces::Both;
        glDisable(GL_BLEND);
        // meshes first, then the ground they hide, then the sea under it, then the sky where
        // nothing was drawn: each pixel is shaded about once. Meshes are pulled towards the eye
        // by a little more than their depth slope, so whatever lies on the ground (runways,
        // markings) never fights with it at any distance.
        glPolygonOffset(-1.0f, -4.0f);
        glEnable(GL_POLYGON_OFFSET_FILL);
        drawItems(lists.opaque, 0, view);
        // A software GL rasterises at a flush. One here lets its threads draw the meshes while
        // this thread hands it the ground; a second one after the ground measured slower. A
        // tiling GPU would store and reload its tiles for it, so only software GLs get it.
        if (softwareGl) glFlush();
        for (size_t k = 0; k < lists.terrains.size(); ++k)
            drawTerrain(*lists.terrains[k].first, lists.terrains[k].second, view, terrainBase + k);
        // the sea is pushed away instead: the ground it meets at the shore, a little above it,
        // shows as shore at every distance rather than being flooded far off. The price: far
        // off, seabed within a depth step of the surface (a few metres at a few kilometres)
        // shows through as shallows of sand.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.0f, 4.0f);
        drawItems(lists.seas, seaBase, view);
        glPolygonOffset(-1.0f, -4.0f);
        glDisable(GL_POLYGON_OFFSET_FILL);
        // the sky: horizon colour below the horizon line, fading to the zenith colour above,
        // at the far plane so the depth test leaves only the uncovered pixels to shade
        {
            Vec3 flat(view.forward.x, 0, view.forward.z);
            float horizonY = view.forward.y > 0 ? -1.0f : 1.0f;
            if (glm::length(flat) > 1e-4f) {
                Vec4 clip = view.viewProj * Vec4(view.position + glm::normalize(flat) * farPlane * 0.5f, 1);
                if (clip.w > 0) horizonY = std::clamp(clip.y / clip.w, -1.0f, 1.0f);
            }
            if (horizonY < 1.0f) {
                glDepthMask(GL_FALSE);
                beginFlat(Mat4(1));
                gradient(Vec2(-1, horizonY), Vec2(1, 1), view.horizon, view.zenith, 1.0f);
                flushFlat();
                glDepthMask(GL_TRUE);
            }
        }

        if (!lists.transparent.empty()) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
            glEnable(GL_POLYGON_OFFSET_FILL);
            drawItems(lists.transparent, lists.opaque.size(), view);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDepthMask(GL_TRUE);
        }
        glBindVertexArray(0);

        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        drawParticles(lists.particles, view);
        glDisable(GL_DEPTH_TEST);
    }

    // ---- the UI

    // `owner` keys the laid-out glyphs, so a label whose text, size and rect stay the same is
    // not laid out again; nullptr lays out every time.
    void drawText(const void* owner, const std::string& text, float pixelSize, const ScreenRect& rect,
                  TextAlignment alignment, Color color) {
        if (text.empty() || color.a <= 0) return;
        Font* f = labelFont();
        if (!f) return;
        CachedText scratch;
        CachedText& entry = owner ? textCache[owner] : scratch;
        if (!owner || entry.frame == 0 || entry.text != text || entry.size != pixelSize || entry.alignment != alignment ||
            entry.rect.min != rect.min || entry.rect.max != rect.max) {
            entry.text = text;
            entry.size = pixelSize;
            entry.rect = rect;
            entry.alignment = alignment;
            entry.quads = f->layout(text, pixelSize, rect, alignment, &entry.atlasSize);
        }
        entry.frame = frameSerial;
        GLuint tex = glyphTexture(*f, entry.atlasSize);
        for (const GlyphQuad& q : entry.quads) quad(q.min, q.max, q.uvMin, q.uvMax, color, tex);
    }

    void pruneTextCache() {
        for (auto it = textCache.begin(); it != textCache.end();)
            it = it->second.frame != frameSerial ? textCache.erase(it) : std::next(it);
    }

    // What the UI's widgets draw with (ui/widgets.h).
    struct Painter : UiPainter {
        Impl& r;
        explicit Painter(Impl& impl) : r(impl) {}
        GLuint sprite(std::string_view name) { return name.empty() ? r.white : r.named(name); }
        void rect(const ScreenRect& rc, Color color, std::string_view name, Vec2 uvMin, Vec2 uvMax) override {
            r.quad(rc.min, rc.max, uvMin, uvMax, color, sprite(name));
        }
        void picture(const ScreenRect& rc, Color color, const TexturePtr& picture) override {
            r.quad(rc.min, rc.max, Vec2(0), Vec2(1), color, r.runtime(picture));
        }
        void radialFill(const ScreenRect& rc, Color color, std::string_view name, float fill) override {
            r.useFlat(sprite(name));
            Vec2 c = rc.center(), half = rc.size() * 0.5f;
            auto edge = [&](float angle) {
                Vec2 d(std::sin(angle), std::cos(angle));
                float t = std::min(std::abs(d.x) > 1e-6f ? half.x / std::abs(d.x) : 1e9f,
                                   std::abs(d.y) > 1e-6f ? half.y / std::abs(d.y) : 1e9f);
                return c + d * t;
            };
            auto uv = [&](Vec2 p) { return Vec2((p.x - rc.min.x) / rc.size().x, 1 - (p.y - rc.min.y) / rc.size().y); };
            const int steps = 96;
            float end = fill * 6.2831853f;
            Vec2 prev = edge(0);
            for (int i = 1; i <= steps; ++i) {
                float a = std::min(end, 6.2831853f * float(i) / float(steps));
                Vec2 next = edge(a);
                r.triangle(Vec3(c, 0), Vec3(prev, 0), Vec3(next, 0), uv(c), uv(prev), uv(next), color, color, color);
                prev = next;
                if (a >= end) break;
            }
        }
        void label(const void* owner, const std::string& text, float pixelSize, const ScreenRect& rc,
                   TextAlignment alignment, Color color) override {
            r.drawText(owner, text, pixelSize, rc, alignment, color);
        }
    };

    void drawUi() {
        Vec2 screen{float(width), float(height)};
        glViewport(0, 0, width, height);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        beginFlat(glm::ortho(0.0f, screen.x, 0.0f, screen.y, -1.0f, 1.0f));
        UiPointer* pointer = engine.findService<UiPointer>();
        Painter painter(*this);
        const auto& widgets = widgetTypes();
        for (GameObject* o : uiObjectsInDrawOrder(engine)) {
            auto rect = screenRect(*o, screen);
            if (!rect) continue;
            const Canvas* canvas = canvasOf(*o);
            WidgetLook look;
            look.canvasScale = canvas ? canvasScale(*canvas, screen) : 1;
            if (Button* button = o->getComponent<Button>(); button && button->enabled()) {
                look.hasButton = true;
                look.interactable = button->interactable;
                look.pressed = pointer && pointer->isPressed(button);
            }
            for (const WidgetType& w : widgets) {
                if (!w.draw) continue;
                if (Component* c = w.find(*o); c && c->enabled()) w.draw(*c, *rect, look, painter);
            }
        }
        if (Dropdown* open = pointer ? pointer->openDropdown() : nullptr) {
            const Canvas* canvas = canvasOf(open->gameObject());
            float scale = canvas ? canvasScale(*canvas, screen) : 1;
            Text* caption = open->captionText();
            float size = float(caption ? caption->fontSize : 24) * scale;
            size_t first = pointer->firstVisibleOption(), rows = pointer->visibleOptionCount();
            for (size_t i = first; i < first + rows; ++i) {
                auto r = pointer->optionRect(i);
                if (!r) continue;
                bool chosen = int(i) == pointer->highlightedOption();
                quad(r->min, r->max, Vec2(0), Vec2(1), chosen ? Color{0.85f, 0.9f, 1, 1} : Color{1, 1, 1, 1});
                ScreenRect inner{r->min + Vec2(10 * scale, 0), r->max - Vec2(10 * scale, 0)};
                drawText(nullptr, open->options[i], size, inner, TextAlignment::MiddleLeft, Color{0.1f, 0.1f, 0.1f, 1});
            }
            // a thumb on the right edge says how much of a long list is shown, and where
            auto top = pointer->optionRect(first), bottom = pointer->optionRect(first + rows - 1);
            if (rows > 0 && rows < open->options.size() && top && bottom) {
                float span = top->max.y - bottom->min.y, n = float(open->options.size());
                float thumb = std::max(span * float(rows) / n, 16 * scale);
                float hi = top->max.y - (span - thumb) * float(first) / float(open->options.size() - rows);
                float lo = hi - thumb;
                quad(Vec2(top->max.x - 6 * scale, lo), Vec2(top->max.x - 2 * scale, hi), Vec2(0), Vec2(1),
                     Color{0.45f, 0.5f, 0.6f, 1});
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
            if (!s.text.empty()) drawText(nullptr, s.text, s.textSize, ScreenRect{s.rect.min, s.rect.max}, TextAlignment::MiddleCenter, s.textColor);
        }
        flushFlat();
    }

    void frame() {
        if (!ready || released) return;
        ++frameSerial;
        flatUsed = 0;
        stats = {};
        auto t0 = WallClock::now();
        drawScene();
        auto t1 = WallClock::now();
        drawUi();
        drawOverlays();
        pruneRuntimeTextures();
        pruneTerrains();
        pruneTextCache();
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
const RenderStats& Renderer::lastStats() const { return impl_->stats; }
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
