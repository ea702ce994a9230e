// The natives of flash.net.FileReference (strict: the receiver must be a
// FileReference): the chosen file's facts and contents, the open dialog of
// `browse`, `load`'s events and the save dialog. The dialogs run as host tasks
// that report back with events inside a player update.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "core/avm2/avm2.hpp"
#include "core/avm2/error.hpp"
#include "core/avm2/globals/layout.gen.h"
#include "core/avm2/globals/natives.gen.h"
#include "core/avm2/object/array_object.hpp"
#include "core/avm2/object/byte_array_object.hpp"
#include "core/avm2/object/class_object.hpp"
#include "core/avm2/object/date_object.hpp"
#include "core/avm2/object/event_object.hpp"
#include "core/avm2/object/file_reference_object.hpp"
#include "core/avm2/player_engine.hpp"
#include "core/avm2/system_classes.hpp"
#include "core/context.hpp"
#include "core/loader/file_dialog.hpp"
#include "core/loader/file_dialog_task.hpp"

namespace vindle::avm2::globals::flash::net::file_reference {

namespace {

namespace filter_slots = layout::flash::net::file_filter;

// Keeps the chosen file of a FileReference in `reference` and a separate `loaded` flag, and serves
// the script's properties from them. `browse` and `save_internal` start a dialog task and return
// at once; the handlers below later store the selection and dispatch the outcome inside a player
// update. `load` needs a stored selection, sends its events synchronously and sets `loaded`,
// without which `get_data` returns null. The property getters other than `get_data` need only the
// selection and fail with Error 2037 until there is one.
Value arg(std::span<const Value> args, size_t i) { return i < args.size() ? args[i] : Value::undefined(); }

// A wrong receiver ends the program instead of raising a script error, so this may be called only
// where the receiver is sure to be a FileReference.
FileReferenceObjectData& self_of(const Value& receiver) {
    auto* f = receiver.is_object() ? receiver.as_object().as<FileReferenceObjectData>() : nullptr;
    if (f == nullptr) fatal("a FileReference native on an object that is no FileReference");
    return *f;
}

// The selection, or Error 2037 when no file was chosen yet.
Result<FileDialogSelection*> selection_of(Activation& activation, const Value& receiver) {
    // The returned pointer is borrowed from `reference`. It must not be kept past a point where a
    // dialog handler may store another selection.
    FileReferenceObjectData& f = self_of(receiver);
    if (!f.reference) return fail(make_error_no_args_runtime(activation, 2037, avm2::error));
    return f.reference.get();
}

Value text(Activation& activation, std::string_view s) {
    return Value::string(common::AvmString::new_utf8(activation.gc(), s));
}

Value date_of(Activation& activation, const std::optional<UtcDateTime>& time) {
    if (!time) return Value::null();
    const double ms = static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time->time_since_epoch()).count());
    return Value::object(DateObject::from_date_time(activation, activation.avm2().classes().date, ms));
}

void dispatch_plain(UpdateContext& context, Activation& activation, Object target, std::string_view type) {
    Avm2::dispatch_event(context, EventObject::bare_event(activation, type, false), target);
}

void dispatch_progress(UpdateContext& context, Activation& activation, Object target, double loaded,
                       double total) {
    // The order follows the ProgressEvent constructor: type, bubbles, cancelable, bytes loaded,
    // bytes total.
    Value args[] = {text(activation, "progress"), Value::boolean(false), Value::boolean(false),
                    Value::number(loaded), Value::number(total)};
    Avm2::dispatch_event(
        context,
        EventObject::from_class_and_args(activation, activation.avm2().classes().progress_event, args),
        target);
}

// A slot of a FileFilter as a non-empty string, or none.
std::optional<std::string> filter_text(const Object& filter, layout::SlotId slot) {
    const Value& v = filter.get_slot(slot.index());
    // Null and "" count alike as no text. The caller decides whether that is an error: it is for
    // the description and the extensions, but not for the Mac type.
    if (v.kind() != Value::Kind::String || v.as_string().is_empty()) return std::nullopt;
    return v.as_string().to_utf8();
}

