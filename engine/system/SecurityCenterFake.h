// An in-memory Security Center namespace for tests: instances are property maps, and
// any step can be made to fail.
#pragma once

#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "engine/system/SecurityCenter.h"

namespace qv::engine::testing {

class FakeSecurityCenter : public ISecurityCenter {
  public:
    using Value = std::variant<std::string, bool, long>;
    using Instance = std::map<std::string, Value>;

    // Steps that fail when named here: "Connect", "Query", "Next", "GetObject", "Spawn",
    // "PutInstance", or "Put:<property>".
    std::set<std::string> failing;
    // The saved instances, and the properties put, in order, on the last object.
    std::vector<Instance> instances;
    std::vector<std::string> putOrder;

    void InitializeSecurity() override {}
    HRESULT Connect() override { return Step("Connect"); }
    HRESULT QueryProducts() override {
        next_ = 0;
        return Step("Query");
    }
    HRESULT NextProduct(std::unique_ptr<ISecurityCenterObject>& object) override {
        if (FAILED(Step("Next"))) return E_FAIL;
        if (next_ >= instances.size()) return S_FALSE;
        object = std::make_unique<Object>(*this, static_cast<int>(next_), instances[next_]);
        ++next_;
        return S_OK;
    }
    HRESULT GetProductClass(std::unique_ptr<ISecurityCenterObject>& object) override {
        if (FAILED(Step("GetObject"))) return E_FAIL;
        object = std::make_unique<Object>(*this, kClassObject, Instance{});
        return S_OK;
    }
    HRESULT PutInstance(ISecurityCenterObject& object) override {
        if (FAILED(Step("PutInstance"))) return E_FAIL;
        auto& fake = static_cast<Object&>(object);
        if (fake.index == kNewInstance)
            instances.push_back(fake.properties);
        else
            instances[static_cast<size_t>(fake.index)] = fake.properties;
        return S_OK;
    }

  private:
    static constexpr int kNewInstance = -1;
    static constexpr int kClassObject = -2;

    struct Object : ISecurityCenterObject {
        Object(FakeSecurityCenter& center, int index, Instance properties)
            : center(center), index(index), properties(std::move(properties)) {}
        HRESULT GetDisplayName(std::string& name, bool& isString) override {
            auto found = properties.find("displayName");
            isString = found != properties.end() && std::holds_alternative<std::string>(found->second);
            if (isString) name = std::get<std::string>(found->second);
            return S_OK;
        }
        HRESULT PutString(const char* property, const std::string& value) override {
            return Put(property, value);
        }
        HRESULT PutBool(const char* property, bool value) override { return Put(property, value); }
        HRESULT SpawnInstance(std::unique_ptr<ISecurityCenterObject>& instance) override {
            if (FAILED(center.Step("Spawn"))) return E_FAIL;
            instance = std::make_unique<Object>(center, kNewInstance, Instance{});
            return S_OK;
        }
        HRESULT Put(const char* property, Value value) {
            if (FAILED(center.Step(std::string("Put:") + property))) return E_FAIL;
            center.putOrder.push_back(property);
            properties[property] = std::move(value);
            return S_OK;
        }
        FakeSecurityCenter& center;
        int index;
        Instance properties;
    };

    HRESULT Step(const std::string& name) { return failing.count(name) ? E_FAIL : S_OK; }

    size_t next_ = 0;
};

}  // namespace qv::engine::testing
