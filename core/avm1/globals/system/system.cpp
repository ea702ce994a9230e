// System, System.security, System.IME, System.Product and the placeholder
// classes (Accessibility, AssetCache, RemoteLSOUsage, flash.automation).
#include "core/avm1/globals/system/system.hpp"

#include <vector>

#include "base/expected.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/object.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "core/display_object/display_object.hpp"

namespace vindle::avm1::system {

namespace {

constexpr uint16_t DE = Attribute::DONT_ENUM;
constexpr uint16_t DD = Attribute::DONT_DELETE;
constexpr uint16_t RO = Attribute::READ_ONLY;
constexpr uint16_t V6 = Attribute::VISIBLE_FROM_6;

Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value(); }

void stub(Activation& a, const char* cls, const char* member) {
    a.context.encounter_stub(Stub::avm1_method(cls, member));
}

SystemSettings& fallback_settings() {
    static SystemSettings s;
    return s;
}

// ---- System ----

Result<Value> get_exact_settings(Activation& a, Object, std::span<const Value>) {
    return Value::boolean(a.context.system ? a.context.system->exact_settings
                                           : fallback_settings().exact_settings);
}
Result<Value> set_exact_settings(Activation& a, Object, std::span<const Value> args) {
    const bool v = arg(args, 0).as_bool(a.swf_version);
    if (a.context.system) a.context.system->exact_settings = v;
    return Value();
}
Result<Value> get_use_codepage(Activation& a, Object, std::span<const Value>) {
    return Value::boolean(a.context.system ? a.context.system->use_codepage
                                           : fallback_settings().use_codepage);
}
Result<Value> set_use_codepage(Activation& a, Object, std::span<const Value> args) {
    const bool v = arg(args, 0).as_bool(a.swf_version);
    if (a.context.system) a.context.system->use_codepage = v;
    return Value();
}
Result<Value> set_clipboard(Activation& a, Object, std::span<const Value> args) {
    auto text = VINDLE_TRY(arg(args, 0).coerce_to_string(a));
    if (a.context.ui) a.context.ui->set_clipboard_content(text.to_utf8());
    return Value();
}
Result<Value> show_settings(Activation& a, Object, std::span<const Value> args) {
    const Value panel = args.empty() ? Value(0.0) : args[0];
    VINDLE_TRY_VOID(panel.coerce_to_f64(a));
    stub(a, "System", "showSettings");
    return Value();
}
Result<Value> on_status(Activation& a, Object, std::span<const Value>) {
    stub(a, "System", "onStatus");
    return Value();
}

// ---- System.security ----

Result<Value> allow_domain(Activation& a, Object, std::span<const Value> args) {
    stub(a, "System.security", "allowDomain");
    return Value::boolean(!args.empty());
}
template <const char* Member>
Result<Value> security_stub(Activation& a, Object, std::span<const Value>) {
    stub(a, "System.security", Member);
    return Value();
}
constexpr char ALLOW_INSECURE_DOMAIN[] = "allowInsecureDomain";
constexpr char LOAD_POLICY_FILE[] = "loadPolicyFile";
constexpr char CHOOSE_LOCAL_SWF_PATH[] = "chooseLocalSwfPath";
constexpr char ESCAPE_DOMAIN[] = "escapeDomain";
constexpr char POLICY_FILE_RESOLVER[] = "PolicyFileResolver";

Result<Value> sandbox_type(Activation& a, Object, std::span<const Value>) {
    common::SwfMovie movie;
    if (a.base_clip) movie = a.base_clip->movie();
    if (!movie) movie = a.context.root_movie();
    if (!movie) return Value();
    return Value(a.str(sandbox_name(movie->sandbox_type())));
}

// ---- System.IME ----

Result<Value> ime_false(Activation&, Object, std::span<const Value>) { return Value::boolean(false); }
Result<Value> ime_true(Activation&, Object, std::span<const Value>) { return Value::boolean(true); }
Result<Value> ime_conversion_mode(Activation& a, Object, std::span<const Value>) {
    return Value(a.str("KOREAN"));
}

// ---- System.Product ----

// Called as a function it gives undefined; `new` gives the new object.
Result<Value> product_call(Activation& a, Object self, std::span<const Value> args) {
    obj::define_value(a.gc(), self, a.str("name"), arg(args, 0), DE | DD | RO);
    return Value();
}
Result<Value> product_construct(Activation& a, Object self, std::span<const Value> args) {
    if (auto r = product_call(a, self, args); !r) return r;
    return Value(self);
}
Result<Value> product_is_running(Activation& a, Object, std::span<const Value>) {
    stub(a, "System.Product", "isRunning");
    return Value::boolean(false);
}
Result<Value> product_is_installed(Activation& a, Object, std::span<const Value>) {
    stub(a, "System.Product", "isInstalled");
    return Value::boolean(false);
}
template <const char* Member>
Result<Value> product_stub(Activation& a, Object, std::span<const Value>) {
    stub(a, "System.Product", Member);
    return Value();
}
constexpr char LAUNCH[] = "launch";
constexpr char DOWNLOAD[] = "download";
constexpr char VALIDATE[] = "validate";
constexpr char INSTALLED_VERSION[] = "installedVersion";

// ---- AssetCache, RemoteLSOUsage ----

Result<Value> asset_cache_purge(Activation& a, Object, std::span<const Value>) {
    stub(a, "AssetCache", "purge");
    return Value();
}
Result<Value> asset_cache_disk_usage(Activation& a, Object, std::span<const Value>) {
    stub(a, "AssetCache", "getDiskUsage");
    return Value(0.0);
}
Result<Value> url_page_support(Activation& a, Object, std::span<const Value>) {
    stub(a, "RemoteLSOUsage", "getURLPageSupport");
    return Value();
}

// ---- flash.automation ----

constexpr const char* STAGE_CAPTURE = "flash.automation.StageCapture";

Result<Value> stage_capture_construct(Activation& a, Object self, std::span<const Value>) {
    stub(a, STAGE_CAPTURE, "constructor");
    return Value(self);
}

// A member of an automation class by index: records its stub; an index the
// class does not list gives undefined without one.
Result<Value> automation(Activation& a, const char* cls,
                         std::span<const std::pair<uint16_t, const char*>> members, uint16_t index) {
    for (const auto& [i, name] : members)
        if (i == index) {
            stub(a, cls, name);
            return Value();
        }
    return Value();
}

constexpr std::pair<uint16_t, const char*> STAGE_CAPTURE_MEMBERS[] = {
    {0, "capture"},     {1, "cancel"},      {2, "getFileNameBase"},       {3, "setFileNameBase"},
    {4, "getClipRect"}, {5, "setClipRect"}, {6, "listenForStageCapture"}, {7, "valueOf"},
    {8, "toString"},
};
constexpr std::pair<uint16_t, const char*> ACTION_GENERATOR_MEMBERS[] = {
    {0, "generateAction"}, {1, "generateActions"}, {3, "valueOf"}, {4, "toString"}};
constexpr std::pair<uint16_t, const char*> CONFIGURATION_MEMBERS[] = {{0, "getTestAutomationConfiguration"},
                                                                      {1, "getDeviceConfiguration"},
                                                                      {2, "setDeviceConfiguration"},
                                                                      {4, "valueOf"},
                                                                      {5, "toString"}};

// ---- the declaration tables ----

std::span<const Declaration> system_declarations() {
    static const std::vector<Declaration> table{
        Declaration::function_getter("exactSettings", get_exact_settings, set_exact_settings, V6),
        Declaration::function_getter("useCodepage", get_use_codepage, set_use_codepage, 0),
        Declaration::method("setClipboard", set_clipboard, 0),
        Declaration::method("showSettings", show_settings, 0),
        Declaration::method("onStatus", on_status, 0),
    };
    return table;
}

std::span<const Declaration> security_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("allowDomain", allow_domain, 0),
        Declaration::method("allowInsecureDomain", security_stub<ALLOW_INSECURE_DOMAIN>, 0),
        Declaration::method("loadPolicyFile", security_stub<LOAD_POLICY_FILE>, 0),
        Declaration::function_getter("chooseLocalSwfPath", security_stub<CHOOSE_LOCAL_SWF_PATH>, nullptr, 0),
        Declaration::method("escapeDomain", security_stub<ESCAPE_DOMAIN>, 0),
        Declaration::function_getter("sandboxType", sandbox_type, nullptr, 0),
        Declaration::method("PolicyFileResolver", security_stub<POLICY_FILE_RESOLVER>, 0),
    };
    return table;
}

