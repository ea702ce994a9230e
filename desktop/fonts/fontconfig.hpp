#pragma once
// fontconfig, opened at run time (libfontconfig.so.1): the functions the font
// database and the device-font lookups call, bound once per process. Without
// the library (or with one that lacks any of them) there is no handle, and both
// find no fonts.

#include <fontconfig/fontconfig.h>

namespace vindle::desktop {

struct Fontconfig {
    decltype(&FcInit) init = nullptr;
    decltype(&FcInitLoadConfigAndFonts) init_load = nullptr;
    decltype(&FcConfigDestroy) config_destroy = nullptr;
    decltype(&FcConfigSubstitute) config_substitute = nullptr;
    decltype(&FcDefaultSubstitute) default_substitute = nullptr;
    decltype(&FcNameParse) name_parse = nullptr;
    decltype(&FcPatternCreate) pattern_create = nullptr;
    decltype(&FcPatternReference) pattern_reference = nullptr;
    decltype(&FcPatternDestroy) pattern_destroy = nullptr;
    decltype(&FcPatternAddString) add_string = nullptr;
    decltype(&FcPatternAddInteger) add_integer = nullptr;
    decltype(&FcPatternGetString) get_string = nullptr;
    decltype(&FcPatternGetInteger) get_integer = nullptr;
    decltype(&FcObjectSetCreate) objectset_create = nullptr;
    decltype(&FcObjectSetAdd) objectset_add = nullptr;
    decltype(&FcObjectSetDestroy) objectset_destroy = nullptr;
    decltype(&FcFontList) font_list = nullptr;
    decltype(&FcFontSort) font_sort = nullptr;
    decltype(&FcFontMatch) font_match = nullptr;
    decltype(&FcFontSetDestroy) fontset_destroy = nullptr;

    // The process's handle, bound on first use; null when the library or one
    // of the functions is missing. The library stays loaded: its configuration
    // caches live as long as the process.
    static const Fontconfig* get();
};

}  // namespace vindle::desktop
