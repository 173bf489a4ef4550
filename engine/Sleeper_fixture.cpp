// A process that waits to be ended: the test subject of KillProcessByName.
#include <windows.h>

int main() {
    Sleep(120000);
    return 3;
}