std::span<const Declaration> ime_declarations() {
    constexpr uint16_t A = DE | DD | RO;
    static const std::vector<Declaration> table{
        Declaration::string("UNKNOWN", "UNKNOWN", A),
        Declaration::string("KOREAN", "KOREAN", A),
        Declaration::string("JAPANESE_KATAKANA_HALF", "JAPANESE_KATAKANA_HALF", A),
        Declaration::string("JAPANESE_KATAKANA_FULL", "JAPANESE_KATAKANA_FULL", A),
        Declaration::string("JAPANESE_HIRAGANA", "JAPANESE_HIRAGANA", A),
        Declaration::string("CHINESE", "CHINESE", A),
        Declaration::string("ALPHANUMERIC_HALF", "ALPHANUMERIC_HALF", A),
        Declaration::string("ALPHANUMERIC_FULL", "ALPHANUMERIC_FULL", A),
        Declaration::method("getEnabled", ime_false, A),
        Declaration::method("setEnabled", ime_false, A),
        Declaration::method("getConversionMode", ime_conversion_mode, A),
        Declaration::method("setConversionMode", ime_false, A),
        Declaration::method("setCompositionString", ime_false, A),
        Declaration::method("doConversion", ime_true, A),
        Declaration::method("onIMEComposition", ime_false, A),
    };
    return table;
}

