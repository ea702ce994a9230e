#pragma once
// A flash.net.FileReference instance: the file chosen in its last successful
// dialog (none before the first) and whether `load` was called, which is never
// undone.

#include <memory>

#include "core/avm2/object/script_object.hpp"
#include "core/backend/ui.hpp"

namespace vindle::avm2 {

class FileReferenceObjectData final : public ScriptObjectData {
public:
    static constexpr ObjectKind KIND = ObjectKind::FileReferenceObject;
    FileReferenceObjectData(gc::Gc<ClassData> cls, avm2::Object proto, gc::Gc<VTableData> vtable);

    std::unique_ptr<FileDialogSelection> reference;
    bool loaded = false;
};

// The instance allocator of FileReference: no selection, not loaded.
Result<avm2::Object> file_reference_allocator(Activation& activation, ClassObject class_object);

}  // namespace vindle::avm2
