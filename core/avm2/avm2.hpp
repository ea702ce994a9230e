#pragma once
// `Avm2`: the root of the AS3 engine, one per player: the class library's
// domain and the stage domain, the common namespaces, the native tables of the
// class library, the API version in force, the call stack and the hooks that
// later layers (the class library, the interpreter) install.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/avm2/api_version.hpp"
#include "core/avm2/call_stack.hpp"
#include "core/avm2/class.hpp"
#include "core/avm2/e4x/settings.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/frame_counts.hpp"
#include "core/avm2/namespace.hpp"
#include "core/avm2/scope.hpp"
#include "core/movie/tag_utils.hpp"
#include "core/strings/avm_string/interner.hpp"

namespace vindle {
struct UpdateContext;
class LocaleBackend;
class DisplayObject;
}  // namespace vindle

namespace vindle::avm2 {

class DomainData;
class ScriptData;
class MethodRunner;
class ClassObject;
class Op;
struct InPlaceFrame;
// Frees the records of frames set up in place (defined with the loop).
struct InPlaceFramesDeleter {
    void operator()(InPlaceFrame* frames) const;
};
struct SystemClasses;
struct SystemClassDefs;
namespace globals {
struct LibraryImage;
}

// The platform's published namespace URIs.
inline constexpr std::string_view AS3_NAMESPACE_URI = "http://adobe.com/AS3/2006/builtin";
inline constexpr std::string_view PROXY_NAMESPACE_URI = "http://www.adobe.com/2006/actionscript/flash/proxy";
inline constexpr std::string_view VECTOR_PACKAGE = "__AS3__.vec";

struct CommonNamespaces {
    // The public namespace (empty URI) at each API version.
    std::array<Namespace, API_VERSION_COUNT> public_namespaces;
    Namespace as3;
    Namespace vector_internal;
    Namespace vector_public;

    Namespace public_all() const { return public_namespaces[0]; }
    Namespace public_vm_internal() const { return public_namespaces[API_VERSION_COUNT - 1]; }
    Namespace public_for(ApiVersion v) const { return public_namespaces[static_cast<size_t>(v)]; }
    void trace(gc::Tracer& t) const;
};

// What reading a global definition needs of the layers above this one: the
// script's global object and a property read on it, and class objects.
class DefinitionHooks {
public:
    virtual ~DefinitionHooks() = default;
    // The value of `name` on the global object of `script` (its initializer runs
    // on first use).
    virtual Result<Value> get_defined_value(Activation& activation, gc::Gc<ScriptData> script,
                                            const QName& name) = 0;
    // The class object of the runtime's Vector class.
    virtual Result<Value> vector_class_object(Activation& activation) = 0;
    // The class object of `Vector.<T>` for a parameter value (null for *);
    // none when the value is not a class object.
    virtual std::optional<Result<Value>> parametrize_vector(Activation& activation, Value param) = 0;
    // The class a class object value stands for.
    virtual gc::Gc<ClassData> class_of_class_object(Value class_object) = 0;
};

// The one value stack every frame of the player takes its window from: all
// slots start undefined; windows are given back in the reverse order of
// their allocation.
class StackData {
public:
    static constexpr uint32_t SIZE = 200'000;
    StackData() : slots_(std::make_unique<Value[]>(SIZE)), top_(slots_.get()) {}
    // A window of `len` undefined slots, or null when fewer remain. Every
    // slot above the windows taken is undefined already (give_back clears
    // what it takes back), so a window needs no clearing. (`take(0)` is the
    // first slot past the windows taken.)
    Value* take(uint32_t len) {
        if (len > static_cast<size_t>(slots_.get() + SIZE - top_)) return nullptr;
        Value* w = top_;
        top_ += len;
        return w;
    }
    // Gives back the window that starts at `window`, with every window above.
    // An undefined value is all zero bytes, so they are cleared as bytes.
    void give_back(Value* window) {
        static_assert(static_cast<uint8_t>(Value::Kind::Undefined) == 0, "undefined is all zero bytes");
        if (window < top_)
            std::memset(static_cast<void*>(window), 0, static_cast<size_t>(top_ - window) * sizeof(Value));
        top_ = window;
    }
    uint32_t used() const { return static_cast<uint32_t>(top_ - slots_.get()); }
    void trace(gc::Tracer& t) const {
        for (const Value* v = slots_.get(); v < top_; ++v) v->trace(t);
    }

private:
    std::unique_ptr<Value[]> slots_;
    // (A pointer, so that reading it is one load.)
    Value* top_;
};

class Avm2 {
public:
    Avm2(gc::Mutation& mc, common::AvmStringInterner& interner);
    ~Avm2();
    Avm2(const Avm2&) = delete;
    Avm2& operator=(const Avm2&) = delete;

