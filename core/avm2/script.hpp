#pragma once
// `TranslationUnit`: one loaded ABC file with the domain its definitions go
// to, the movie it came from and write-once caches that turn pool, method,
// class and script indices into runtime objects on first use. `Script`: one
// ABC script of a unit.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/avm2/class.hpp"
#include "core/avm2/method.hpp"
#include "core/avm2/multiname.hpp"
#include "core/movie/tag_utils.hpp"
#include "swf/avm2/types.hpp"

namespace vindle::avm2 {

class DomainData;

class ScriptData final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override;
    gc::Gc<TranslationUnit> unit;
    uint32_t abc_script = 0;
    gc::Gc<DomainData> domain;
    avm2::Object globals;
    Method init;
    bool initialized = false;
};

// The operations of a script.
class Script {
public:
    // The script's global object; the first request runs its initializer
    // (marked initialized first, so the initializer runs once even when it
    // throws or asks for its own globals).
    static Result<avm2::Object> globals(Activation& activation, gc::Gc<ScriptData> script);
};

class TranslationUnit final : public gc::Object {
public:
    // A unit with empty caches; never fails.
    static gc::Gc<TranslationUnit> from_abc(gc::Mutation& mc, std::shared_ptr<const swf::avm2::AbcFile> abc,
                                            gc::Gc<DomainData> domain, std::optional<std::string> name,
                                            common::SwfMovie movie);

    TranslationUnit(std::shared_ptr<const swf::avm2::AbcFile> abc, gc::Gc<DomainData> domain,
                    std::optional<std::string> name, common::SwfMovie movie);
    void trace(gc::Tracer& t) const override;

    gc::Gc<DomainData> domain() const { return domain_; }
    const swf::avm2::AbcFile& abc() const { return *abc_; }
    const std::shared_ptr<const swf::avm2::AbcFile>& abc_shared() const { return abc_; }
    common::SwfMovie movie() const { return movie_; }
    const std::optional<std::string>& name() const { return name_; }
    gc::Gc<TranslationUnit> self() const { return gc::Gc<TranslationUnit>::from_raw(this); }

    Result<common::AvmAtom> pool_string(uint32_t index, Activation& activation) {
        if (index < strings_.size() && strings_[index].repr) [[likely]]
            return common::AvmAtom::from_interned(strings_[index].repr);
        uint64_t hash;
        return make_pool_string(index, activation, hash);
    }
    Result<common::AvmAtom> pool_string_or_err(uint32_t index, Activation& activation);
    // As `pool_string`, with the string's script-name hash (see `name_hash`):
    // the one interning computes when the string is first made, kept with it.
    Result<std::pair<common::AvmAtom, uint64_t>> pool_string_hashed(uint32_t index, Activation& activation) {
        if (index < strings_.size() && strings_[index].repr) [[likely]]
            return std::pair{common::AvmAtom::from_interned(strings_[index].repr), strings_[index].hash};
        uint64_t hash;
        const auto atom = VINDLE_TRY(make_pool_string(index, activation, hash));
        return std::pair{atom, hash};
    }
    Result<int32_t> pool_int_or_err(uint32_t index, Activation& activation);
    Result<uint32_t> pool_uint_or_err(uint32_t index, Activation& activation);
    Result<double> pool_double_or_err(uint32_t index, Activation& activation);
    // The cached entries are answered in line: loading asks for the same
    // pooled names, namespaces and methods again and again.
    Result<Namespace> pool_namespace(uint32_t index, Activation& activation) {
        if (index < namespaces_.size() && namespaces_[index]) [[likely]]
            return Namespace(namespaces_[index]);
        return make_pool_namespace(index, activation);
    }
    Result<gc::Gc<MultinameData>> pool_maybe_uninitialized_multiname(uint32_t index, Activation& activation) {
        if (index < multinames_.size() && multinames_[index]) [[likely]]
            return multinames_[index];
        return make_pool_multiname(index, activation);
    }
    Result<gc::Gc<MultinameData>> pool_multiname_static(uint32_t index, Activation& activation) {
        auto m = VINDLE_TRY(pool_maybe_uninitialized_multiname(index, activation));
        if (m->m.has_lazy_component()) [[unlikely]]
            return not_static(index);
        return m;
    }

    Result<Method> load_method(uint32_t index, bool is_function, Activation& activation) {
        if (index < methods_.size() && methods_[index]) [[likely]]
            return Method(methods_[index]);
        return make_method(index, is_function, activation);
    }
    Result<gc::Gc<ClassData>> load_class(uint32_t index, Activation& activation);
    Result<gc::Gc<ScriptData>> load_script(uint32_t index, Activation& activation);
    // Start-up builds Object and Class by hand and enters them here; a filled
    // slot is a broken invariant.
    void cache_early_class(gc::Mutation& mc, uint32_t index, gc::Gc<ClassData> cls);

    // How deep pooled TypeName parameters are being followed (recursion guard).
    uint32_t type_name_depth = 0;
    // How deep nested class loads are (recursion guard).
    uint32_t class_load_depth = 0;
    // Every class of the unit is loaded and exported to its domain under its
    // own name (set by `do_abc` before the scripts load).
    bool classes_exported = false;
    // The classes verification found for pool multinames in the unit's own
    // domain, by multiname index (null until found). What a domain finds for
    // a name stays what it finds: domains only gain classes, and none may
    // define one its parents define.
    std::vector<gc::Gc<ClassData>> verifier_classes;

private:
    // Makes and caches the string of `index` (not cached yet), giving its hash.
    Result<common::AvmAtom> make_pool_string(uint32_t index, Activation& activation, uint64_t& hash);
    // The slow paths of the pool and method caches: make, check and cache.
    Result<Namespace> make_pool_namespace(uint32_t index, Activation& activation);
    Result<gc::Gc<MultinameData>> make_pool_multiname(uint32_t index, Activation& activation);
    Result<Method> make_method(uint32_t index, bool is_function, Activation& activation);
    // The error of a lazy multiname where a static one is needed.
    static Result<gc::Gc<MultinameData>> not_static(uint32_t index);
    friend class Multiname;
    gc::Gc<DomainData> domain_;
    std::shared_ptr<const swf::avm2::AbcFile> abc_;
    std::vector<gc::Gc<ClassData>> classes_;
    // A class whose load failed: the error is made again on every later load.
    struct FailedLoad {
        avm2::Object error_object;  // the error object of a script error
        std::string host_text;      // else a host error's text
    };
    std::vector<std::optional<FailedLoad>> class_failures_;
    std::vector<gc::Gc<MethodData>> methods_;
    std::vector<gc::Gc<ScriptData>> scripts_;
    // A cached pool string with its script-name hash.
    struct PoolString {
        gc::Gc<common::AvmStringRepr> repr;
        uint64_t hash = 0;
    };
    std::vector<PoolString> strings_;
    std::vector<gc::Gc<NamespaceData>> namespaces_;
    std::vector<gc::Gc<MultinameData>> multinames_;
    common::SwfMovie movie_;
    std::optional<std::string> name_;
};

// The value of an ABC default (an optional parameter's or a slot's).
Result<Value> abc_default_value(TranslationUnit& unit, const swf::avm2::DefaultValue& v,
                                Activation& activation);

}  // namespace vindle::avm2
