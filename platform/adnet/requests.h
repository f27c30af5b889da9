// Every advert request of a run, in order, as the simulated networks received it: what tests and
// the runner's --print-ads inspect. One log per engine, shared by both networks.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/adnet/ad_types.h"
#include "platform/core/service.h"

namespace sky {

enum class AdRequestKind { Banner, Interstitial, Video };

struct AdRequestRecord {
    AdRequestKind kind = AdRequestKind::Banner;
    std::string unit;  // ad unit id; for a video, its placement ("" for the default placement)
    AdSize size;       // banners only
    bool childDirected = false;  // banners and interstitials

    // "banner UNIT 320x50 child-directed=true", "interstitial UNIT child-directed=false",
    // "video PLACEMENT" ("default" for the default placement).
    std::string line() const;
};

class AdRequestLog : public Service {
public:
    explicit AdRequestLog(Engine& engine) : Service(engine) {}

    void add(AdRequestRecord record) { records_.push_back(std::move(record)); }
    const std::vector<AdRequestRecord>& records() const { return records_; }
    std::vector<AdRequestRecord> records(AdRequestKind kind) const;
    void clear() { records_.clear(); }

private:
    std::vector<AdRequestRecord> records_;
};

}  // namespace sky
