// The companion's tests run offscreen inside one Qt application object, the executable placed in
// a temporary folder (its drive event log lands there).
#include "tests/support/OffscreenTestMain.h"

int main(int argc, char** argv) { return testing_support::RunOffscreenTests(argc, argv); }
