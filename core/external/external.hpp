#pragma once
// The values a movie exchanges with the script environment of its host
// (ExternalInterface calls and callbacks), the player's ExternalInterface state
// and the host's interface to it.
//
// `external::Value` is owned, independent of both script engines and of the
// collected heap: it may be kept, sent to the host and dropped at any time. The
// engines convert their own values to and from it (core/avm1/globals/
// external_interface.cpp for AVM1).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gc/gc.hpp"

namespace vindle {

struct UpdateContext;

namespace external {

// Conversions from a script engine stop descending past this depth (the deeper
// value becomes Null), so a deep or self-containing object cannot overflow the stack.
inline constexpr unsigned MAX_VALUE_DEPTH = 256;

struct Value {
    // In this order.
    enum class Kind : uint8_t { Undefined, Null, Bool, Number, String, Object, List };

    Kind kind = Kind::Undefined;
    bool boolean = false;
    double number = 0.0;
    std::string string;
    // Kept sorted by key (byte-wise order of the UTF-8 text); a key occurs once.
    std::map<std::string, Value> object;
    std::vector<Value> list;

    // Defined in external.cpp, so that the map and vector copies they make are
    // compiled once.
    static Value undefined();
    static Value null();
    static Value from_bool(bool b);
    static Value from_number(double n);
    static Value from_string(std::string s);
    static Value from_object(std::map<std::string, Value> entries);
    static Value from_list(std::vector<Value> items);
    static Value of(Kind k);

    friend bool operator==(const Value&, const Value&);
};

// The structured debug form used when host calls are logged: Undefined, Null,
// Bool(true), Number(1.5), String("a\"b"), Object({"k": Null}), List([Null]).
// The pretty form puts every field and entry on its own line, indented by four
// spaces, each followed by a comma.
std::string debug_string(const Value& v, bool pretty = false);

// A script function the host may call by name: AVM1 (the engine's record of
// the `this` value and the method) or AVM2 (the function object). The object is
// the engine's and is kept alive while registered.
struct Callback {
    enum class Kind : uint8_t { Avm1, Avm2 };
    Kind kind = Kind::Avm1;
    gc::DynamicRoot<gc::Object> object;
};

}  // namespace external

// The host's script environment.
class ExternalInterfaceProvider {
public:
    virtual ~ExternalInterfaceProvider() = default;
    // A call of the host's method `name` with converted arguments.
    virtual external::Value call_method(UpdateContext& context, std::string_view name,
                                        std::span<const external::Value> args) = 0;
    // A callback can now be called (not sent when a script adds one).
    virtual void on_callback_available(std::string_view name) = 0;
    // The movie's id in the host page, if any.
    virtual std::optional<std::string> get_id() = 0;
};

// The player's ExternalInterface: the host's provider, when it gave one, and the
// callbacks scripts registered.
class ExternalInterface {
public:
    ExternalInterface() = default;
    explicit ExternalInterface(std::shared_ptr<ExternalInterfaceProvider> provider)
        : provider_(std::move(provider)) {}

    // Scripts see ExternalInterface as available exactly when a provider is present.
    bool available() const { return provider_ != nullptr; }
    ExternalInterfaceProvider* provider() const { return provider_.get(); }
    void set_provider(std::shared_ptr<ExternalInterfaceProvider> provider) {
        provider_ = std::move(provider);
    }

    // Registers `callback` under `name`, replacing one of the same name (names
    // compare byte for byte).
    void add_callback(std::string name, external::Callback callback);
    void remove_callback(std::string_view name);
    const external::Callback* get_callback(std::string_view name) const;
    const std::map<std::string, external::Callback>& callbacks() const { return callbacks_; }

private:
    std::shared_ptr<ExternalInterfaceProvider> provider_;
    std::map<std::string, external::Callback> callbacks_;
};

}  // namespace vindle
