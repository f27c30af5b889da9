// The floor the window benchmark measures the game against: a minimal SDL2 window with a
// GLES 3.0 context that only clears and swaps, uncapped, on the same present path the game
// takes (SKYLANE_GL=egl|glx, GLX's ES profile by default on X11), with the rasteriser threads it
// takes (bench_window sets LP_NUM_THREADS as the game would). Run by bench_window; on its
// own: `bench_window_clear SECONDS [triangle]` prints the first frame's monotonic time, then one
// frame time in microseconds per line. With `triangle` it also draws one small depth-tested
// triangle a frame: what any program that draws pays, in memory above all — a software GL
// compiles its shaders then.
#include <EGL/egl.h>
#include <GLES3/gl3.h>
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && argv[1][0] == '-') {  // e.g. `make bench` passing Google Benchmark flags
        std::fprintf(stderr, "bench_window_clear: run by bench_window (or: bench_window_clear SECONDS [triangle])\n");
        return 0;
    }
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    bool triangle = argc > 2 && std::strcmp(argv[2], "triangle") == 0;
    const char* gl = std::getenv("SKYLANE_GL");
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_X11_FORCE_EGL, gl && std::strcmp(gl, "egl") == 0 ? "1" : "0",
                            SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "no video: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("clear", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                          SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "no GLES 3.0 context: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetSwapInterval(0);
    std::fprintf(stderr, "%s: GLES 3.0 over %s\n", triangle ? "one triangle" : "clear-and-swap",
                 eglGetCurrentContext() != EGL_NO_CONTEXT ? "EGL" : "GLX");

    if (triangle) {
        const char* vs = "#version 300 es\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.5, 1.0); }\n";
        const char* fs = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0, 0.5, 0.2, 1.0); }\n";
        auto shader = [](GLenum type, const char* source) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &source, nullptr);
            glCompileShader(s);
            return s;
        };
        GLuint program = glCreateProgram();
        glAttachShader(program, shader(GL_VERTEX_SHADER, vs));
        glAttachShader(program, shader(GL_FRAGMENT_SHADER, fs));
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            std::fprintf(stderr, "one triangle: its shaders do not link\n");
            return 1;
        }
        const float corners[] = {-0.1f, -0.1f, 0.1f, -0.1f, 0.0f, 0.1f};
        GLuint vao = 0, vbo = 0;
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        glUseProgram(program);
        glEnable(GL_DEPTH_TEST);
    }
    std::vector<long long> stamps;
    long long start = monotonicNs(), until = start + (long long)(seconds * 1e9);
    for (int frame = 0;; ++frame) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {}
        glClearColor(0.2f, 0.4f, float(frame % 256) / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (triangle) glDrawArrays(GL_TRIANGLES, 0, 3);
        SDL_GL_SwapWindow(window);
        stamps.push_back(monotonicNs());
        if (stamps.back() >= until) break;
    }
    std::printf("first %lld\n", stamps.front());
    for (size_t i = 1; i < stamps.size(); ++i) std::printf("%lld\n", (stamps[i] - stamps[i - 1]) / 1000);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
