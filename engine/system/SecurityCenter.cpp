#include "engine/system/SecurityCenter.h"

#include "common/LogFile.h"

namespace qv::engine {

namespace {

// Finds the instance whose displayName equals appName. False when the walk failed; a
// walk that ran out leaves found empty.
bool FindProduct(ISecurityCenter& center, const std::string& appName, CLogFile* log,
                 std::unique_ptr<ISecurityCenterObject>& found) {
    for (;;) {
        std::unique_ptr<ISecurityCenterObject> object;
        const HRESULT hr = center.NextProduct(object);
        if (FAILED(hr)) {
            LogMessage(log, "\tNext failed: 0x%08lX", static_cast<unsigned long>(hr));
            return false;
        }
        const int returned = (hr == S_OK && object) ? 1 : 0;
        LogMessage(log, "\tNext: %d", returned);
        if (!returned) return true;
        std::string name;
        bool isString = false;
        if (SUCCEEDED(object->GetDisplayName(name, isString)) && isString && name == appName) {
            LogMessage(log, "\tFound app's entry");
            found = std::move(object);
            return true;
        }
    }
}

bool PutProperties(ISecurityCenterObject& object, const SecurityCenterProduct& product, CLogFile* log) {
    if (FAILED(object.PutString("displayName", product.appName))) return false;
    LogMessage(log, "\tPut: displayName");
    if (FAILED(object.PutString("pathToSignedProductExe", product.appPath)))
        LogMessage(log, "\tPut failed: pathToSignedProductExe");
    if (FAILED(object.PutBool("productEnabled", product.running))) return false;
    LogMessage(log, "\tPut: productEnabled");
    if (FAILED(object.PutBool("productUptoDate", product.upToDate))) return false;
    LogMessage(log, "\tPut: productUptoDate");
    return true;
}

bool Register(ISecurityCenter& center, const SecurityCenterProduct& product, CLogFile* log) {
    if (FAILED(center.Connect())) return false;
    LogMessage(log, "\tConnectServer: service");
    if (FAILED(center.QueryProducts())) return false;
    LogMessage(log, "\tExecQuery: pResults");

    std::unique_ptr<ISecurityCenterObject> instance;
    if (!FindProduct(center, product.appName, log, instance)) return false;
    if (!instance) {
        std::unique_ptr<ISecurityCenterObject> productClass;
        if (FAILED(center.GetProductClass(productClass)) || !productClass) return false;
        LogMessage(log, "\tGetObject: pNewInst");
        if (FAILED(productClass->SpawnInstance(instance)) || !instance) return false;
    }
    if (!PutProperties(*instance, product, log)) return false;
    if (FAILED(center.PutInstance(*instance))) return false;
    LogMessage(log, "\tPutInstance");
    return true;
}

}  // namespace

bool RegisterWithSecurityCenter(ISecurityCenter& center, const SecurityCenterProduct& product,
                                CLogFile* log) {
    LogMessage(log, "Updating Security Center Info: %s, %s, %d, %d", product.appName.c_str(),
               product.appPath.c_str(), product.upToDate ? 1 : 0, product.running ? 1 : 0);
    center.InitializeSecurity();
    const bool registered = Register(center, product, log);
    LogMessage(log, "\tDone");
    return registered;
}

}  // namespace qv::engine
