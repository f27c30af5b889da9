/*
 * Starts one Xvfb server on first use, learns its display number through a pipe, and runs test
 * bodies in forked children pointed at that display. The constructor ends with either a display
 * name or a reason, and runChild does not check which, so callers ask ready() first. The process
 * id is kept as soon as the spawn succeeds, so the destructor stops and reaps the server even when
 * it never reported a number.
 */
#include "tests/platform/render/display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

extern char** environ;

namespace sky::test {

namespace {

std::string findOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets an empty last entry count: for "/bin:" the second round starts at 5, the
    // string's size, and looks in the current directory.
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        std::string dir = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace

VirtualDisplay& VirtualDisplay::shared() {
    // Destroyed at normal process exit, which is when Xvfb is stopped. A child of runChild leaves
    // by _exit and skips this, so it does not end the parent's server.
    static VirtualDisplay display;
    return display;
}

VirtualDisplay::VirtualDisplay() {
    std::string xvfb = findOnPath("Xvfb");
    if (xvfb.empty()) {
        reason_ = "Xvfb is not installed (Debian package xvfb); window tests need a virtual display";
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        reason_ = "no pipe for Xvfb";
        return;
    }
    // -displayfd: Xvfb picks a free display number and writes it to the pipe when ready
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {xvfb, "-displayfd", fd, "-screen", "0", "1280x720x24", "-nolisten", "tcp"};
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn is
    // done.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that dies early makes read return 0, which ends
    // the wait before the 20 seconds are up.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        reason_ = "could not start Xvfb";
        return;
    }
    pid_ = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 200) <= 0) continue;
        char buf[16];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
        // One read may bring only part of the number; the newline marks its end.
        if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) {
        reason_ = "Xvfb did not report a display";
        return;
    }
    display_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

int VirtualDisplay::runChild(const std::function<int()>& body, double seconds) const {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        setenv("DISPLAY", display_.c_str(), 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("WAYLAND_DISPLAY");
        // a window game started from here runs under the leak checker with the window's system
        // libraries (D-Bus, the GL driver, unloaded before exit), which keep a few allocations for
        // good; the headless runs check the game's own
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
        int rc = body();
        _exit(rc);  // no atexit work: the parent owns the test run
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (true) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child, which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // An exit status keeps only the low 8 bits, so a body returning -1 arrives as 255; -1 here
    // means a signal, a timeout or a failed fork.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace sky::test
