// Returns its carrier to one of the first five spawn points 4 s after it enters water, with a
// message shown in the meantime.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/registry.h"

namespace sky {

// Fields in their long-standing order, the private one in place among them.
class Respawn : public Component {
public:
    std::vector<Ref<GameObject>> spawnPoints;
    Ref<GameObject> TextField;

private:
    bool F1 = true;  // no respawn is pending

public:
    int32_t randomNum = 0;  // the spawn point chosen last

    void start() override;
    void onTriggerEnter(Collider& other) override;

private:
    Sequence Respawning();
};

void registerRespawn(Registry& registry);

}  // namespace sky