    common::AvmStringInterner& interner() const { return interner_; }

    gc::Gc<DomainData> playerglobals_domain;
    gc::Gc<DomainData> stage_domain;
    CommonNamespaces namespaces;
    ApiVersion root_api_version = ApiVersion::VM_INTERNAL;
    PlayerRuntime player_runtime = PlayerRuntime::FlashPlayer;
    // Whether methods are optimized after verification (the builder's
    // AVM2-optimizer setting).
    bool optimizer_enabled = true;

    // The XML class's settings (ignoreComments ... prettyIndent).
    XmlSettings xml_settings;

    // Multitouch.inputMode (0 "none", 1 "gesture", 2 "touchPoint") and
    // Multitouch.mapTouchToMouse; the player's touch state follows them.
    uint8_t multitouch_input_mode = 1;
    bool multitouch_map_touch_to_mouse = true;

    // Native tables of the class library: by ABC method index, and by class index.
    std::vector<NativeMethodImpl> native_method_table;
    std::vector<uint32_t> native_fast_call_list;
    std::vector<AllocatorFn> native_instance_allocator_table;
    std::vector<NativeFn> native_call_handler_table;
    std::vector<NativeFn> native_custom_constructor_table;

    // The global object of the class library's top-level script; null until
    // start-up loaded it.
    avm2::Object toplevel_global_object;

    // The class objects and class definitions of the built-in classes that
    // native code reaches directly (system_classes.hpp). Absent until start-up
    // made Object and Class; the readers stop the process while they are.
    std::unique_ptr<SystemClasses> system_classes;
    std::unique_ptr<SystemClassDefs> system_class_defs;
    const SystemClasses& classes() const;
    SystemClasses& classes_mut();
    const SystemClassDefs& class_defs() const;
    SystemClassDefs& class_defs_mut();
    // Function's class initializer hands its class object over here.
    void set_function_class(gc::Mutation& mc, const ClassObject& function);
    // Copies the records into the short forms below (`object_class`,
    // `class_class`, `generic_vector_class`, `system`) after they changed. A
    // Function class object stored in `system.function` alone is taken into
    // the record first.
    void sync_system_views();

    // Short forms of the records for the code that reads them most: kept in
    // step with them by `sync_system_views` (hand-made test runtimes set them
    // directly).
    gc::Gc<ClassData> class_class;
    gc::Gc<ClassData> object_class;
    gc::Gc<ClassData> generic_vector_class;

    // The class objects native code makes objects of; null until start-up
    // made them (stored through `mc.barrier`). `vector` is the generic
    // Vector class object, whose applications are the `Vector.<T>` classes.
    struct SystemClassObjects {
        avm2::Object object, class_, function, boolean, number, int_, uint, string, qname, array, vector;
        void trace(gc::Tracer& t) const;
    } system;

    // ByteArray: the object encoding new byte arrays start with (0 or 3,
    // ByteArray.defaultObjectEncoding), and the cap on the length a movie can
    // make one byte array reach (0: the default, VINDLE_BYTE_ARRAY_LIMIT or
    // 1 GiB).
    uint8_t default_object_encoding = 3;
    uint64_t byte_array_limit = 0;

