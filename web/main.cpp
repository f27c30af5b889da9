// The browser build's entry: the page passes its query as the runner's flags (see
// web/skylane-page.js); the run's end is told to the page, which stays open to show it.
#include <emscripten.h>

#include <iostream>

#include "app/runner.h"

int main(int argc, char** argv) {
    int rc = sky::runMain(argc, argv);
    std::cout.flush();
    std::cerr.flush();
    EM_ASM({ if (Module.skylaneEnded) Module.skylaneEnded($0); }, rc);
    return rc;
}
