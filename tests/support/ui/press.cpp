// TestWorld::press, apart from the rest so that only the binaries that declare the UI module
// link it.
#include "platform/ui/ui.h"
#include "tests/support/test_world.h"

namespace sky::test {

void TestWorld::press(const std::string& buttonPath) {
    GameObject* o = engine_->find(buttonPath);
    if (!o) throw std::runtime_error("no active object at " + buttonPath);
    Button* b = o->getComponent<Button>();
    if (!b) throw std::runtime_error("no Button at " + buttonPath);
    b->click();
}

}  // namespace sky::test
