#pragma once
// `Message`: one request to the debug UI, appended by the host's debug menu or
// by a button in a window and carried out at the end of the frame; and
// `SaveRequest`: a file a window asks the host to save.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/debug_ui/handle.hpp"

namespace vindle::debug_ui {

struct SaveRequest {
    std::string suggested_name;
    std::vector<uint8_t> data;
};

// A tagged record: `kind` says which of the fields is set.
struct Message {
    enum class Kind : uint8_t {
        OpenDisplayObject,
        OpenDomain,
        OpenMovie,
        OpenAvm1Object,
        OpenAvm2Object,
        OpenClass,
        OpenStage,
        OpenRootMovie,
        OpenMovieList,
        OpenDomainList,
        SaveFile,
        SearchDisplayObjects,
        OpenRootMovieClip,
        OpenFont,
    };
    Kind kind = Kind::OpenStage;
    std::optional<DisplayObjectHandle> display_object;
    std::optional<DomainHandle> domain;
    std::optional<MovieHandle> movie;
    std::optional<AVM1ObjectHandle> avm1_object;
    std::optional<AVM2ObjectHandle> avm2_object;
    std::optional<ClassHandle> cls;
    std::optional<SaveRequest> save;
    std::optional<FontHandle> font;

    static Message plain(Kind kind) {
        Message m;
        m.kind = kind;
        return m;
    }
    static Message open(DisplayObjectHandle h) {
        Message m = plain(Kind::OpenDisplayObject);
        m.display_object.emplace(std::move(h));
        return m;
    }
    static Message open(DomainHandle h) {
        Message m = plain(Kind::OpenDomain);
        m.domain.emplace(std::move(h));
        return m;
    }
    static Message open(MovieHandle h) {
        Message m = plain(Kind::OpenMovie);
        m.movie.emplace(std::move(h));
        return m;
    }
    static Message open(AVM1ObjectHandle h) {
        Message m = plain(Kind::OpenAvm1Object);
        m.avm1_object.emplace(std::move(h));
        return m;
    }
    static Message open(AVM2ObjectHandle h) {
        Message m = plain(Kind::OpenAvm2Object);
        m.avm2_object.emplace(std::move(h));
        return m;
    }
    static Message open(ClassHandle h) {
        Message m = plain(Kind::OpenClass);
        m.cls.emplace(std::move(h));
        return m;
    }
    static Message open(FontHandle h) {
        Message m = plain(Kind::OpenFont);
        m.font.emplace(std::move(h));
        return m;
    }
    static Message save_file(SaveRequest r) {
        Message m = plain(Kind::SaveFile);
        m.save.emplace(std::move(r));
        return m;
    }
};

using Messages = std::vector<Message>;

}  // namespace vindle::debug_ui
