// A virtual display for window tests: one Xvfb for the test binary, and a way to run a window
// build in a child process on it so its GL state and exit never touch the test process.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace sky::test {

class VirtualDisplay {
public:
    // Starts Xvfb at 1280x720x24 on the first call; later calls share it.
    static VirtualDisplay& shared();
    ~VirtualDisplay();

    bool ready() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    const std::string& whyNot() const { return reason_; }

    // Runs `body` in a child process with DISPLAY set to this display, software GL and no leak
    // check for the window games it starts; its return value is the child's exit code, -1 when
    // it crashed or ran past `seconds`.
    int runChild(const std::function<int()>& body, double seconds = 120) const;

private:
    VirtualDisplay();
    std::string display_;
    std::string reason_;
    int pid_ = -1;
};

}  // namespace sky::test