    // Dictionaries with weak keys, pruned after each collection cycle
    // (`prune_weak_dictionaries`).
    std::vector<WeakObject> weak_dictionaries;

    // The clock and time zone of script dates; null reads the host's own.
    LocaleBackend* locale = nullptr;

    // Hooks of the layers above; null until they are installed.
    ErrorClassBuilder* error_builder = nullptr;
    DefinitionHooks* definitions = nullptr;
    MethodRunner* method_runner = nullptr;

    CallStack call_stack;
    StackData stack;
    // The records of the frames that the interpreter loops set up in place
    // (interpreter.cpp), taken and given back in stack order by every loop
    // of this runtime: all of them, made when a call first takes one, and
    // the next to take (null until then).
    std::unique_ptr<InPlaceFrame[], InPlaceFramesDeleter> in_place_frames;
    InPlaceFrame* in_place_top = nullptr;
    // The scopes the running frames pushed; each frame's lie above its
    // activation's scope base.
    ScopeStack scope_stack;
    // Nesting of running methods; past `MAX_CALL_DEPTH` a call is the
    // catchable stack overflow.
    static constexpr uint32_t MAX_CALL_DEPTH = 1024;
    uint32_t call_depth = 0;
    // The native stack a run of script may use, counted from where the
    // outermost call entered (`native_stack_base`): past it a call is the
    // same stack overflow, whatever the nesting.
    static constexpr uintptr_t NATIVE_STACK_BUDGET = 3u << 20;
    uintptr_t native_stack_base = 0;
    // Set while the engine runs an error class's constructor for an error it
    // made itself: the overflow error is made where the limits were reached,
    // and its constructor gets this much more room to fill the slots scripts
    // read. The builder never nests, so the extra room is used once.
    bool error_headroom = false;
    static constexpr uint32_t ERROR_HEADROOM_CALLS = 32;
    static constexpr uintptr_t ERROR_HEADROOM_BYTES = 256u << 10;

    // The execution-time limit: ticks counted by the interpreter loop, the
    // limit, the start of the current script run and whether the first
    // overrun was already reported.
    uint32_t avm2_tick_counter = 0;
    std::chrono::steady_clock::duration max_execution_duration = std::chrono::seconds(15);
    std::chrono::steady_clock::time_point script_start = std::chrono::steady_clock::now();
    bool time_limit_hit = false;
    // Restarts the execution clock (the call stack is empty before a push).
    void restart_execution_clock() {
        script_start = std::chrono::steady_clock::now();
        time_limit_hit = false;
    }

    // Class aliases (flash.net.registerClassAlias): the latest registration of
    // an alias wins, and a class keeps the latest alias given to it. Alias
    // texts compare by their units, whatever their width.
    void register_class_alias(gc::Mutation& mc, common::AvmString alias, const ClassObject& class_object);
    std::optional<ClassObject> get_class_by_alias(common::AvmString alias) const;
    std::optional<common::AvmString> get_alias_by_class(const ClassData* cls) const;
    std::unordered_map<common::AvmString, avm2::Object> alias_to_class_map;
    std::unordered_map<const ClassData*, std::pair<gc::Gc<ClassData>, common::AvmString>> class_to_alias_map;

    // ---- Events and uncaught errors (events.cpp, uncaught_error.cpp) --------
    // The objects registered for each broadcast type ("enterFrame",
    // "exitFrame", "frameConstructed", "render"), weakly, once each, in
    // registration order.
    std::unordered_map<common::AvmString, std::vector<WeakObject>> broadcast_list;
    // Set while an UncaughtErrorEvent is being dispatched.
    bool dispatching_uncaught_error = false;
    // Every LoaderInfo made, weakly, oldest first.
    std::vector<WeakObject> loader_info_list;
    // The list's length right after its last sweep of dead entries.
    size_t loader_info_list_pruned_len = 0;
    // The stage's own LoaderInfo (made by `set_root_movie`); null before.
    avm2::Object stage_loader_info;