// The filters of an open dialog from an Array of FileFilter objects; anything
// else in it is ArgumentError 2097.
Result<std::vector<FileFilter>> filters_of(Activation& activation, const Value& list) {
    std::vector<FileFilter> filters;
    // A null or undefined list means no filters and is valid; other values that are not Arrays
    // give the error.
    if (list.is_nullish()) return filters;
    auto bad = [&] { return fail(make_error_no_args_runtime(activation, 2097, avm2::argument_error)); };
    auto* array = list.is_object() ? list.as_object().as<ArrayObjectData>() : nullptr;
    if (array == nullptr) return bad();
    ClassObject filter_class = activation.avm2().classes().file_filter;
    std::vector<std::optional<Value>> elements;
    {
        // The elements are copied out in a block of their own, so the array's storage is let go
        // before the type checks below, which work with the activation.
        auto storage = array->storage();
        for (size_t i = 0; i < storage->length(); ++i) elements.push_back(storage->get(i));
    }
    for (const std::optional<Value>& element : elements) {
        // A hole in the array arrives as an empty optional and is refused like a value of the
        // wrong type. One bad element discards the whole list: a valid FileFilter followed by the
        // string "x" gives Error 2097, and no dialog opens.
        if (!element || !element->is_object() ||
            !element->is_of_type(activation, *filter_class.inner_class_definition()))
            return bad();
        const Object filter = element->as_object();
        std::optional<std::string> description = filter_text(filter, filter_slots::_description);
        std::optional<std::string> extensions = filter_text(filter, filter_slots::_extension);
        // Both texts must be present, so a filter with the description "Images" and the extension
        // "" is refused.
        if (!description || !extensions) return bad();
        filters.push_back(FileFilter{std::move(*description), std::move(*extensions),
                                     filter_text(filter, filter_slots::_mac_type)});
    }
    return filters;
}

std::shared_ptr<spdlog::logger> log() { return logger("vindle_core::avm2"); }

// The dialog tasks' handlers: they run inside a player update.
std::expected<void, loader::Error> on_open_dialog(UpdateContext& context, gc::DynamicRoot<gc::Object>& target,
                                                  FileDialogResult result) {
    // The result has two layers. An error in the outer one means that the dialog itself failed,
    // which is logged and sends no event to the script; an empty inner one means that the user
    // cancelled. Returning success in both cases keeps either from counting as a failure of the
    // task.
    if (!result) {
        log()->warn("FileReference.browse: the dialog failed: {}", result.error().debug_string());
        return {};
    }
    if (context.avm2 == nullptr) return {};
    // The object comes back from the root stashed when the dialog was started, which kept it alive
    // in the meantime even if the script dropped its references.
    Object object = Object::from_gc_object(context.gc().fetch(target));
    auto* f = object.as<FileReferenceObjectData>();
    if (f == nullptr) return {};
    Activation activation = player_activation(context, context.avm2->stage_domain);
    // Cancelling leaves an earlier selection in place, so the getters go on describing the earlier
    // file.
    if (!*result) {
        dispatch_plain(context, activation, object, "cancel");
        return {};
    }
    // Stored before the event, because a "select" listener may read the name or the size at once
    // and would otherwise get Error 2037 or the previous file.
    f->reference = std::move(*result);
    dispatch_plain(context, activation, object, "select");
    return {};
}

// Carries the bytes to be saved until the user has picked a place. It owns them, since
// `save_internal` has by then emptied the ByteArray they came from.
struct SaveHandler {
    std::vector<uint8_t> bytes;

