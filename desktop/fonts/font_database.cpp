/*
 * Fills the database in two passes over one fontconfig configuration: a list of all fonts, then
 * the best match for each generic family name. Strings that fontconfig returns belong to its
 * patterns, so they are copied into the faces and names before the set or match is destroyed, and
 * the configuration goes last. Without the library or a configuration, the result has no faces and
 * keeps the preset generic names.
 */
#include "desktop/fonts/font_database.hpp"

#include "desktop/fonts/fontconfig.hpp"

namespace vindle::desktop {

FontDatabase FontDatabase::load_system() {
    FontDatabase db;
    const Fontconfig* fc = Fontconfig::get();
    if (!fc) return db;
    FcConfig* config = fc->init_load();
    if (!config) return db;
    FcPattern* all = fc->pattern_create();
    FcObjectSet* objects = fc->objectset_create();
    fc->objectset_add(objects, FC_FILE);
    fc->objectset_add(objects, FC_INDEX);
    fc->objectset_add(objects, FC_FAMILY);
    fc->objectset_add(objects, FC_WEIGHT);
    fc->objectset_add(objects, FC_SLANT);
    fc->objectset_add(objects, FC_POSTSCRIPT_NAME);
    if (FcFontSet* set = fc->font_list(config, all, objects)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            FcChar8* family = nullptr;
            int index = 0;
            // Only the file is required. A missing family, index, weight or slant leaves the value
            // set beforehand, so such a face counts as regular and upright.
            if (fc->get_string(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            fc->get_string(set->fonts[i], FC_FAMILY, 0, &family);
            fc->get_integer(set->fonts[i], FC_INDEX, 0, &index);
            FontFace face;
            face.file = reinterpret_cast<const char*>(file);
            face.index = index;
            face.family = family ? reinterpret_cast<const char*>(family) : "";
            fc->get_integer(set->fonts[i], FC_WEIGHT, 0, &face.weight);
            fc->get_integer(set->fonts[i], FC_SLANT, 0, &face.slant);
            FcChar8* postscript = nullptr;
            if (fc->get_string(set->fonts[i], FC_POSTSCRIPT_NAME, 0, &postscript) == FcResultMatch &&
                postscript)
                face.postscript_name = reinterpret_cast<const char*>(postscript);
            db.faces.push_back(std::move(face));
        }
        fc->fontset_destroy(set);
    }
    fc->objectset_destroy(objects);
    fc->pattern_destroy(all);
    // The generic families are the ones fontconfig chooses for them here.
    const char* generics[] = {"serif", "sans-serif", "cursive", "fantasy", "monospace"};
    // g is also the slot in FontDatabase::generic, so this list must keep the same order as that
    // array.
    for (size_t g = 0; g < 5; ++g) {
        FcPattern* pattern = fc->name_parse(reinterpret_cast<const FcChar8*>(generics[g]));
        if (!pattern) continue;
        // fontconfig expects both substitutions, in this order, before a match: the first applies
        // the user's rules, the second fills in what is still unset.
        fc->config_substitute(config, pattern, FcMatchPattern);
        fc->default_substitute(pattern);
        FcResult result;
        if (FcPattern* match = fc->font_match(config, pattern, &result)) {
            FcChar8* family = nullptr;
            // If no family comes back, the slot keeps its preset name, such as "Arial" for g = 1.
            if (fc->get_string(match, FC_FAMILY, 0, &family) == FcResultMatch && family)
                db.generic[g] = reinterpret_cast<const char*>(family);
            fc->pattern_destroy(match);
        }
        fc->pattern_destroy(pattern);
    }
    fc->config_destroy(config);
    return db;
}

}  // namespace vindle::desktop
