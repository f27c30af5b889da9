// The runner's hooks into the simulated ad networks: `--ads fill|nofill|slow` and `--print-ads`.
#pragma once

#include <ostream>
#include <string_view>

namespace sky {

class Engine;

// fill: every advert loads after 1 s; nofill: every load fails after 1 s and no video is ever
// ready; slow: adverts load after 10 s. Returns false (and changes nothing) for another name.
bool applyAdsPreset(Engine& engine, std::string_view preset);

// One line per advert request of the run, in order (see AdRequestRecord::line).
void printAdRequests(Engine& engine, std::ostream& out);

}  // namespace sky