    std::expected<void, loader::Error> operator()(UpdateContext& context, gc::DynamicRoot<gc::Object>& target,
                                                  FileDialogResult result) {
        if (!result) {
            log()->warn("FileReference.save: the dialog failed: {}", result.error().debug_string());
            return {};
        }
        if (context.avm2 == nullptr) return {};
        Object object = Object::from_gc_object(context.gc().fetch(target));
        auto* f = object.as<FileReferenceObjectData>();
        if (f == nullptr) return {};
        Activation activation = player_activation(context, context.avm2->stage_domain);
        if (!*result) {
            dispatch_plain(context, activation, object, "cancel");
            return {};
        }
        (*result)->write_and_refresh(bytes);
        // The write goes through `*result`, so it has to come before this move empties it. Storing
        // the selection before the events lets their listeners read the facts of the file just
        // saved.
        f->reference = std::move(*result);
        const double total = static_cast<double>(bytes.size());
        dispatch_plain(context, activation, object, "select");
        dispatch_plain(context, activation, object, "open");
        // The write is already over, so a single progress event reports everything: saving 10
        // bytes sends 10 of 10, between "open" and "complete".
        dispatch_progress(context, activation, object, total, total);
        dispatch_plain(context, activation, object, "complete");
        return {};
    }
};

}  // namespace

Result<Value> get_creation_date(Activation& activation, Value receiver, std::span<const Value>) {
    FileDialogSelection* s = VINDLE_TRY(selection_of(activation, receiver));
    return date_of(activation, s->creation_time());
}

Result<Value> get_modification_date(Activation& activation, Value receiver, std::span<const Value>) {
    FileDialogSelection* s = VINDLE_TRY(selection_of(activation, receiver));
    return date_of(activation, s->modification_time());
}

Result<Value> get_name(Activation& activation, Value receiver, std::span<const Value>) {
    FileDialogSelection* s = VINDLE_TRY(selection_of(activation, receiver));
    return text(activation, s->file_name());
}

Result<Value> get_size(Activation& activation, Value receiver, std::span<const Value>) {
    FileDialogSelection* s = VINDLE_TRY(selection_of(activation, receiver));
    // An unknown size is reported as 0, so a script cannot tell it from an empty file. The value
    // is passed as a Number, which is exact up to 2^53 bytes.
    return Value::number(static_cast<double>(s->size().value_or(0)));
}

Result<Value> get_type(Activation& activation, Value receiver, std::span<const Value>) {
    FileDialogSelection* s = VINDLE_TRY(selection_of(activation, receiver));
    // A file without a known type gives an empty string, not null.
    return text(activation, s->file_type().value_or(std::string()));
}

// A new ByteArray of the file's contents on every read, once loaded.
Result<Value> get_data(Activation& activation, Value receiver, std::span<const Value>) {
    FileReferenceObjectData& f = self_of(receiver);
    // Having a selection is not enough: between "select" and the end of `load` this still returns
    // null, without an error.
    if (!f.loaded || !f.reference) return Value::null();
    std::span<const uint8_t> contents = f.reference->contents();
    Value made = VINDLE_TRY(activation.avm2().classes().byte_array.construct_with_args(activation, {}));
    auto* b = made.is_object() ? made.as_object().as<ByteArrayObjectData>() : nullptr;
    if (b == nullptr) fatal("ByteArray construction gave no ByteArray");
    // The contents are copied, so a script that changes the ByteArray alters neither the selection
    // nor what the next read returns.
    b->storage_mut()->replace_bytes(common::ByteArrayBytes(contents.begin(), contents.end()));
    return made;
}

