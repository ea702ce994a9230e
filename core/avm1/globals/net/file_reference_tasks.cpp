// The tasks of the AVM1 file classes: the browse dialogs, the download into a
// chosen file and the upload of a chosen file.

#include <atomic>
#include <memory>
#include <utility>

#include "base/debug_quote.hpp"
#include "base/log.hpp"
#include "core/avm1/activation.hpp"
#include "core/avm1/globals/globals.hpp"
#include "core/avm1/globals/net/file_reference.hpp"
#include "core/avm1/runtime.hpp"
#include "core/loader/file_dialog.hpp"
#include "core/loader/file_dialog_task.hpp"
#include "core/player.hpp"

namespace vindle::loader {

namespace {

using avm1::Activation;
using avm1::ActivationId;
using avm1::FileReferenceObject;
using avm1::Object;
using avm1::Value;

auto log() { return logger("vindle_core::loader"); }

using Outcome = std::expected<void, Error>;

// The tasks run long after the script's call returned, so there is no calling frame to borrow;
// this stub activation stands in for one when Dates are made and listeners are called.
Activation file_dialog_activation(UpdateContext& context) {
    ActivationId id;
    id.name = "[File Dialog]";
    return Activation::from_stub(context, std::move(id));
}

// Calls `method` with `args` on each listener of `target`; a script error ends
// the handling with Avm1Error.
Outcome broadcast(Activation& a, Object target, std::string_view method, std::span<const Value> args) {
    auto r = avm1::broadcast_internal(a, target, args, a.str(method));
    if (!r) return std::unexpected(Error(Error::Avm1Error{avm1::to_string(r.error())}));
    return {};
}

// The listeners get the FileReference or the list itself as their first argument.
Outcome broadcast_target(Activation& a, Object target, std::string_view method) {
    const Value arg(target);
    return broadcast(a, target, method, std::span(&arg, 1));
}

// The same number is sent as bytes done and as total, because progress is reported once, after the
// transfer: 2048 bytes give onProgress(target, 2048, 2048).
Outcome broadcast_progress(Activation& a, Object target, double n) {
    const Value args[] = {Value(target), Value(n), Value(n)};
    return broadcast(a, target, "onProgress", args);
}

// The target's FileReference state; a target whose payload a script replaced
// while the task waited gets no events.
FileReferenceObject payload_of(Object target, std::string_view task) {
    auto f = FileReferenceObject::of(target);
    if (!f)
        log()->warn("The {} ended on an object that is no longer a FileReference; no events are sent", task);
    return f;
}

// There are three endings: a dialog error is logged and sends no event, a null selection means the
// user cancelled, and a selection fills the state before onSelect, so listeners can already read
// name and size.
Outcome handle_select(UpdateContext& context, const gc::DynamicRoot<avm1::ObjectData>& root,
                      FileDialogResult result) {
    if (!result) {
        log()->warn("Error on file dialog: {}", result.error().debug_string());
        return {};
    }
    if (context.avm1 == nullptr) return {};
    // The root kept the object alive while the dialog was open; it is fetched again here because
    // only now is there a context to use it in.
    Object target(root.fetch(context.gc()));
    Activation a = file_dialog_activation(context);
    auto f = payload_of(target, "file dialog");
    if (!f) return {};
    if (*result == nullptr) return broadcast_target(a, target, "onCancel");
    f.init_from_file_selection(a, **result);
    // The selection is released before the listeners run, as its facts and bytes are already in
    // the state.
    result->reset();
    return broadcast_target(a, target, "onSelect");
}

Outcome handle_select_multiple(UpdateContext& context, const gc::DynamicRoot<avm1::ObjectData>& root,
                               MultiFileDialogResult result) {
    if (!result) {
        log()->warn("Error on file dialog: {}", result.error().debug_string());
        return {};
    }
    if (context.avm1 == nullptr) return {};
    Object target(root.fetch(context.gc()));
    Activation a = file_dialog_activation(context);
    // An absent list means cancel. A list that is present but empty would still give onSelect,
    // with an empty `fileList`.
    if (!*result) return broadcast_target(a, target, "onCancel");
    Object proto(a.avm1().global_env(a.swf_version).file_reference_proto.get());
    std::vector<Value> files;
    for (auto& selection : **result) {
        // No script constructor runs for these objects: they are made straight from the prototype
        // for the activation's version, and `attach` gives them the state that `construct` would
        // have given.
        Object file = avm1::obj::new_impl(a.strings(), Value(proto), avm1::NativeObject::none());
        FileReferenceObject::attach(a.gc(), file).init_from_file_selection(a, *selection);
        // Each selection is dropped as soon as its bytes are taken, so the loop does not hold on
        // to all of them until the end.
        selection.reset();
        files.emplace_back(file);
    }
    Object list = avm1::ArrayBuilder(a).with(files);
    // The property is defined before onSelect because listeners look for the chosen files there.
    // The attributes hide it from enumeration and keep scripts from deleting or assigning it.
    avm1::obj::define_value(
        a.gc(), target, a.str("fileList"), Value(list),
        avm1::Attribute::DONT_ENUM | avm1::Attribute::DONT_DELETE | avm1::Attribute::READ_ONLY);
    return broadcast_target(a, target, "onSelect");
}

LoadTask run_select(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> target,
                    DialogFuture<FileDialogResult> dialog) {
    return run_file_dialog(std::move(player), std::move(target), std::move(dialog), handle_select);
}

// ---- download

// How the transfer of a download went.
struct DownloadOutcome {
    // `receive_download` leaves this at Written only when the whole body was read and each write
    // succeeded; the other two kinds carry an error and no writer.
    enum class Kind : uint8_t { Written, WriteFailed, FetchFailed } kind = Kind::Written;
    uint64_t length = 0;                       // Written: the bytes written
    std::optional<Error> error;                // FetchFailed
    std::unique_ptr<FileDialogWriter> writer;  // Written: to commit after onOpen
    std::error_code write_error;               // WriteFailed
};

// Streams the response body into a temporary file beside the chosen one.
Task<DownloadOutcome> receive_download(FetchResult response, FileDialogSelection& selection) {
    DownloadOutcome out;
    if (!response) {
        out.kind = DownloadOutcome::Kind::FetchFailed;
        out.error = std::move(response.error().error);
        co_return out;
    }
    std::unique_ptr<SuccessResponse> body = std::move(*response);
    // A failure to begin is kept in `write_error` like a failed write. The loop tests that before
    // touching `writer`, so the missing writer is not dereferenced.
    auto writer = selection.begin_write();
    std::optional<std::error_code> write_error;
    if (!writer) write_error = writer.error();
    for (;;) {
        auto chunk = co_await body->next_chunk();
        // A broken transfer wins over an earlier write error: if the second chunk could not be
        // written and the fourth fails to arrive, the outcome is FetchFailed. The writer goes away
        // here uncommitted.
        if (!chunk) {
            out.kind = DownloadOutcome::Kind::FetchFailed;
            out.error = std::move(chunk.error());
            co_return out;
        }
        // An empty optional marks the end of the body, which is different from the error handled
        // above.
        if (!*chunk) break;
        // After a failed write the rest of the body is still read, so that the
        // transfer's own outcome comes first.
        if (write_error) continue;
        auto written = (*writer)->write(**chunk);
        if (!written) {
            write_error = written.error();
            continue;
        }
        // The count grows only after a successful write, so chunks of 1000 and 500 bytes give the
        // 1500 that onProgress later reports.
        out.length += (*chunk)->size();
    }
    if (write_error) {
        out.kind = DownloadOutcome::Kind::WriteFailed;
        out.write_error = *write_error;
        co_return out;
    }
    out.writer = std::move(*writer);
    co_return out;
}

Outcome handle_download(UpdateContext& context, Object target, const std::string& url,
                        FileDialogSelection& selection, DownloadOutcome outcome) {
    Activation a = file_dialog_activation(context);
    auto f = payload_of(target, "download");
    if (!f) return {};
    // The state is filled whatever the outcome was, so onSelect listeners can read the chosen
    // file's name even when the transfer failed.
    f.init_from_file_selection(a, selection);
    if (auto r = broadcast_target(a, target, "onSelect"); !r) return r;
    const auto trace_open_error = [&] { context.avm_trace("Error opening URL '" + url + "'"); };
    switch (outcome.kind) {
        case DownloadOutcome::Kind::Written: {
            // onOpen comes before the commit: if a listener's script error ends the handling here,
            // the writer has not been committed to the chosen file.
            if (auto r = broadcast_target(a, target, "onOpen"); !r) return r;
            // The bytes taken before "onSelect" give way to the downloaded
            // file's once it is in place; a file on disk reads those into the
            // old bytes' storage, which a failed commit hands back untouched.
            // Bytes an upload still sends are not lent.
            auto* on_disk = dynamic_cast<PathFileSelection*>(&selection);
            // The order of the tests matters, since `f->data` may be null. A count of 1 means that
            // the state is the sole holder; an upload in flight makes it 2 or more, and the bytes
            // then stay where they are.
            const bool lent = on_disk != nullptr && f->data && f->data.use_count() == 1;
            if (lent) {
                // The last other holder let go on another thread: what it read
                // of the bytes happens before they are reused here.
                std::atomic_thread_fence(std::memory_order_acquire);
                on_disk->lend_storage(std::move(*f->data));
                // The moved-from vector is dropped at once, so the state has no bytes rather than
                // an emptied vector until the commit is settled.
                f->data.reset();
            }
            if (auto committed = outcome.writer->commit(); !committed) {
                if (lent) f->data = std::make_shared<std::vector<uint8_t>>(on_disk->take_back_storage());
                log()->warn("Error writing the download of {} into the chosen file: {}", url,
                            io_error_text(committed.error()));
                return broadcast_target(a, target, "onIOError");
            }
            // The second fill replaces the facts taken before onSelect, so that size, dates and
            // bytes describe the downloaded file when onProgress and onComplete are heard.
            f.init_from_file_selection(a, selection);
            if (auto r = broadcast_progress(a, target, static_cast<double>(outcome.length)); !r) return r;
            return broadcast_target(a, target, "onComplete");
        }
        // The body arrived in full but could not be stored, so listeners hear onOpen as for a good
        // transfer and then onIOError, without onProgress.
        case DownloadOutcome::Kind::WriteFailed:
            log()->warn("Error writing the download of {} into the chosen file: {}", url,
                        io_error_text(outcome.write_error));
            if (auto r = broadcast_target(a, target, "onOpen"); !r) return r;
            return broadcast_target(a, target, "onIOError");
        case DownloadOutcome::Kind::FetchFailed: break;
    }
    // This is reached for FetchFailed alone, and both places in `receive_download` that set that
    // kind also set `error`, so the dereference is valid.
    const Error& error = *outcome.error;
    // For an HTTP error status onProgress comes after onIOError, with the length kept in the
    // error; `run_upload` sends its progress before the error event and uses onHTTPError.
    if (const auto* http = error.get<Error::HttpNotOk>()) {
        if (auto r = broadcast_target(a, target, "onOpen"); !r) return r;
        trace_open_error();
        if (auto r = broadcast_target(a, target, "onIOError"); !r) return r;
        return broadcast_progress(a, target, static_cast<double>(http->length));
    }
    if (error.is<Error::FetchError>()) {
        if (auto r = broadcast_target(a, target, "onOpen"); !r) return r;
        trace_open_error();
        return broadcast_target(a, target, "onIOError");
    }
    // An invalid domain skips onOpen here, unlike the two cases above.
    if (error.is<Error::InvalidDomain>()) {
        trace_open_error();
        return broadcast_target(a, target, "onIOError");
    }
    log()->warn("Unhandled non-fetch error on download: {}", error.debug_string());
    return {};
}

LoadTask run_download(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> root, std::string url,
                      DialogFuture<FileDialogResult> dialog) {
    FileDialogResult chosen = co_await std::move(dialog);
    // The UI is told to close the dialog before the answer is looked at, so this happens for a
    // choice, a cancel and an error alike.
    player->lock()->mutate_with_update_context([](UpdateContext& context) {
        if (context.ui != nullptr) context.ui->close_file_dialog();
    });
    // A cancelled or failed dialog fetches nothing.
    if (!chosen || *chosen == nullptr) {
        Outcome result;
        player->lock()->update([&](UpdateContext& context) {
            if (!chosen) {
                log()->warn("Download dialog had an error {}", chosen.error().debug_string());
                return;
            }
            if (context.avm1 == nullptr) return;
            Object target(root.fetch(context.gc()));
            Activation a = file_dialog_activation(context);
            if (!payload_of(target, "download")) return;
            result = broadcast_target(a, target, "onCancel");
        });
        co_return result;
    }
    // The selection is owned by this coroutine because `receive_download` and `handle_download`
    // hold only references to it, and it has to last across the awaits between them.
    std::unique_ptr<FileDialogSelection> selection = std::move(*chosen);
    // The lambda confines the player's lock to the creation of the fetch task. The transfer is
    // awaited after the lock is released; holding it across the await would keep others from the
    // player for the whole download.
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(Request::get(url), 2); }();
    FetchResult response = co_await std::move(fetch);
    DownloadOutcome outcome = co_await receive_download(std::move(response), *selection);
    Outcome result;
    player->lock()->update([&](UpdateContext& context) {
        if (context.avm1 == nullptr) return;
        Object target(root.fetch(context.gc()));
        result = handle_download(context, target, url, *selection, std::move(outcome));
    });
    co_return result;
}

// ---- upload

LoadTask run_upload(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> root, std::string url,
                    std::optional<RequestBody> body, double n) {
    // No body means that `upload_file` found the boundary in the name or the data. The task ends
    // with an error before any request is made, and listeners hear nothing, not even onOpen.
    if (!body) {
        log()->error("File upload data contains boundary separator, request cannot be sent");
        co_return std::unexpected(Error(Error::Cancelled{}));
    }
    Request request = Request::post(url, std::pair{std::move(*body), std::string(UPLOAD_CONTENT_TYPE)});
    Task<FetchResult> fetch = [&] { return player->lock()->fetch(std::move(request), 2); }();
    std::optional<Error> failure;
    {
        // The inner block ends the response's life before the listeners run; only the error, if
        // there is one, is carried out of it.
        FetchResult response = co_await std::move(fetch);
        if (!response) failure = std::move(response.error().error);
    }
    Outcome result;
    player->lock()->update([&](UpdateContext& context) {
        if (context.avm1 == nullptr) return;
        Object target(root.fetch(context.gc()));
        Activation a = file_dialog_activation(context);
        // The inner lambda lets each branch return early with its own Outcome while the
        // surrounding update callback still finishes normally.
        result = [&]() -> Outcome {
            // onOpen comes first for each fetch result, also for an invalid domain, where a
            // download leaves it out.
            if (auto r = broadcast_target(a, target, "onOpen"); !r) return r;
            if (!failure) {
                if (auto r = broadcast_progress(a, target, n); !r) return r;
                return broadcast_target(a, target, "onComplete");
            }
            // An HTTP error status still reports the full size as progress, since `n` is the size
            // of the file sent and not of the answer: a 2048-byte file gives onProgress with 2048,
            // then onHTTPError.
            if (failure->is<Error::HttpNotOk>()) {
                if (auto r = broadcast_progress(a, target, n); !r) return r;
                return broadcast_target(a, target, "onHTTPError");
            }
            if (failure->is<Error::InvalidDomain>()) return broadcast_target(a, target, "onIOError");
            if (const auto* fetch_error = failure->get<Error::FetchError>()) {
                log()->warn("Unhandled fetch error: {}", debug_quoted(fetch_error->message));
                return broadcast_target(a, target, "onIOError");
            }
            // Other errors are logged and count as handled: listeners have heard onOpen and get no
            // closing event.
            log()->warn("Unhandled non-fetch error on upload: {}", failure->debug_string());
            return {};
        }();
    });
    co_return result;
}

}  // namespace

