// The body compiler: statements and expressions of one function to method code.

#include "as3c/body.hpp"

#include "swf/avm2/op.hpp"
#include "swf/avm2/write.hpp"

namespace vindle::as3c {

namespace avm2 = swf::avm2;

CompiledFunction compile_function(const ast::Function& function, const FunctionContext& context,
                                  BodyEnv& env) {
    CompiledFunction out;
    for (const auto& p : function.signature.params) {
        avm2::MethodParam param;
        if (p.type) param.param_type = {env.type_name(*p.type)};
        out.info.params.push_back(param);
    }
    if (function.signature.return_type)
        out.info.return_type = {env.type_name(*function.signature.return_type)};
    out.info.name = {context.name};
    if (function.signature.rest) out.info.flags.bits |= avm2::MethodFlags::NEED_REST;
    if (context.is_native || !function.body) {
        if (context.is_native) out.info.flags.bits |= avm2::MethodFlags::NATIVE;
        return out;
    }
    avm2::MethodBody body;
    avm2::write::Writer w;
    avm2::write::write_op(w, avm2::ops::ReturnVoid{});
    body.code = std::move(w.output());
    body.max_stack = 0;
    body.num_locals =
        static_cast<uint32_t>(function.signature.params.size() + 1 + (function.signature.rest ? 1 : 0));
    body.init_scope_depth = 0;
    body.max_scope_depth = 0;
    out.body = std::move(body);
    return out;
}

CompiledFunction compile_script_initializer(std::span<const ScriptClass>, std::span<const ast::Member* const>,
                                            BodyEnv&) {
    CompiledFunction out;
    avm2::MethodBody body;
    avm2::write::Writer w;
    avm2::write::write_op(w, avm2::ops::ReturnVoid{});
    body.code = std::move(w.output());
    body.num_locals = 1;
    out.body = std::move(body);
    return out;
}

}  // namespace vindle::as3c