std::span<const Declaration> product_proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("isRunning", product_is_running, 0),
        Declaration::method("isInstalled", product_is_installed, 0),
        Declaration::method("launch", product_stub<LAUNCH>, 0),
        Declaration::method("download", product_stub<DOWNLOAD>, 0),
        Declaration::method("installedVersion", product_stub<INSTALLED_VERSION>, 0),
        Declaration::method("validate", product_stub<VALIDATE>, 0),
    };
    return table;
}

std::span<const Declaration> accessibility_declarations() {
    constexpr uint16_t A = DD | RO | V6;
    static const std::vector<Declaration> table{
        Declaration::native_method("isActive", accessibility_method, 0, A),
        Declaration::native_method("sendEvent", accessibility_method, 1, A),
        Declaration::native_method("updateProperties", accessibility_method, 2, A),
    };
    return table;
}

std::span<const Declaration> stage_capture_proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::native_method("capture", stage_capture_method, 0, 0),
        Declaration::native_method("cancel", stage_capture_method, 1, 0),
        Declaration::native_method("getFileNameBase", stage_capture_method, 2, 0),
        Declaration::native_method("setFileNameBase", stage_capture_method, 3, 0),
        Declaration::native_method("getClipRect", stage_capture_method, 4, 0),
        Declaration::native_method("setClipRect", stage_capture_method, 5, 0),
        Declaration::native_method("listenForStageCapture", stage_capture_method, 6, DE | DD),
        Declaration::native_method("valueOf", stage_capture_method, 7, DD),
        Declaration::native_method("toString", stage_capture_method, 8, DD),
    };
    return table;
}

std::span<const Declaration> action_generator_proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::native_method("generateAction", action_generator_method, 0, 0),
        Declaration::native_method("generateActions", action_generator_method, 1, 0),
        Declaration::native_method("valueOf", action_generator_method, 3, 0),
        Declaration::native_method("toString", action_generator_method, 4, 0),
    };
    return table;
}

