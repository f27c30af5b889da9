// skylane: the game's executable. All of the runner's work is in runner.cpp.
#include "app/runner.h"

int main(int argc, char** argv) { return sky::runMain(argc, argv); }
