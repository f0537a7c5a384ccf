// The entry of the window suites that need nothing before the application.
#include "windowmain.h"

int main(int argc, char** argv) { return testsupport::RunWindowTests(argc, argv); }
