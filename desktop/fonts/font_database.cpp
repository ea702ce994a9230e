#include "desktop/fonts/font_database.hpp"

#include <dlfcn.h>

#include <fontconfig/fontconfig.h>

namespace vindle::desktop {

namespace {

struct Fc {
    void* lib = nullptr;
    decltype(&FcInitLoadConfigAndFonts) init_load = nullptr;
    decltype(&FcPatternCreate) pattern_create = nullptr;
    decltype(&FcPatternDestroy) pattern_destroy = nullptr;
    decltype(&FcObjectSetCreate) objectset_create = nullptr;
    decltype(&FcObjectSetAdd) objectset_add = nullptr;
    decltype(&FcObjectSetDestroy) objectset_destroy = nullptr;
    decltype(&FcFontList) font_list = nullptr;
    decltype(&FcFontSetDestroy) fontset_destroy = nullptr;
    decltype(&FcPatternGetString) get_string = nullptr;
    decltype(&FcPatternGetInteger) get_integer = nullptr;
    decltype(&FcNameParse) name_parse = nullptr;
    decltype(&FcConfigSubstitute) config_substitute = nullptr;
    decltype(&FcDefaultSubstitute) default_substitute = nullptr;
    decltype(&FcFontMatch) font_match = nullptr;
    decltype(&FcConfigDestroy) config_destroy = nullptr;

    bool open() {
        lib = ::dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        auto bind = [&](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            return fn != nullptr;
        };
        return bind(init_load, "FcInitLoadConfigAndFonts") && bind(pattern_create, "FcPatternCreate") &&
               bind(pattern_destroy, "FcPatternDestroy") && bind(objectset_create, "FcObjectSetCreate") &&
               bind(objectset_add, "FcObjectSetAdd") && bind(objectset_destroy, "FcObjectSetDestroy") &&
               bind(font_list, "FcFontList") && bind(fontset_destroy, "FcFontSetDestroy") &&
               bind(get_string, "FcPatternGetString") && bind(get_integer, "FcPatternGetInteger") &&
               bind(name_parse, "FcNameParse") && bind(config_substitute, "FcConfigSubstitute") &&
               bind(default_substitute, "FcDefaultSubstitute") && bind(font_match, "FcFontMatch") &&
               bind(config_destroy, "FcConfigDestroy");
    }
    // The library stays loaded: its configuration caches live as long as the process.
};

}  // namespace

FontDatabase FontDatabase::load_system() {
    FontDatabase db;
    Fc fc;
    if (!fc.open()) return db;
    FcConfig* config = fc.init_load();
    if (!config) return db;
    FcPattern* all = fc.pattern_create();
    FcObjectSet* objects = fc.objectset_create();
    fc.objectset_add(objects, FC_FILE);
    fc.objectset_add(objects, FC_INDEX);
    fc.objectset_add(objects, FC_FAMILY);
    fc.objectset_add(objects, FC_WEIGHT);
    fc.objectset_add(objects, FC_SLANT);
    fc.objectset_add(objects, FC_POSTSCRIPT_NAME);
    if (FcFontSet* set = fc.font_list(config, all, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            int index = 0;
            if (fc.get_string(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            fc.get_string(set->fonts[i], FC_FAMILY, 0, &family);
            fc.get_integer(set->fonts[i], FC_INDEX, 0, &index);
            FontFace face;
            face.file = reinterpret_cast<const char*>(file);
            face.index = index;
            face.family = family ? reinterpret_cast<const char*>(family) : "";
            fc.get_integer(set->fonts[i], FC_WEIGHT, 0, &face.weight);
            fc.get_integer(set->fonts[i], FC_SLANT, 0, &face.slant);
            FcChar8* postscript = nullptr;
            if (fc.get_string(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &postscript) == FcResultMatch && postscript)
                face.postscript_name = reinterpret_cast<const char*>(postscript);
            db.faces.push_back(std::move(face));
        }
        fc.fontset_destroy(set);
    }
    fc.objectset_destroy(objects);
    fc.pattern_destroy(all);
    // The generic families are the ones fontconfig chooses for them here.
    const char* generics[] = {"serif", "sans-serif", "cursive", "fantasy", "monospace"};
    for (size_t g = 0; g < 5; ++g) {
        FcPattern* pattern = fc.name_parse(reinterpret_cast<const FcChar8*>(generics[g]));
        if (!pattern) continue;
        fc.config_substitute(config, pattern, FcMatchPattern);
        fc.default_substitute(pattern);
        FcResult result;
        if (FcPattern* match = fc.font_match(config, pattern, &result)) {
            FcChar8* family = nullptr;
            if (fc.get_string(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
                db.generic[g] = reinterpret_cast<const char*>(family);
            fc.pattern_destroy(match);
        }
        fc.pattern_destroy(pattern);
    }
    fc.config_destroy(config);
    return db;
}

}  // namespace vindle::desktop