Result<Value> browse(Activation& activation, Value receiver, std::span<const Value> args) {
    // Called for its check alone, so that a wrong receiver stops here, before any dialog is shown.
    self_of(receiver);
    // Bad filters raise their error even where no dialog could be shown, because they are checked
    // before the context, the user interface and the navigator.
    std::vector<FileFilter> filters = VINDLE_TRY(filters_of(activation, arg(args, 0)));
    UpdateContext* context = activation.context;
    if (context == nullptr || context->ui == nullptr || context->navigator == nullptr)
        return Value::boolean(false);
    auto dialog = context->ui->display_file_open_dialog(filters);
    if (!dialog) return Value::boolean(false);
    // The context refers to the player weakly, while the task takes a strong reference so that it
    // can run its handler in a player update later.
    SharedPlayerRef player = context->player.lock();
    if (!player) fatal("FileReference.browse: the player is gone");
    context->navigator->spawn_future(
        loader::run_file_dialog(std::move(player), activation.gc().stash(receiver.as_object().gc_object()),
                                std::move(*dialog), on_open_dialog));
    // True says that the dialog task was started, not that a file was picked; that is known only
    // from the later "select" or "cancel".
    return Value::boolean(true);
}

// open, progress (none of the total), open, progress (all of it), complete:
// all before it returns.
Result<Value> load(Activation& activation, Value receiver, std::span<const Value>) {
    FileDialogSelection* s = VINDLE_TRY(selection_of(activation, receiver));
    // Read once before the first event, since the listeners run script code and every progress
    // event should report the same total. For a 10-byte file they report 0 of 10 and then 10 of
    // 10; an unknown size gives 0 of 0.
    const double total = static_cast<double>(s->size().value_or(0));
    UpdateContext* context = activation.context;
    if (context == nullptr) {
        // Without a context no events can be sent, but the flag is still set so that `data`
        // becomes readable.
        self_of(receiver).loaded = true;
        return Value::undefined();
    }
    Object target = receiver.as_object();
    dispatch_plain(*context, activation, target, "open");
    dispatch_progress(*context, activation, target, 0, total);
    dispatch_plain(*context, activation, target, "open");
    dispatch_progress(*context, activation, target, total, total);
    // Set just before "complete", because listeners usually read `data` in that event and would
    // get null if the flag came later. During the earlier events of a first load, `data` is still
    // null.
    self_of(receiver).loaded = true;
    dispatch_plain(*context, activation, target, "complete");
    return Value::undefined();
}

// The bytes leave the given ByteArray; a dialog that cannot open drops them
// with Error 2174.
Result<Value> save_internal(Activation& activation, Value receiver, std::span<const Value> args) {
    self_of(receiver);
    std::vector<uint8_t> bytes;
    if (Value data = arg(args, 0); data.is_object())
        if (auto* b = data.as_object().as<ByteArrayObjectData>()) {
            // Taking the bytes empties the ByteArray, so its position is reset to 0 to keep it
            // from pointing past the end. Data that is not a ByteArray leaves `bytes` empty, and
            // the dialog is still offered.
            common::ByteArrayBytes taken = b->storage_mut()->take_bytes();
            b->storage_mut()->set_position(0);
            bytes.assign(taken.begin(), taken.end());
        }
    const Value name_value = arg(args, 1);
    // A name that is missing or not a String becomes "", and the dialog opens without a suggested
    // name.
    const std::string name = name_value.kind() == Value::Kind::String ? name_value.as_string().to_utf8() : "";
    UpdateContext* context = activation.context;
    std::optional<DialogFuture<FileDialogResult>> dialog;
    if (context != nullptr && context->ui != nullptr && context->navigator != nullptr)
        dialog = context->ui->display_file_save_dialog(name, "Select location to save the file " + name);
    // An absent context, user interface or navigator ends in the same error as a dialog that is
    // refused.
    if (!dialog) return fail(make_error_no_args_runtime(activation, 2174, avm2::error));
    SharedPlayerRef player = context->player.lock();
    if (!player) fatal("FileReference.save: the player is gone");
    // The handler takes the bytes with it and the call returns at once; "select", "cancel" and the
    // events after them follow only when the dialog is done.
    context->navigator->spawn_future(
        loader::run_file_dialog(std::move(player), activation.gc().stash(receiver.as_object().gc_object()),
                                std::move(*dialog), SaveHandler{std::move(bytes)}));
    return Value::undefined();
}

}  // namespace vindle::avm2::globals::flash::net::file_reference