    // Enters `object` in the broadcast list of `type` unless it is there.
    void register_broadcast_listener(gc::Mutation& mc, common::AvmString type, avm2::Object object);
    // Sends a broadcast event to every live registered object that is an
    // instance of `on_type`, each in a fresh activation.
    static void broadcast_event(UpdateContext& context, avm2::Object event, const ClassObject& on_type);
    // The host's dispatch of `event` on `target`, in a fresh activation;
    // whether a listener was found.
    static bool dispatch_event(UpdateContext& context, avm2::Object event, avm2::Object target);
    // The same without running any listener: whether one would run.
    static bool simulate_event_dispatch(UpdateContext& context, avm2::Object event, avm2::Object target);
    // The LoaderInfo that stands for a display object; null when none.
    static avm2::Object loader_info_of(Activation& activation, const DisplayObject& object);
    // The movie's newest LoaderInfo; null when none belongs to it.
    static avm2::Object loader_info_of_movie(Activation& activation, const common::SwfMovie& movie);
    // `loader_info` when given, else the LoaderInfo of the running code or of
    // the root clip.
    static avm2::Object loader_info_or_running(Activation& activation, avm2::Object loader_info);
    // Dispatches an UncaughtErrorEvent carrying `error` through the
    // uncaughtErrorEvents of `loader_info` and of the Loaders above it.
    static void dispatch_uncaught_error(Activation& activation, avm2::Object loader_info, Value error);
    // Logs an error no script caught ("<context>: <error text>") and offers it
    // to the movie of `loader_info` (or of the running code).
    static void report_uncaught_error(Activation& activation, avm2::Object loader_info, Error error,
                                      std::string_view context);
    // The same for the LoaderInfo of a display object (none when null).
    static void uncaught_error(Activation& activation, const DisplayObject& object, Error error,
                               std::string_view context);
    // The same for the LoaderInfo of a movie (none for an empty handle).
    static void uncaught_error_in_movie(Activation& activation, const common::SwfMovie& movie, Error error,
                                        std::string_view context);
    // An ErrorEvent no listener took: offered as an uncaught error and logged
    // as "Unhandled <type> event".
    static void unhandled_error_event(Activation& activation, const DisplayObject& object,
                                      avm2::Object event);

    // ---- Display symbols: the library symbol a SymbolClass tag linked a
    // class to, by the movie that holds it and its character id, kept in the
    // player library's class registry. The display allocators look a class up
    // there to show that symbol. Outside a player (no context or library)
    // nothing is linked.
    struct ClassSymbol {
        common::SwfMovie movie;
        uint16_t id = 0;
    };
    static void link_class_symbol(Activation& activation, gc::Gc<ClassData> cls,
                                  const common::SwfMovie& movie, uint16_t id);
    static std::optional<ClassSymbol> class_symbol(Activation& activation, const ClassData* cls);

    void set_root_api_version(ApiVersion v) { root_api_version = v; }
    // The SWF version of the root movie, which the sorting and Vector natives
    // read for their version-dependent rules (11 until a root movie is set).
    uint8_t root_movie_swf_version = 11;
    // Loads the built-in class library into `playerglobals_domain`, once,
    // before any movie runs; every failure stops the process.
    static void load_player_globals(Activation& activation);
    // The same for a given library image (tests load small ones).
    static void load_player_globals_from(Activation& activation, const globals::LibraryImage& image);
    // Reports an error that no script caught, with the text of the place
    // that ran the code ("Error running AVM2 construction for movie clip").
    static void uncaught_error(Activation& activation, Error error, std::string_view context);
    // Runs the initializer of `script` on its global object; the result is
    // dropped, an error returned.
    static Result<void> run_script_initializer(Activation& activation, gc::Gc<ScriptData> script);
    // Loads the ABC code of a DoAbc or DoAbc2 tag into `domain`: every class
    // exported, every script loaded. Gives the entry script (the last one),
    // none when flag bit 0 (lazy initialize) is set.
    static constexpr uint32_t DO_ABC_LAZY_INITIALIZE = 1;
    static Result<std::optional<gc::Gc<ScriptData>>> do_abc(Activation& activation,
                                                            std::span<const uint8_t> data,
                                                            std::optional<std::string> name, uint32_t flags,
                                                            gc::Gc<DomainData> domain,
                                                            common::SwfMovie movie);
    // Drops from every weak-keyed dictionary the entries whose key object was
    // collected, and forgets dictionaries that were collected themselves. Run
    // in a mutation scope after a collection cycle ended.
    void prune_weak_dictionaries(gc::Mutation& mc);
    void trace(gc::Tracer& t) const;

