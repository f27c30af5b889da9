// The runner: parses skylane's own flags (no game component reads them), sets up one engine,
// loads the first scene and runs frames, headless or in the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sky {

struct RunnerOptions {
    bool help = false;  // print the usage and do nothing else
    bool headless = false;
    std::string dataDir;
    std::string scene;  // empty: the first scene of the build order
    std::optional<double> seconds;
    std::optional<long> frames;
    double frameDt = 1.0 / 60.0;
    bool frameDtGiven = false;  // on the command line; else a recording's own frame length holds
    std::vector<std::pair<std::string, int>> prefs;
    std::string script;
    bool logTime = false;
    bool printPrefs = false;
    bool printTexts = false;
    std::vector<std::string> printActive;
    std::string ads = "fill";
    bool printAds = false;
    std::string screenshot;
    int windowWidth = 1280, windowHeight = 720;
    int frameCap = 60;  // frames per second in the window; 0: uncapped
    bool demo = false;
    bool autopilot = false;  // the reference autopilot flies the scene's plane
    std::string record;      // where the autopilot writes its inputs as a script
    bool stay = false;       // the run goes on after the autopilot's flight, to its --seconds or --frames
    bool printTree = false;
    std::string today;  // "YYYY-MM-DD": the device's date for the run; empty: the clock's
};

// Parses argv; on a bad flag writes the reason and the usage line to `error` and returns nullopt.
std::optional<RunnerOptions> parseRunnerFlags(const std::vector<std::string>& args, std::string& error);
std::string runnerUsage();
int runMain(int argc, char** argv);

}  // namespace sky
