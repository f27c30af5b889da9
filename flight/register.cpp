#include "flight/register.h"

#include "flight/aeroplane_controller.h"
#include "flight/aeroplane_user_control_4axis.h"
#include "flight/animated_text.h"
#include "flight/demo.h"

namespace sky {

void registerFlight(Registry& registry) {
    registerAeroplaneController(registry);
    registerAeroplaneUserControl4Axis(registry);
    registerFlightDemo(registry);
    registerAnimatedText(registry);
}

}  // namespace sky
