/*
 * Turns the renderer's typed calls into OpenGL ES 3 calls, with objects handed out as handles
 * instead of raw GL names. The create functions register new names in tables, the bind functions
 * look them up there, and destroy() removes the entry, deletes the object and empties the caller's
 * handle. Uploads and attribute calls act on whatever is bound at that moment, so binding comes
 * first. program_ and faces_ mirror GL state to skip repeated calls, which holds only while
 * changes go through this class. ShaderVariants builds its programs on first use.
 */
#include "platform/render/gl.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>

#include <glm/gtc/type_ptr.hpp>

namespace sky {

namespace {

GLenum glType(AttribType t) {
    switch (t) {
    case AttribType::UnsignedShort: return GL_UNSIGNED_SHORT;
    case AttribType::Byte: return GL_BYTE;
    case AttribType::Float: break;
    }
    return GL_FLOAT;
}

GLenum glUsage(BufferUsage u) { return u == BufferUsage::Stream ? GL_STREAM_DRAW : GL_STATIC_DRAW; }

GLint glFilter(TextureFilter f) {
    switch (f) {
    case TextureFilter::Nearest: return GL_NEAREST;
    case TextureFilter::Linear: return GL_LINEAR;
    case TextureFilter::NearestNearestMip: return GL_NEAREST_MIPMAP_NEAREST;
    case TextureFilter::LinearNearestMip: return GL_LINEAR_MIPMAP_NEAREST;
    case TextureFilter::LinearLinearMip: break;
    }
    return GL_LINEAR_MIPMAP_LINEAR;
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
        error = "shader error " + name + ": " + log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

void Gl::setUp() {
    // glGetString returns null when no context is current, hence the test before strstr; llvmpipe
    // and softpipe are Mesa's software renderers.
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    softwareGl_ = name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe"));
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    maxTextureSize_ = std::max(maxTextureSize_, 64);
}

void Gl::releaseAll() {
    arrays_.forEachName([](uint32_t n) { glDeleteVertexArrays(1, &n); });
    buffers_.forEachName([](uint32_t n) { glDeleteBuffers(1, &n); });
    textures_.forEachName([](uint32_t n) { glDeleteTextures(1, &n); });
    programs_.forEachName([](uint32_t n) { glDeleteProgram(n); });
    arrays_.clear();
    buffers_.clear();
    textures_.clear();
    programs_.clear();
    // GL may give a deleted program's number to a new one; a stale program_ would make
    // useProgram() skip the real switch.
    program_ = 0;
}

// ---- buffers and vertex arrays

BufferHandle Gl::createBuffer() {
    GLuint id = 0;
    glGenBuffers(1, &id);
    return buffers_.add(id);
}

void Gl::destroy(BufferHandle& h) {
    if (GLuint id = buffers_.remove(h)) glDeleteBuffers(1, &id);
    h = {};
}

void Gl::bindVertexBuffer(BufferHandle h) { glBindBuffer(GL_ARRAY_BUFFER, buffers_.name(h)); }
// The index buffer binding is stored in the bound vertex array, unlike the GL_ARRAY_BUFFER
// binding, so the array must be bound first.
void Gl::bindIndexBuffer(BufferHandle h) { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers_.name(h)); }

void Gl::vertexData(const void* data, size_t bytes, BufferUsage usage) {
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, glUsage(usage));
}

void Gl::indexData(const void* data, size_t bytes, BufferUsage usage) {
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bytes), data, glUsage(usage));
}

VertexArrayHandle Gl::createVertexArray() {
    GLuint id = 0;
    glGenVertexArrays(1, &id);
    return arrays_.add(id);
}

void Gl::destroy(VertexArrayHandle& h) {
    if (GLuint id = arrays_.remove(h)) glDeleteVertexArrays(1, &id);
    h = {};
}

void Gl::bindVertexArray(VertexArrayHandle h) { glBindVertexArray(arrays_.name(h)); }

void Gl::attribute(uint32_t slot, int components, AttribType type, bool normalized, size_t stride, size_t offset) {
    glEnableVertexAttribArray(slot);
    repoint(slot, components, type, normalized, stride, offset);
}

// The pointer also captures the buffer bound to GL_ARRAY_BUFFER, so bind the wanted buffer before
// the call; offset is a byte position in it, not an address.
void Gl::repoint(uint32_t slot, int components, AttribType type, bool normalized, size_t stride, size_t offset) {
    glVertexAttribPointer(slot, components, glType(type), normalized ? GL_TRUE : GL_FALSE, GLsizei(stride),
                          reinterpret_cast<void*>(offset));
}

