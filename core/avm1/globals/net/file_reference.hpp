#pragma once
// The AVM1 `FileReference` and `FileReferenceList` classes, and the tasks behind
// them: the file dialogs of browse, the download into a chosen file and the
// upload of a chosen file. The listeners hear the tasks' events through the
// prototype's broadcaster (the globals movie makes both prototypes broadcasters).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/avm1/global_env.hpp"
#include "core/avm1/object.hpp"
#include "core/backend/navigator.hpp"
#include "core/backend/ui.hpp"
#include "core/context.hpp"
#include "gc/gc.hpp"

namespace vindle::avm1 {

// The state of one FileReference: empty until a dialog chose a file.
class FileReferenceData final : public gc::Object {
public:
    void trace(gc::Tracer& t) const override;

    // The chosen file's bytes as they were read; shared with the uploads that
    // send them (never changed while shared; none before a file was chosen).
    std::shared_ptr<std::vector<uint8_t>> data;
    std::optional<uint64_t> size;
    gc::Member<ObjectData> creation_date;      // a Date, or null
    gc::Member<ObjectData> modification_date;  // a Date, or null
    gc::Member<common::AvmStringRepr> creator;
    gc::Member<common::AvmStringRepr> name;
    gc::Member<common::AvmStringRepr> post_data;
    gc::Member<common::AvmStringRepr> file_type;
    bool init = false;  // a file was chosen
};

// The handle of a FileReference's state.
class FileReferenceObject {
public:
    FileReferenceObject() = default;
    explicit FileReferenceObject(gc::Gc<FileReferenceData> p) : ptr_(p) {}
    // The state of `o`, or a null handle when `o` is no FileReference.
    static FileReferenceObject of(Object o);
    // A new empty state set as the payload of `o`.
    static FileReferenceObject attach(gc::Mutation& mc, Object o);

    explicit operator bool() const { return static_cast<bool>(ptr_); }
    FileReferenceData* operator->() const { return ptr_.get(); }
    gc::Gc<FileReferenceData> gc() const { return ptr_; }

    // Copies the chosen file's facts and contents: dates as new Date objects of
    // the activation's version, name, size, type, creator and bytes; marks the
    // state initialised. The selection is not kept.
    void init_from_file_selection(Activation& a, FileDialogSelection& selection) const;

private:
    gc::Gc<FileReferenceData> ptr_;
};

namespace file_reference {

std::span<const Declaration> proto_declarations();
std::span<const Declaration> list_proto_declarations();
gc::Gc<FunctionObject> payload(gc::Mutation& mc);
gc::Gc<FunctionObject> list_payload(gc::Mutation& mc);

// The filter list of `browse(filters)`: empty without an argument, nothing
// when the argument is no valid list, an error when a conversion threw.
Result<std::optional<std::vector<FileFilter>>> parse_file_filters(Activation& a, std::span<const Value> args);
// `name` of a filter object, read only when the object holds it itself.
Result<std::optional<Value>> get_own_filter_field(Activation& a, Object filter, AvmString name);

}  // namespace file_reference

}  // namespace vindle::avm1

namespace vindle::loader {

// The task of `FileReference.browse`: fills the target from the chosen file
// and broadcasts onSelect, or broadcasts onCancel.
LoadTask select_file_dialog_avm1(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> target,
                                 DialogFuture<FileDialogResult> dialog);
// The task of `FileReferenceList.browse`: a fresh read-only `fileList` of new
// FileReference objects and onSelect, or onCancel.
LoadTask select_multi_file_dialog_avm1(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> target,
                                       DialogFuture<MultiFileDialogResult> dialog);
// The task of `FileReference.download`: once a place was chosen, fetches `url`
// into a temporary file beside it, which becomes the chosen file when the whole
// body arrived and the listeners heard onOpen.
LoadTask download_file_dialog(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> target,
                              std::string url, DialogFuture<FileDialogResult> dialog);
// The task of `FileReference.upload`: posts the bytes as a multipart form to
// `url` and reports how it went. Checks nothing of its own. The form is made
// at once around `data` (the bytes as they are now), which it shares: the
// bytes are not copied.
LoadTask upload_file(UpdateContext& context, avm1::Object target, std::string url,
                     std::shared_ptr<const std::vector<uint8_t>> data, std::string_view file_name);

}  // namespace vindle::loader
