#include "app/pages/ThreatDocument.h"

#include "common/HttpText.h"
#include "common/StringUtil.h"
#include "ui/UrlOpener.h"

namespace qv::app {

unsigned FillThreatDocument(IThreatDocument& document, const ThreatFields& fields,
                            const ThreatAddresses& addresses) {
    unsigned filled = 0;
    if (document.SetElementText(kThreatNameElement, fields.name)) filled |= kFilledName;
    if (document.SetElementText(kThreatCategoryElement, fields.category)) filled |= kFilledCategory;
    if (fields.level >= 1 && fields.level <= 10 &&
        static_cast<size_t>(fields.level) <= addresses.levelPictures.size()) {
        const std::string alternative = "Threat level " + std::to_string(fields.level);
        if (document.SetElementImage(kThreatImageElement, addresses.levelPictures[fields.level - 1],
                                     alternative))
            filled |= kFilledImage;
    }
    if (document.SetElementLink(kThreatReportElement,
                                ThreatReportAddress(addresses.report, fields.definitionId)))
        filled |= kFilledReport;
    return filled;
}

bool IsThreatPage(IThreatDocument& document) {
    return document.HasElement(kThreatNameElement, ThreatElementKind::kText) &&
           document.HasElement(kThreatCategoryElement, ThreatElementKind::kText) &&
           document.HasElement(kThreatImageElement, ThreatElementKind::kImage) &&
           document.HasElement(kThreatReportElement, ThreatElementKind::kLink);
}

std::string ThreatReportAddress(const std::string& report, const std::string& definitionId) {
    return report + "?ID=" + qv::net::UrlEncode(definitionId);
}

bool IsWebPageAddress(const std::string& address) {
    return (StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://")) &&
           qv::ui::IsOpenableAddress(address);
}

}  // namespace qv::app
