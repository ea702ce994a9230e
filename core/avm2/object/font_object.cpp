/*
 * Makes Font objects and finds the font a class stands for. The lookup goes from the class to its
 * linked symbol, from there to the library of the symbol's movie, and then to the font with that
 * id. `font_allocator` and `font_of_class` share it, while `from_font` skips it because its caller
 * already has the font.
 */
#include "core/avm2/object/font_object.hpp"

#include "core/avm2/avm2.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/library.hpp"

namespace vindle::avm2 {

namespace {

// The font of the symbol `cls` is linked to; none for any other class.
std::optional<font::Font> linked_font(Activation& activation, const ClassObject& cls) {
    // Each missing link on the way gives no font and is not an error, so constructing a Font class
    // that has no symbol still succeeds.
    if (activation.context == nullptr || activation.context->library == nullptr) return std::nullopt;
    std::optional<Avm2::ClassSymbol> symbol =
        Avm2::class_symbol(activation, cls.inner_class_definition().get());
    if (!symbol || !symbol->movie) return std::nullopt;
    gc::Gc<MovieLibrary> library = activation.context->library->library_for_movie(symbol->movie);
    if (!library) return std::nullopt;
    return library->font_by_id(symbol->id);
}

}  // namespace

Result<avm2::Object> font_allocator(Activation& activation, ClassObject class_object) {
    auto parts = script_object::instance_parts(class_object);
    return avm2::Object(activation.gc().alloc<FontObjectData>(parts.cls, parts.proto, parts.vtable,
                                                              linked_font(activation, class_object)));
}

avm2::Object FontObject::from_font(Activation& activation, font::Font font) {
    // Uses the built-in Font class, not a linked subclass, so the font has to be handed over here.
    auto parts = script_object::instance_parts(activation.avm2().classes().font);
    return avm2::Object(
        activation.gc().alloc<FontObjectData>(parts.cls, parts.proto, parts.vtable, std::move(font)));
}

std::optional<font::Font> font_of_class(Activation& activation, const ClassObject& cls) {
    return linked_font(activation, cls);
}

}  // namespace vindle::avm2
