/* A program that waits until it is ended: the process whose image a test quarantines. */
#include <windows.h>

int main(void) {
    for (;;) Sleep(1000);
}
