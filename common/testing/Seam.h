// The one way a test puts a stand-in where the system's part would be. A seam is a
// setter that takes the stand-in (null: the system's part again) and answers what it
// replaced; the scope puts the stand-in in place for as long as it lives and puts
// back what was there before, also when a test ends early at a failed assertion:
//
//   RecordingReplacer replacer;
//   qv::testing::SeamScope seam(&SetHiveReplacer, &replacer);   // declared after it
//
// ui/testing's opener and drive-source stand-ins and common/testing's server and
// registry redirects are scopes of the same kind.
#pragma once

#include <type_traits>
#include <utility>

namespace qv::testing {

template <typename Value>
class SeamScope {
  public:
    using Setter = Value (*)(Value);
    SeamScope(Setter setter, std::type_identity_t<Value> standIn)
        : setter_(setter), previous_(setter(std::move(standIn))) {}
    ~SeamScope() { setter_(std::move(previous_)); }
    SeamScope(const SeamScope&) = delete;
    SeamScope& operator=(const SeamScope&) = delete;

  private:
    Setter setter_;
    Value previous_;
};

template <typename Value>
SeamScope(Value (*)(Value), std::type_identity_t<Value>) -> SeamScope<Value>;

}  // namespace qv::testing
