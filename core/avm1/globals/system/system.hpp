#pragma once
// System and its sub-objects: the code-page and exact-settings flags, the
// clipboard, System.capabilities (the player's description of itself and the
// packed serverString), System.security with the sandbox names, and the
// placeholder classes that exist so that movies find them (System.IME,
// System.Product, Accessibility, AssetCache, RemoteLSOUsage and the
// flash.automation classes).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/avm1/global_env.hpp"
#include "core/movie/sandbox.hpp"
#include "core/system_settings.hpp"

namespace vindle::render {
class RenderBackend;
}

namespace vindle::avm1::system {

// Fills the members of the System classes and objects that `GlobalEnv::create`
// makes, by their class-list name; false for a name this module does not serve.
bool define_class_members(const DeclContext& ctx, std::string_view name, Object proto, Object cls);

// The constructors of System.Product and flash.automation.StageCapture.
gc::Gc<FunctionObject> product_payload(gc::Mutation& mc);
gc::Gc<FunctionObject> stage_capture_payload(gc::Mutation& mc);

// The ASnative dispatchers of Accessibility (1999) and the automation classes
// StageCapture (2700), ActionGenerator (2800) and Configuration (2900).
Result<Value> accessibility_method(Activation& a, Object this_obj, std::span<const Value> args,
                                   uint16_t index);
Result<Value> stage_capture_method(Activation& a, Object this_obj, std::span<const Value> args,
                                   uint16_t index);
Result<Value> action_generator_method(Activation& a, Object this_obj, std::span<const Value> args,
                                      uint16_t index);
Result<Value> configuration_method(Activation& a, Object this_obj, std::span<const Value> args,
                                   uint16_t index);

// ---- the texts of System.capabilities (tested directly) ----

// The shortest decimal text that reads back as the same 32-bit float, without
// the C locale ("1", "72", "0.9"); negative zero is "0".
std::string float_text(float v);

// The screen size reported: the first override, else the second, else the
// renderer's viewport in logical pixels (rounded half away from zero).
std::pair<uint32_t, uint32_t> screen_resolution(const SystemSettings& s,
                                                const render::RenderBackend* renderer);

// "Macromedia Windows" below player version 9, else "Adobe Windows".
std::string manufacturer_text(const SystemSettings& s, uint8_t player_version);
// "WIN 10,0,0,0"; an Other manufacturer has no platform code.
std::string version_text(const SystemSettings& s, uint8_t player_version);
// The capabilities as one URL-encoded form.
std::string server_string(const SystemSettings& s, uint8_t player_version,
                          std::pair<uint32_t, uint32_t> resolution);

// "remote", "localWithFile", "localWithNetwork" or "localTrusted".
std::string_view sandbox_name(common::SandboxType t);

}  // namespace vindle::avm1::system