void Gl::instanced(uint32_t slot) {
    glEnableVertexAttribArray(slot);
    glVertexAttribDivisor(slot, 1);
}

// ---- textures

TextureHandle Gl::createTexture(const TextureDesc& t, bool checked) {
    // Errors left by earlier calls are drained first, so the check at the end sees only those of
    // this texture.
    if (checked)
        while (glGetError() != GL_NO_ERROR) {}
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba);
    if (t.mipmaps) {
        std::vector<uint8_t> level(t.rgba, t.rgba + size_t(t.width) * size_t(t.height) * 4), next;
        int w = t.width, h = t.height;
        // Each side halves, rounding down but not below 1, until both are 1: 5x2 gives 2x1 and
        // then 1x1.
        for (int l = 1; w > 1 || h > 1; ++l) {
            int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
            next.assign(size_t(nw) * size_t(nh) * 4, 0);
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x)
                    for (int c = 0; c < 4; ++c) {
                        // The clamp matters once a side has shrunk to 1, where both samples fall
                        // on the same texel.
                        int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                        int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
                        auto at = [&](int px, int py) { return unsigned(level[(size_t(py) * size_t(w) + size_t(px)) * 4 + size_t(c)]); };
                        // Adding 2 rounds to the nearest value: 1, 1, 1 and 0 give 5 / 4 = 1,
                        // where plain division would give 0.
                        next[(size_t(y) * size_t(nw) + size_t(x)) * 4 + size_t(c)] =
                            uint8_t((at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
                    }
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, next.data());
            level.swap(next);
            w = nw;
            h = nh;
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, glFilter(t.minFilter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLint wrap = t.repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // The name is not in the table yet, so a failed texture is deleted directly and the caller
    // gets an empty handle.
    if (checked && glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &id);
        return {};
    }
    return textures_.add(id);
}

TextureHandle Gl::createCoverageTexture(int width, int height, const uint8_t* coverage) {
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are packed at one byte per texel: with the default alignment of 4, a 5-texel row would
    // be read as 8 bytes.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, coverage);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return textures_.add(id);
}

void Gl::destroy(TextureHandle& h) {
    if (GLuint id = textures_.remove(h)) glDeleteTextures(1, &id);
    h = {};
}

void Gl::bindTexture(TextureHandle h) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, textures_.name(h));
}

// ---- programs

ProgramHandle Gl::createProgram(const std::string& vs, const std::string& fs, const char* defines, const std::string& name,
                                const char* const* uniforms, int uniformCount, int* locations, std::string& error) {
    auto withDefines = [&](const std::string& source) {
        // the defines go after the #version line, which must stay first
        size_t eol = source.find('\n');
        // A source without a line break comes back unchanged, without the defines.
        if (eol == std::string::npos) return source;
        return source.substr(0, eol + 1) + defines + source.substr(eol + 1);
    };
    GLuint v = compile(GL_VERTEX_SHADER, withDefines(vs), name + ".vert", error);
    // The fragment shader is compiled only after the vertex shader succeeds, so error keeps the
    // first failure.
    GLuint f = v ? compile(GL_FRAGMENT_SHADER, withDefines(fs), name + ".frag", error) : 0;
    if (!v || !f) {
        if (v) glDeleteShader(v);
        return {};
    }
    GLuint id = glCreateProgram();
    glAttachShader(id, v);
    glAttachShader(id, f);
    glLinkProgram(id);
    // Deletion is deferred while a shader is attached, so the linked program keeps both until it
    // is deleted itself.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024] = {0};
        glGetProgramInfoLog(id, sizeof log, nullptr, log);
        error = "shader link error " + name + ": " + log;
        glDeleteProgram(id);
        return {};
    }
    // A uniform the linker dropped gets location -1, which glUniform calls silently ignore.
    for (int u = 0; u < uniformCount; ++u) locations[u] = glGetUniformLocation(id, uniforms[u]);
    // glUniform1i acts on the program in use, so the new one is made current and program_ updated
    // to match.
    glUseProgram(id);
    program_ = id;
    // samplers never change: set them once
    glUniform1i(glGetUniformLocation(id, "uTex"), 0);
    return programs_.add(id);
}

