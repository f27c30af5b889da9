// Shared set-up for the shell's tests: a headless world on the real scenes, the date fixed, the
// simulated ad networks told to fill or not.
#pragma once

#include <gtest/gtest.h>

#include "platform/adnet/ad_network.h"
#include "platform/adnet/requests.h"
#include "platform/adnet/video_network.h"
#include "platform/audio/audio.h"
#include "platform/device/device.h"
#include "platform/storage/prefs.h"
#include "tests/support/test_world.h"

namespace sky::test {

class ShellTest : public ::testing::Test {
protected:
    ShellTest() { device().setNow(LocalDateTime{2024, 6, 15, 12, 0, 0}); }

    Prefs& prefs() { return world.engine().service<Prefs>(); }
    Device& device() { return world.engine().service<Device>(); }
    Audio& audio() { return world.engine().service<Audio>(); }
    AdNetwork& adNetwork() { return world.engine().service<AdNetwork>(); }
    VideoNetwork& video() { return world.engine().service<VideoNetwork>(); }
    std::vector<AdRequestRecord> requests(AdRequestKind kind) {
        return world.engine().service<AdRequestLog>().records(kind);
    }
    void noFill() {
        adNetwork().settings.interstitial.fill = false;
        adNetwork().settings.banner.fill = false;
        video().settings.fill = false;
    }
    const std::string& scene() { return world.engine().sceneName(); }
    bool shown(const std::string& path) { return world.get(path).activeInHierarchy(); }

    TestWorld world;
};

}  // namespace sky::test
