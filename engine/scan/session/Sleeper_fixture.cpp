// A process that stays alive while a test lists it, copied under the name the test
// needs; the test ends it.
#include <windows.h>

int main() {
    Sleep(120000);
    return 3;
}
