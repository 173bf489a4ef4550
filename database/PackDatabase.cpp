// PackDatabase: seals a definitions script into the database file form.
//   PackDatabase <script> <output>
// The output is written beside its final name and renamed into place, so a
// failed run never leaves a half-written database.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptFile.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: PackDatabase <script> <output>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "PackDatabase: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "PackDatabase: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> file;
    if (!qv::scriptfile::SealScriptFile(script, file)) {
        std::fprintf(stderr, "PackDatabase: cannot seal %s\n", argv[1]);
        return 1;
    }
    const std::string output = argv[2];
    const std::string temporary = output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        out.close();
        if (!out) {
            std::remove(temporary.c_str());
            std::fprintf(stderr, "PackDatabase: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    std::remove(output.c_str());  // the C run time's rename does not replace
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::fprintf(stderr, "PackDatabase: cannot rename %s\n", temporary.c_str());
        return 1;
    }
    return 0;
}