std::span<const Declaration> configuration_proto_declarations() {
    static const std::vector<Declaration> table{
        Declaration::native_method("getTestAutomationConfiguration", configuration_method, 0, 0),
        Declaration::native_method("getDeviceConfiguration", configuration_method, 1, 0),
        Declaration::native_method("setDeviceConfiguration", configuration_method, 2, 0),
        Declaration::native_method("valueOf", configuration_method, 4, 0),
        Declaration::native_method("toString", configuration_method, 5, 0),
    };
    return table;
}

std::span<const Declaration> asset_cache_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("purge", asset_cache_purge, DE),
        Declaration::method("getDiskUsage", asset_cache_disk_usage, DE),
    };
    return table;
}

std::span<const Declaration> remote_lso_usage_declarations() {
    static const std::vector<Declaration> table{
        Declaration::method("getURLPageSupport", url_page_support, DE),
    };
    return table;
}

}  // namespace

// Defined in capabilities.cpp.
std::span<const Declaration> capabilities_declarations();

bool define_class_members(const DeclContext& ctx, std::string_view name, Object proto, Object cls) {
    if (name == "System") {
        ctx.define_properties_on(cls, system_declarations());
    } else if (name == "System.capabilities") {
        ctx.define_properties_on(cls, capabilities_declarations());
    } else if (name == "System.security") {
        ctx.define_properties_on(cls, security_declarations());
    } else if (name == "System.IME") {
        ctx.define_properties_on(cls, ime_declarations());
    } else if (name == "System.Product") {
        ctx.define_properties_on(proto, product_proto_declarations());
    } else if (name == "Accessibility") {
        ctx.define_properties_on(cls, accessibility_declarations());
    } else if (name == "StageCapture") {
        ctx.define_properties_on(proto, stage_capture_proto_declarations());
    } else if (name == "ActionGenerator") {
        ctx.define_properties_on(proto, action_generator_proto_declarations());
    } else if (name == "Configuration") {
        ctx.define_properties_on(proto, configuration_proto_declarations());
    } else if (name == "AssetCache") {
        ctx.define_properties_on(cls, asset_cache_declarations());
    } else if (name == "RemoteLSOUsage") {
        ctx.define_properties_on(cls, remote_lso_usage_declarations());
    } else {
        return false;
    }
    return true;
}

gc::Gc<FunctionObject> product_payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(product_call), product_construct);
}

gc::Gc<FunctionObject> stage_capture_payload(gc::Mutation& mc) {
    return mc.alloc<FunctionObject>(Executable::of_native(stage_capture_construct), stage_capture_construct);
}

Result<Value> accessibility_method(Activation& a, Object, std::span<const Value>, uint16_t index) {
    switch (index) {
        case 0: stub(a, "Accessibility", "isActive"); return Value::boolean(false);
        case 1: stub(a, "Accessibility", "sendEvent"); return Value();
        case 2: stub(a, "Accessibility", "updateProperties"); return Value();
        default: return Value();
    }
}

Result<Value> stage_capture_method(Activation& a, Object self, std::span<const Value> args, uint16_t index) {
    if (index == 100) return stage_capture_construct(a, self, args);
    return automation(a, STAGE_CAPTURE, STAGE_CAPTURE_MEMBERS, index);
}

Result<Value> action_generator_method(Activation& a, Object, std::span<const Value>, uint16_t index) {
    return automation(a, "flash.automation.ActionGenerator", ACTION_GENERATOR_MEMBERS, index);
}

Result<Value> configuration_method(Activation& a, Object, std::span<const Value>, uint16_t index) {
    return automation(a, "flash.automation.Configuration", CONFIGURATION_MEMBERS, index);
}

std::string_view sandbox_name(common::SandboxType t) {
    switch (t) {
        case common::SandboxType::Remote: return "remote";
        case common::SandboxType::LocalWithFile: return "localWithFile";
        case common::SandboxType::LocalWithNetwork: return "localWithNetwork";
        case common::SandboxType::LocalTrusted:
        case common::SandboxType::Application: return "localTrusted";
    }
    return "remote";
}

}  // namespace vindle::avm1::system
