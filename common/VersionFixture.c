/* A module that exists only to carry (or lack) a version resource for the tests. */
#include <windows.h>

__declspec(dllexport) int VersionFixtureMarker(void) { return 42; }
