#pragma once
// The record of script features that are not implemented exactly yet. The first
// meeting of each distinct stub is logged as a warning; later meetings are
// silent. Recording never fails and never changes what the script sees.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace vindle {

struct Stub {
    enum class Form : uint8_t {
        Avm1Method,       // class, member, optional detail
        Avm2Method,       // class, member, optional detail
        Avm2Getter,       // class, member
        Avm2Setter,       // class, member
        Avm2Constructor,  // class, optional detail
        Other,            // class, member, optional detail (free form)
    };
    Form form = Form::Other;
    std::string class_name;
    std::string member;
    std::optional<std::string> detail;

    static Stub avm1_method(std::string cls, std::string method, std::optional<std::string> detail = {}) {
        return Stub{Form::Avm1Method, std::move(cls), std::move(method), std::move(detail)};
    }
    static Stub avm2_method(std::string cls, std::string method, std::optional<std::string> specifics = {}) {
        return Stub{Form::Avm2Method, std::move(cls), std::move(method), std::move(specifics)};
    }
    static Stub avm2_getter(std::string cls, std::string property) {
        return Stub{Form::Avm2Getter, std::move(cls), std::move(property), {}};
    }
    static Stub avm2_setter(std::string cls, std::string property) {
        return Stub{Form::Avm2Setter, std::move(cls), std::move(property), {}};
    }
    static Stub avm2_constructor(std::string cls, std::optional<std::string> specifics = {}) {
        return Stub{Form::Avm2Constructor, std::move(cls), {}, std::move(specifics)};
    }
    static Stub other(std::string cls, std::string method, std::optional<std::string> detail = {}) {
        return Stub{Form::Other, std::move(cls), std::move(method), std::move(detail)};
    }

    auto operator<=>(const Stub& o) const {
        return std::tie(form, class_name, member, detail) <=>
               std::tie(o.form, o.class_name, o.member, o.detail);
    }
    bool operator==(const Stub&) const = default;
};

// The text logged for a stub.
std::string to_string(const Stub& stub);

class StubCollection {
public:
    // Records the stub; logs "Encountered stub: " + its text the first time.
    // Returns whether it was new (for tests; callers ignore it).
    bool encounter(const Stub& stub);
    size_t size() const { return met_.size(); }
    bool contains(const Stub& stub) const { return met_.contains(stub); }

private:
    std::set<Stub> met_;
};

}  // namespace vindle
