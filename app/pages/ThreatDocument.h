// The threat page as the threat information window fills it: a document whose
// elements are found by id, and the one routine that puts a threat into them.
// The web view's HTML document and the window's own native view are both such
// documents, so the same filling serves either.
//
//   ThreatFields fields{"EICAR-Test-File", "test file", 3, "463"};
//   FillThreatDocument(document, fields, addresses);
//   // "subtype" shows the name, "type" the category, "image" the picture of
//   // level 3 with the text "Threat level 3", and "fullreport" links to
//   // <report address>?ID=463.
#pragma once

#include <string>
#include <vector>

namespace qv::app {

// The ids of the threat page's elements.
inline constexpr char kThreatNameElement[] = "subtype";
inline constexpr char kThreatCategoryElement[] = "type";
inline constexpr char kThreatImageElement[] = "image";
inline constexpr char kThreatReportElement[] = "fullreport";

// What an element must be for a step of the filling: any element takes a text;
// only an image takes a picture and only a link an address.
enum class ThreatElementKind { kText, kImage, kLink };

class IThreatDocument {
  public:
    virtual ~IThreatDocument() = default;
    // True when the document has an element `id` of that kind.
    virtual bool HasElement(const char* id, ThreatElementKind kind) = 0;
    // Each answers false, and changes nothing, when the element is missing or
    // not of the kind needed.
    virtual bool SetElementText(const char* id, const std::string& text) = 0;
    virtual bool SetElementImage(const char* id, const std::string& source,
                                 const std::string& alternative) = 0;
    virtual bool SetElementLink(const char* id, const std::string& address) = 0;
};

// The threat shown; a level of 1 to 10 has a picture.
struct ThreatFields {
    std::string name;
    std::string category;
    int level = 1;
    std::string definitionId;
};

// Where the page, its ten level pictures and the full report live.
struct ThreatAddresses {
    std::string page;
    std::vector<std::string> levelPictures;  // level 1 first
    std::string report;
};

// The steps of the filling that took effect, as bits.
enum ThreatFillStep : unsigned {
    kFilledName = 1,
    kFilledCategory = 2,
    kFilledImage = 4,
    kFilledReport = 8,
};

// Fills the four elements; each step stands alone, so a missing element or one
// of another kind only skips its own step. The picture is set only for a level
// of 1 to 10 that has an address. Returns the steps that took effect.
unsigned FillThreatDocument(IThreatDocument& document, const ThreatFields& fields,
                            const ThreatAddresses& addresses);

// True when the document has all four elements, each of its kind: such a
// document is the threat page itself and may be shown.
bool IsThreatPage(IThreatDocument& document);

// The full report of a threat: the report address, "?ID=" and the definition
// id encoded as a query value.
std::string ThreatReportAddress(const std::string& report, const std::string& definitionId);

// True for "http://" and "https://" addresses with a host (any case): the only
// addresses the threat page may open in a browser window.
bool IsWebPageAddress(const std::string& address);

}  // namespace qv::app
