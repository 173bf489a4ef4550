// The Security Center reached through WMI: the administrative locator, the namespace
// "root\SecurityCenter" and the class "QuellivarnoProduct". Every interface comes from
// a call whose result was checked; none is used when the call failed.
#include <wbemcli.h>

#include <vector>

#include "common/AnsiText.h"
#include "common/ComPtr.h"
#include "engine/system/SecurityCenter.h"

namespace qv::engine {

namespace {

constexpr const char kNamespace[] = "root\\SecurityCenter";
constexpr const char kProductClass[] = "QuellivarnoProduct";
constexpr LONG kConnectUseMaxWait = 0x80;  // WBEM_FLAG_CONNECT_USE_MAX_WAIT
// CLSID_WbemAdministrativeLocator.
constexpr CLSID kAdministrativeLocator = {
    0xcb8555cc, 0x9128, 0x11d1, {0xad, 0x9b, 0x00, 0xc0, 0x4f, 0xd8, 0xfd, 0xff}};

std::wstring Wide(const char* text) {
    std::wstring result;
    for (; *text; ++text) result += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return result;
}

class WmiObject : public ISecurityCenterObject {
  public:
    explicit WmiObject(ComPtr<IWbemClassObject> object) : object_(std::move(object)) {}

    IWbemClassObject* Get() const { return object_.Get(); }

    HRESULT GetDisplayName(std::string& name, bool& isString) override {
        VARIANT value;
        VariantInit(&value);
        const HRESULT hr = object_->Get(L"displayName", 0, &value, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        isString = value.vt == VT_BSTR && value.bstrVal;
        if (isString) name = AnsiFromWide(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)));
        VariantClear(&value);
        return S_OK;
    }

    HRESULT PutString(const char* property, const std::string& text) override {
        ScopedBstr bstr(text);
        if (!bstr.Get()) return E_OUTOFMEMORY;
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = bstr.Get();
        return object_->Put(Wide(property).c_str(), 0, &value, 0);
    }

    HRESULT PutBool(const char* property, bool flag) override {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BOOL;
        value.boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
        return object_->Put(Wide(property).c_str(), 0, &value, 0);
    }

    HRESULT SpawnInstance(std::unique_ptr<ISecurityCenterObject>& instance) override {
        ComPtr<IWbemClassObject> spawned;
        const HRESULT hr = object_->SpawnInstance(0, spawned.Receive());
        if (FAILED(hr)) return hr;
        if (!spawned) return E_POINTER;
        instance = std::make_unique<WmiObject>(std::move(spawned));
        return S_OK;
    }

  private:
    ComPtr<IWbemClassObject> object_;
};

class WmiSecurityCenter : public ISecurityCenter {
  public:
    void InitializeSecurity() override {
        CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                             RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr);
    }

    HRESULT Connect() override {
        ComPtr<IWbemLocator> locator;
        HRESULT hr = CoCreateInstance(kAdministrativeLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                      locator.ReceiveVoid());
        if (FAILED(hr)) return hr;
        if (!locator) return E_POINTER;
        ScopedBstr name(kNamespace);
        hr = locator->ConnectServer(name.Get(), nullptr, nullptr, nullptr, kConnectUseMaxWait, nullptr,
                                    nullptr, services_.Receive());
        if (FAILED(hr)) return hr;
        return services_ ? S_OK : E_POINTER;
    }

    HRESULT QueryProducts() override {
        if (!services_) return E_UNEXPECTED;
        ScopedBstr language("WQL");
        ScopedBstr query(std::string("SELECT * FROM ") + kProductClass);
        const HRESULT hr = services_->ExecQuery(language.Get(), query.Get(), 0, nullptr, results_.Receive());
        if (FAILED(hr)) return hr;
        return results_ ? S_OK : E_POINTER;
    }

    HRESULT NextProduct(std::unique_ptr<ISecurityCenterObject>& object) override {
        if (!results_) return E_UNEXPECTED;
        ComPtr<IWbemClassObject> next;
        ULONG returned = 0;
        const HRESULT hr = results_->Next(WBEM_INFINITE, 1, next.Receive(), &returned);
        if (FAILED(hr)) return hr;
        if (returned != 1 || !next) return S_FALSE;
        object = std::make_unique<WmiObject>(std::move(next));
        return S_OK;
    }

    HRESULT GetProductClass(std::unique_ptr<ISecurityCenterObject>& object) override {
        if (!services_) return E_UNEXPECTED;
        ComPtr<IWbemClassObject> productClass;
        ScopedBstr name(kProductClass);
        const HRESULT hr = services_->GetObject(name.Get(), 0, nullptr, productClass.Receive(), nullptr);
        if (FAILED(hr)) return hr;
        if (!productClass) return E_POINTER;
        object = std::make_unique<WmiObject>(std::move(productClass));
        return S_OK;
    }

    HRESULT PutInstance(ISecurityCenterObject& object) override {
        if (!services_) return E_UNEXPECTED;
        auto* wmiObject = dynamic_cast<WmiObject*>(&object);
        if (!wmiObject) return E_INVALIDARG;
        return services_->PutInstance(wmiObject->Get(), WBEM_FLAG_CREATE_OR_UPDATE, nullptr, nullptr);
    }

  private:
    ComPtr<IWbemServices> services_;
    ComPtr<IEnumWbemClassObject> results_;
};

}  // namespace

std::unique_ptr<ISecurityCenter> CreateWmiSecurityCenter() {
    return std::make_unique<WmiSecurityCenter>();
}

}  // namespace qv::engine