LoadTask select_file_dialog_avm1(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> target,
                                 DialogFuture<FileDialogResult> dialog) {
    return run_select(std::move(player), std::move(target), std::move(dialog));
}

LoadTask select_multi_file_dialog_avm1(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> target,
                                       DialogFuture<MultiFileDialogResult> dialog) {
    return run_file_dialog(std::move(player), std::move(target), std::move(dialog), handle_select_multiple);
}

LoadTask download_file_dialog(SharedPlayerRef player, gc::DynamicRoot<avm1::ObjectData> target,
                              std::string url, DialogFuture<FileDialogResult> dialog) {
    return run_download(std::move(player), std::move(target), std::move(url), std::move(dialog));
}

// This is a plain function, not a coroutine, so the boundary check and the form are done during
// the script's call. `run_upload` then receives its own player reference, root, URL and body, and
// does not depend on the `file_name` view or the context after the call.
LoadTask upload_file(UpdateContext& context, avm1::Object target, std::string url,
                     std::shared_ptr<const std::vector<uint8_t>> data, std::string_view file_name) {
    SharedPlayerRef player = context.player.lock();
    if (!player) fatal("Could not upgrade weak reference to player");
    // The boundary check and the form, from the bytes as they are now; the
    // task sends nothing when the boundary occurs in the name or the data.
    const std::span<const uint8_t> name_bytes(reinterpret_cast<const uint8_t*>(file_name.data()),
                                              file_name.size());
    // Missing bytes count as an empty file, with size 0, instead of being dereferenced.
    const std::span<const uint8_t> bytes =
        data ? std::span<const uint8_t>(*data) : std::span<const uint8_t>();
    const double size = static_cast<double>(bytes.size());
    std::optional<RequestBody> body;
    // In a multipart form the boundary marks where a part ends, so a copy of it inside the name or
    // the bytes would cut the file short for the receiver. `body` then stays empty, which
    // `run_upload` turns into an error.
    if (!contains_upload_boundary(name_bytes) && !contains_upload_boundary(bytes))
        body = upload_body(std::move(data), file_name);
    return run_upload(std::move(player), context.gc().stash(target.gc()), std::move(url), std::move(body),
                      size);
}

}  // namespace vindle::loader
