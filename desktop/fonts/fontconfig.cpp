/*
 * Opens the fontconfig library and fills one table of function pointers, all or nothing. The work
 * sits in the initialiser of a function-local static, so it runs once even when several threads
 * call get() first, and a failure is remembered as null until the process ends.
 */
#include "desktop/fonts/fontconfig.hpp"

#include <dlfcn.h>

#include <type_traits>

namespace vindle::desktop {

const Fontconfig* Fontconfig::get() {
    static const Fontconfig* handle = []() -> const Fontconfig* {
        void* lib = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) return nullptr;
        static Fontconfig fc;
        // The cast takes its type from the field being filled, so it follows the declared
        // signature. A missing symbol gives false, which ends the && chain.
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            return fn != nullptr;
        };
        const bool ok =
            bind(fc.init, "FcInit") && bind(fc.init_load, "FcInitLoadConfigAndFonts") &&
            bind(fc.config_destroy, "FcConfigDestroy") && bind(fc.config_substitute, "FcConfigSubstitute") &&
            bind(fc.default_substitute, "FcDefaultSubstitute") && bind(fc.name_parse, "FcNameParse") &&
            bind(fc.pattern_create, "FcPatternCreate") && bind(fc.pattern_reference, "FcPatternReference") &&
            bind(fc.pattern_destroy, "FcPatternDestroy") && bind(fc.add_string, "FcPatternAddString") &&
            bind(fc.add_integer, "FcPatternAddInteger") && bind(fc.get_string, "FcPatternGetString") &&
            bind(fc.get_integer, "FcPatternGetInteger") && bind(fc.objectset_create, "FcObjectSetCreate") &&
            bind(fc.objectset_add, "FcObjectSetAdd") && bind(fc.objectset_destroy, "FcObjectSetDestroy") &&
            bind(fc.font_list, "FcFontList") && bind(fc.font_sort, "FcFontSort") &&
            bind(fc.font_match, "FcFontMatch") && bind(fc.fontset_destroy, "FcFontSetDestroy");
        // A partly filled table is not handed out, so callers check the handle and not each
        // pointer.
        return ok ? &fc : nullptr;
    }();
    return handle;
}

}  // namespace vindle::desktop
