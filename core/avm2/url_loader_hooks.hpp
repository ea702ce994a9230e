#pragma once
// The AS3 engine's side of movie loads with the URLLoader side added: the
// data load reads a loader's dataFormat and writes its data and byte counts.

#include "core/avm2/loader_hooks.hpp"

namespace vindle::avm2 {

class Avm2UrlLoaderHooks final : public Avm2LoaderHooks {
public:
    std::string avm2_url_loader_data_format(UpdateContext& context, gc::Gc<gc::Object> loader) override;
    void avm2_url_loader_set_byte_counts(UpdateContext& context, gc::Gc<gc::Object> loader, uint64_t count,
                                         bool as_int) override;
    void avm2_url_loader_set_binary(UpdateContext& context, gc::Gc<gc::Object> loader,
                                    std::vector<uint8_t> bytes) override;
    void avm2_url_loader_set_text(UpdateContext& context, gc::Gc<gc::Object> loader,
                                  std::string text) override;
    void avm2_url_loader_set_variables(UpdateContext& context, gc::Gc<gc::Object> loader,
                                       std::string text) override;
};

}  // namespace vindle::avm2
