// Random files as executable images: the reader must answer valid or throw, never
// read outside the file, and leave the position at 0; so must the program test of
// the deep scan (ExecutableType.h), which never throws on a readable file. The input is laid over a
// valid image (byte by byte, exclusive or), so that the mutations reach the deeper
// headers; an odd first byte cuts the image at the input's length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "ExecutableType.h"
#include "IFile.h"
#include "PatternDatabase.h"
#include "PortableExecutable.h"
#include "TestImage.h"

namespace {

void Check(const std::vector<unsigned char>& bytes, const qv::scan::PatternDatabase& database) {
    qv::scan::MemoryFile file("fuzz", bytes.data(), bytes.size());
    qv::scan::PortableExecutable image;
    try {
        image.Parse(&file);
    } catch (const std::runtime_error&) {
        if (image.Valid()) std::abort();
    }
    if (file.Position() != 0) std::abort();
    if (image.EntryPointKnown() && !image.Valid()) std::abort();
    for (const auto& record : database.Records())
        (void)qv::scan::CheckLocation(image, record, bytes.size() / 2, bytes.size());
    const qv::scan::BinaryType type = qv::scan::ExecutableTypeOf(file, bytes.size(), "fuzz.com");
    if (file.Position() != 0) std::abort();
    if ((type == qv::scan::BinaryType::Image32 || type == qv::scan::BinaryType::Image64) && bytes.size() < 64)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qv::scan::PatternDatabase* database = [] {
        auto* db = new qv::scan::PatternDatabase();
        db->LoadText(-1,
                     "a:0:EP+3:4D5A:c:1:1\nb:0:EP-3:4D5A:c:1:1\nc:0:SL+0:4D5A:c:1:1\nd:0:S2-9:4D5A:c:1:1\n");
        db->ParsePatterns();
        return db;
    }();
    Check(std::vector<unsigned char>(data, data + size), *database);

    qv::scan::testing::TestImageSpec layout;
    layout.pe32Plus = size > 1 && (data[1] & 1);
    std::vector<unsigned char> image = qv::scan::testing::MakeTestImage(layout);
    for (std::size_t i = 2; i < size; ++i) {
        if (i - 2 < image.size())
            image[i - 2] ^= data[i];
        else
            image.push_back(data[i]);
    }
    if (size > 0 && (data[0] & 1)) image.resize(size);
    Check(image, *database);
    return 0;
}
