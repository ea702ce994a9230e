#include "core/avm2/globals/flash/display/bitmap_data.hpp"

#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/bitmap_data_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/context.hpp"
#include "core/library.hpp"
#include "render/error.hpp"

namespace vindle::avm2::globals::flash::display::bitmap_data {

Result<Object> bitmap_data_allocator(Activation& activation, ClassObject class_object) {
    // A class linked to an image symbol starts with the symbol's pixels.
    vindle::bitmap::BitmapData pixels;
    if (UpdateContext* context = activation.context; context != nullptr && context->library != nullptr) {
        for (gc::Gc<ClassData> c = class_object.inner_class_definition(); c; c = c->superclass) {
            const Avm2::ClassSymbol* link = activation.avm2().class_symbol(c.get());
            if (link == nullptr) continue;
            gc::Gc<BitmapCharacter> character =
                context->library->library_for_movie_mut(activation.gc(), link->movie)
                    ->bitmap_character(link->id);
            if (!character) continue;
            if (auto filled = fill_bitmap_data_from_symbol(*context, *character)) pixels = *filled;
            break;
        }
    }
    return BitmapDataObject::from_bitmap_data_and_class(activation, pixels, class_object);
}

std::optional<vindle::bitmap::BitmapData> fill_bitmap_data_from_symbol(UpdateContext& context,
                                                                       const BitmapCharacter& character) {
    auto decoded = character.compressed.decode_pixels();
    if (!decoded) {
        logger("vindle_core::avm2")
            ->warn("Couldn't decode the bitmap of a symbol: {}", render::to_string(decoded.error()));
        return std::nullopt;
    }
    return vindle::bitmap::BitmapData::new_with_pixels(context.gc(), decoded->width, decoded->height,
                                                       decoded->transparent,
                                                       vindle::bitmap::colors_from_words(decoded->pixels));
}

}  // namespace vindle::avm2::globals::flash::display::bitmap_data
