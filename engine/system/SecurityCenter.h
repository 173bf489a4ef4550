// The product's registration in the Windows Security Center: one instance of the class
// "QuellivarnoProduct" in the namespace "root\SecurityCenter", found by its displayName.
//
// The namespace is reached through ISecurityCenter so that the registration steps can be
// tested where the namespace does not exist: WmiSecurityCenter talks to WMI (loaded at
// run time through COM), and tests use an in-memory namespace of their own.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

class CLogFile;

namespace qv::engine {

// One object of the namespace: a product instance or the product class.
class ISecurityCenterObject {
  public:
    virtual ~ISecurityCenterObject() = default;
    // The displayName; isString is false when the property holds no string.
    virtual HRESULT GetDisplayName(std::string& name, bool& isString) = 0;
    virtual HRESULT PutString(const char* property, const std::string& value) = 0;
    virtual HRESULT PutBool(const char* property, bool value) = 0;
    // A new, unsaved instance of this class object.
    virtual HRESULT SpawnInstance(std::unique_ptr<ISecurityCenterObject>& instance) = 0;
};

class ISecurityCenter {
  public:
    virtual ~ISecurityCenter() = default;
    // Sets the process's default COM security (impersonation level impersonate); the
    // answer does not matter (it fails once COM security was set).
    virtual void InitializeSecurity() = 0;
    // Creates the locator and connects to "root\SecurityCenter".
    virtual HRESULT Connect() = 0;
    // Starts the query "SELECT * FROM QuellivarnoProduct".
    virtual HRESULT QueryProducts() = 0;
    // The next instance of the query: S_OK with an object, or a success code other than
    // S_OK (and no object) when the results ran out.
    virtual HRESULT NextProduct(std::unique_ptr<ISecurityCenterObject>& object) = 0;
    // The class object "QuellivarnoProduct".
    virtual HRESULT GetProductClass(std::unique_ptr<ISecurityCenterObject>& object) = 0;
    // Creates or updates the instance in the namespace.
    virtual HRESULT PutInstance(ISecurityCenterObject& object) = 0;
};

// What the product tells the Security Center.
struct SecurityCenterProduct {
    std::string appName;
    std::string appPath;
    bool upToDate = false;
    bool running = false;
};

// Adds or updates the product's instance (found by its displayName, compared exactly)
// with displayName, pathToSignedProductExe, productEnabled and productUptoDate in this
// order, and saves it. Logs each step it reached into log (may be null). True only when
// the instance was saved; a failure to write the path alone is logged and tolerated.
// Side effects: creates or changes the instance in the namespace.
bool RegisterWithSecurityCenter(ISecurityCenter& center, const SecurityCenterProduct& product, CLogFile* log);

// The Security Center reached through WMI. COM must be initialised on the calling thread.
std::unique_ptr<ISecurityCenter> CreateWmiSecurityCenter();

}  // namespace qv::engine
