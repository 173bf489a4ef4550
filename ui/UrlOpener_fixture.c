/* Stands in for a browser in the tests of the ".htm" fallback: called as
   fixture --out FILE args..., it writes every argument after FILE on a line of
   its own into FILE, then a line "end". */
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc < 3 || strcmp(argv[1], "--out") != 0) return 2;
    FILE* out = fopen(argv[2], "w");
    if (!out) return 3;
    for (int i = 3; i < argc; ++i) fprintf(out, "%s\n", argv[i]);
    fprintf(out, "end\n");
    return fclose(out) == 0 ? 0 : 4;
}