void Gl::destroy(ProgramHandle& h) {
    if (GLuint id = programs_.remove(h)) {
        if (program_ == id) program_ = 0;
        glDeleteProgram(id);
    }
    h = {};
}

void Gl::useProgram(ProgramHandle h) {
    GLuint id = programs_.name(h);
    if (id == program_) return;
    glUseProgram(id);
    program_ = id;
}

// glm stores matrices by column as GL expects, hence no transpose. All these overloads write to
// the current program, so useProgram() comes first.
void Gl::uniform(int location, const Mat4& m) { glUniformMatrix4fv(location, 1, GL_FALSE, glm::value_ptr(m)); }
void Gl::uniform(int location, Vec3 v) { glUniform3f(location, v.x, v.y, v.z); }
void Gl::uniform(int location, Vec2 v) { glUniform2f(location, v.x, v.y); }
void Gl::uniform(int location, float v) { glUniform1f(location, v); }

// ---- state

void Gl::depthTest(bool on) {
    if (on) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        // GL also stops writing depth while the test is off, whatever depthWrite() says.
        glDisable(GL_DEPTH_TEST);
    }
}

void Gl::depthWrite(bool on) { glDepthMask(on ? GL_TRUE : GL_FALSE); }

void Gl::blend(BlendMode mode) {
    if (mode == BlendMode::Off) {
        glDisable(GL_BLEND);
        return;
    }
    glEnable(GL_BLEND);
    // Source 0.8 with alpha 0.5 over 0.4 gives 0.6 when alpha-blended and 0.8 when additive.
    glBlendFunc(GL_SRC_ALPHA, mode == BlendMode::Additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
}

void Gl::polygonOffset(bool on, float factor, float units) {
    if (!on) {
        glDisable(GL_POLYGON_OFFSET_FILL);
        return;
    }
    glPolygonOffset(factor, units);
    glEnable(GL_POLYGON_OFFSET_FILL);
}

void Gl::faces(Faces f) {
    if (f == faces_) return;
    if (f == Faces::Both) {
        glDisable(GL_CULL_FACE);
    } else {
        if (faces_ == Faces::Both) glEnable(GL_CULL_FACE);
        // The culled side stays as it is; what changes is the winding that counts as front. GL
        // culls back faces by default, so Faces::Front keeps triangles that are clockwise on
        // screen and the other culling value keeps counter-clockwise ones.
        glFrontFace(f == Faces::Front ? GL_CW : GL_CCW);
    }
    faces_ = f;
}

void Gl::resetFaces() {
    glDisable(GL_CULL_FACE);
    faces_ = Faces::Both;
}

// ---- drawing and the frame target

void Gl::viewport(int width, int height) { glViewport(0, 0, width, height); }

void Gl::clear(Color c) {
    glClearColor(c.r, c.g, c.b, 1);
    // glClear obeys the depth mask, so depth is cleared only while depth writing is on.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Gl::drawTriangles(size_t vertices) { glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices)); }

void Gl::drawIndexedInstanced(size_t indices, size_t firstIndex, size_t instances) {
    // GL wants a byte offset into the index buffer: firstIndex 6 becomes 24.
    glDrawElementsInstanced(GL_TRIANGLES, GLsizei(indices), GL_UNSIGNED_INT,
                            reinterpret_cast<void*>(firstIndex * sizeof(uint32_t)), GLsizei(instances));
}

void Gl::flush() { glFlush(); }

void Gl::readPixels(int width, int height, uint8_t* rgba) {
    // Rows are written without padding, bottom row first, so rgba needs width * height * 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}

// ---- variants

ShaderVariant* ShaderVariants::get(Gl& gl, size_t variant, const char* defines, const std::string& label, std::string& error) {
    ShaderVariant& v = variants_[variant];
    if (v.program) return &v;
    // A failed build is not repeated, so a broken shader costs one attempt and one message, not
    // one per draw.
    if (v.tried) return nullptr;
    v.tried = true;
    v.locations.assign(size_t(uniformCount_), -1);
    v.program = gl.createProgram(vs_, fs_, defines, label, uniforms_, uniformCount_, v.locations.data(), error);
    return v.program ? &v : nullptr;
}

void ShaderVariants::release(Gl& gl) {
    for (ShaderVariant& v : variants_) gl.destroy(v.program);
}

}  // namespace sky