    // The texts of the ints past 0..99 (those are common strings) that were
    // turned into strings last, a slot for each by the int's low bits: a
    // script that writes the same years or counts over and over makes each
    // text once. A slot is empty while its int is 0, which no look-up asks
    // for.
    struct IntText {
        int32_t n = 0;
        common::AvmString text;
    };
    static constexpr uint32_t INT_TEXTS = 64;
    std::array<IntText, INT_TEXTS> int_texts{};

private:
    common::AvmStringInterner& interner_;
};

class Activation : public FrameCounts {
public:
    Activation(Avm2& avm2, gc::Mutation& mc, gc::Gc<DomainData> domain)
        : avm2_(avm2), strings_(mc, avm2.interner()), domain_(domain) {}
    // A host activation in the class library's domain.
    static Activation from_nothing(Avm2& avm2, gc::Mutation& mc) {
        return Activation(avm2, mc, avm2.playerglobals_domain);
    }
    // The activation of a call that `caller`'s running loop sets up in place:
    // the caller's runtime, context and default XML namespace (none when the
    // method sets its own, `own_dxns`), the callee's domain, scopes, window
    // and method, its counts (those of a method that is no initializer, its
    // operand stack empty). Each field is stored once.
    Activation(const Activation& caller, gc::Gc<DomainData> domain, const ScopeChain& outer, Value* frame,
               const FrameCounts& counts, Object bound_superclass, size_t scope_base, Method method,
               bool own_dxns)
        : FrameCounts(counts, FrameCounts::AtOnce{}),
          context(caller.context),
          avm2_(caller.avm2_),
          strings_(caller.strings_),
          default_xml_namespace(own_dxns ? std::nullopt : caller.default_xml_namespace),
          method(method),
          bound_superclass(bound_superclass),
          outer(outer),
          domain_(domain),
          frame(frame),
          scope_base(scope_base) {}

    Avm2& avm2() const { return avm2_; }
    gc::Mutation& gc() const { return strings_.gc(); }
    common::StringContext& strings() const { return strings_; }
    gc::Gc<DomainData> domain() const { return domain_; }

    // (The fields lie in the order a call set up in place copies them: the
    // counts its call shape gives, in one piece, then what it takes from its
    // caller side by side, then what its vtable entry holds in that entry's
    // order, so that they move in pairs.)

    // The player's update context; null for activations outside a player
    // (tools and tests of the engine alone).
    UpdateContext* context = nullptr;

private:
    Avm2& avm2_;
    mutable common::StringContext strings_;

public:
    std::optional<Namespace> default_xml_namespace;
    Method method;  // the running method; empty for host work
    Object bound_superclass;
    ScopeChain outer;

private:
    gc::Gc<DomainData> domain_;

public:
    // The frame of a running method (set by `exec`; a host activation has
    // an empty frame).
    Value* frame = nullptr;  // local registers, then the operand stack
    // The ops of the body the interpreter loop runs in this frame, while it
    // runs them (set when the loop enters the frame).
    const Op* ops = nullptr;
    // (`stack_base`, `frame_len`, `stack_top` and `static_init` are the
    // frame's counts, first.)
    size_t scope_base = 0;

    // The scope-stack entries of this frame.
    size_t local_scope_count() const { return avm2_.scope_stack.size() - scope_base; }

    // The scope value that holds `name` (a multiname without run-time
    // parts), none when no scope does.
    Result<std::optional<Value>> find_definition(const Multiname& name);
};

}  // namespace vindle::avm2
