// The library-wide checks: what the player's start-up needs declared, what
// the top-level script may reach while it initializes, the code no body may
// contain, and the natives' symbols.

#include <set>

#include <fmt/format.h>

#include "as3c/assembler.hpp"
#include "swf/avm2/read.hpp"

namespace vindle::as3c {

namespace sa = swf::avm2;
using model::ClassRec;
using model::Def;
using model::DefKind;

namespace {

// clang-format off
// Every class the start-up looks up: the system class objects, the system
// class definitions and the definitions of the first load steps.
constexpr std::string_view CHECKS_SYSTEM_CLASSES[] = {
    "Object", "Function", "Class", "String", "Boolean", "Number", "int", "uint", "Namespace", "Array",
    "flash.display.MovieClip", "flash.display.FrameLabel", "flash.display.Scene",
    "flash.system.ApplicationDomain", "flash.events.Event", "flash.events.FullScreenEvent",
    "flash.media.Video", "XML", "XMLList", "flash.display.Shape", "flash.text.TextField",
    "flash.text.TextFormat", "flash.display.Graphics", "flash.display.Loader", "flash.display.LoaderInfo",
    "flash.utils.ByteArray", "flash.display.Stage", "flash.display.Sprite", "flash.display.SimpleButton",
    "RegExp", "__AS3__.vec.Vector", "__AS3__.vec.Vector$object", "flash.media.SoundTransform",
    "flash.media.SoundChannel", "flash.display.Bitmap", "flash.display.BitmapData", "Date", "QName",
    "flash.events.MouseEvent", "flash.events.TouchEvent", "flash.events.ProgressEvent",
    "flash.events.HTTPStatusEvent", "flash.events.TextEvent", "flash.events.ErrorEvent",
    "flash.events.IOErrorEvent", "flash.events.SecurityErrorEvent", "flash.geom.Transform",
    "flash.geom.ColorTransform", "flash.geom.Matrix", "flash.geom.Matrix3D", "flash.geom.Vector3D",
    "flash.geom.PerspectiveProjection", "flash.errors.IllegalOperationError", "flash.events.EventDispatcher",
    "flash.geom.Rectangle", "flash.events.KeyboardEvent", "flash.geom.Point", "EvalError", "RangeError",
    "ReferenceError", "ArgumentError", "SyntaxError", "TypeError", "VerifyError", "DefinitionError",
    "UninitializedError", "flash.errors.IOError", "flash.errors.EOFError", "flash.errors.ScriptTimeoutError",
    "URIError", "SecurityError", "Error", "flash.events.UncaughtErrorEvents", "flash.events.UncaughtErrorEvent",
    "flash.text.StaticText", "flash.text.TextLineMetrics", "flash.display.Stage3D", "flash.display3D.Context3D",
    "flash.display3D.IndexBuffer3D", "flash.display3D.VertexBuffer3D", "flash.display3D.Program3D",
    "flash.net.URLVariables", "flash.filters.BevelFilter", "flash.filters.BitmapFilter",
    "flash.filters.BlurFilter", "flash.filters.ColorMatrixFilter", "flash.filters.ConvolutionFilter",
    "flash.filters.DisplacementMapFilter", "flash.filters.DropShadowFilter", "flash.filters.GlowFilter",
    "flash.filters.GradientBevelFilter", "flash.filters.GradientGlowFilter", "flash.display3D.textures.Texture",
    "flash.display3D.textures.CubeTexture", "flash.display3D.textures.RectangleTexture",
    "flash.display.MorphShape", "flash.display.ShaderInput", "flash.display.ShaderParameter",
    "flash.events.NetStatusEvent", "flash.filters.ShaderFilter", "flash.events.StatusEvent",
    "flash.events.AsyncErrorEvent", "flash.events.ContextMenuEvent", "flash.net.FileReference",
    "flash.net.FileFilter", "flash.text.Font", "flash.text.engine.TextLine", "flash.events.SampleDataEvent",
    "flash.display.AVM1Movie", "flash.events.FocusEvent", "flash.events.GameInputEvent",
    "flash.ui.GameInputDevice", "flash.ui.GameInputControl", "flash.utils.Dictionary", "flash.media.ID3Info",
    "flash.text.TextRun", "flash.net.SharedObject", "flash.system.Worker", "flash.system.WorkerDomain",
    "flash.system.MessageChannel", "flash.system.SecurityDomain",
    // class definitions not named above
    "__AS3__.vec.Vector$double", "__AS3__.vec.Vector$int", "__AS3__.vec.Vector$uint",
    "flash.display.IGraphicsData", "flash.display.GraphicsBitmapFill", "flash.display.GraphicsEndFill",
    "flash.display.GraphicsGradientFill", "flash.display.GraphicsPath", "flash.display.GraphicsTrianglePath",
    "flash.display.GraphicsSolidFill", "flash.display.GraphicsShaderFill", "flash.display.GraphicsStroke",
    "flash.display.DisplayObject", "flash.net.URLRequestHeader", "flash.text.engine.ContentElement",
    "flash.ui.ContextMenuItem"};
// clang-format on

bool checks_is_vector_internal(std::string_view q) { return q.starts_with("__AS3__.vec.Vector$"); }

// Accepts ASCII letters, digits and underscores with no digit in front, so "a1" passes and "1a"
// does not. The empty string is refused, and checks_is_symbol relies on that to turn down missing
// parts around a separator.
bool checks_is_identifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// Splits the text at each "::" and tests every piece as an identifier. "a::b" tests "a" and then
// "b". "::a", "a::" and "a::::b" each produce an empty piece and fail, and "a:b" fails because the
// single colon stays inside its piece. Template arguments, spaces and signatures are refused as
// well.
bool checks_is_symbol(std::string_view s) {
    size_t start = 0;
    while (true) {
        size_t sep = s.find("::", start);
        if (!checks_is_identifier(
                s.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start)))
            return false;
        if (sep == std::string_view::npos) return true;
        // Steps over both colons. With a trailing "::" the start equals the length, for which
        // substr gives an empty view instead of throwing, and the next round refuses it.
        start = sep + 2;
    }
}

// Finds the names an initializer's code reads while it runs (not those of
// the functions it creates, which run later), with the locals it declares.
struct ChecksNameWalk {
    // These point into the syntax tree, so a walk must not outlive it. A name read twice is stored
    // twice and can give two errors, each at its own position.
    std::vector<const ast::Expr*> names;
    // One flat set for the whole initializer, without block nesting. It is consulted after the
    // walk has ended, so a name declared below its first use, or in an inner block, still counts
    // as local everywhere in that initializer.
    std::set<std::string> locals;

    void expr(const ast::Expr* e) {
        if (!e) return;
        if (e->kind == ast::ExprKind::FunctionExpr) return;
        // A name with an explicit namespace is not recorded, but the walk still goes on into its
        // children below.
        if (e->kind == ast::ExprKind::Identifier && e->ns_name.empty()) names.push_back(e);
        // For `a.b` the walk follows the first child and then returns, so the general loop below
        // is not reached: `a` can be a definition that is read, while `b` is looked up on its
        // value.
        if (e->kind == ast::ExprKind::Member || e->kind == ast::ExprKind::SuperMember) {
            if (!e->children.empty()) expr(e->children[0].get());
            return;
        }
        for (const auto& c : e->children) expr(c.get());
    }
    void block(const ast::Block& b) {
        for (const auto& s : b.statements) stmt(s.get());
    }
    void stmt(const ast::Stmt* s) {
        if (!s) return;
        // A nested function declares its name here, but its body is not entered, for the same
        // reason as with function expressions.
        if (s->kind == ast::StmtKind::Function) {
            if (s->function) locals.insert(s->function->name);
            return;
        }
        // `var a = b` puts `a` in the locals and `b` in the names read. A binding without an
        // initializer passes null, which expr ignores.
        for (const auto& b : s->bindings) {
            locals.insert(b.name);
            expr(b.init.get());
        }
        // There is no switch on the statement kind: whichever parts a statement lacks are null or
        // empty, and expr and stmt return at once on null.
        expr(s->expr.get());
        expr(s->update.get());
        expr(s->target.get());
        for (const auto& b : s->body) stmt(b.get());
        if (s->block) block(*s->block);
        for (const auto& c : s->catches) {
            // The catch variable joins the same flat set, so it hides the name outside its catch
            // block too.
            locals.insert(c.name);
            block(c.body);
        }
        if (s->finally) block(*s->finally);
        for (const auto& c : s->cases) {
            expr(c.test.get());
            for (const auto& b : c.body) stmt(b.get());
        }
    }
};

}  // namespace

// Compares the fixed list with the declared classes, so class_by_qualified_ and classes_ must be
// filled first. A missing class does not end the loop: each one gets its own error. The check is
// optional because a library built without the option need not declare these classes.
void Assembler::check_system_classes() {
    if (!options_.require_system_classes) return;
    for (std::string_view q : CHECKS_SYSTEM_CLASSES) {
        auto it = class_by_qualified_.find(std::string(q));
        if (it == class_by_qualified_.end()) {
            // There is no declaration to point at, so the error is placed at the library as a
            // whole.
            error(LIBRARY_POS, fmt::format("class {} is not declared: the player's start-up looks it up", q));
            continue;
        }
        const ClassRec& c = classes_[static_cast<size_t>(it->second)];
        // The "$" in the prefix decides: "__AS3__.vec.Vector$int" has to be internal, while
        // "__AS3__.vec.Vector" falls under the public rule like all the other names. Either
        // mismatch is an error.
        bool internal = checks_is_vector_internal(q);
        if (c.is_internal != internal)
            error(c.def->pos, fmt::format("class {} must be {}: the start-up looks it up there", q,
                                          internal ? "internal" : "public"));
    }
}

// Gathers the names each initializer reads and resolves them as that code would see them. Class
// initializers of every script are examined, because the order of classes within one script
// matters there too. Package variables matter just for script 1.
void Assembler::check_script1_initialization() {
    // `reader`: the class whose initializer runs (-1: a package variable's
    // initializer, which runs after every class of its script is defined).
    auto check = [&](ChecksNameWalk& walk, const model::Scope& scope, int reader, uint8_t script,
                     std::string_view what) {
        for (const ast::Expr* e : walk.names) {
            // Locals hide classes and package definitions of the same name, so they have to be
            // ruled out before anything is resolved.
            if (walk.locals.contains(e->name)) continue;
            // A name that is a trait of the class itself, on either side, does not reach a
            // script's definitions. The guard skips this lookup for package variables, whose scope
            // has no class.
            if (scope.class_id >= 0 && (find_trait(scope.class_id, true, e->name, "", true, scope.class_id) ||
                                        find_trait(scope.class_id, false, e->name, "", true, scope.class_id)))
                continue;
            // The assembler's current scope is replaced just for the two lookups and put back
            // before an error is reported or the next name is taken, so this check leaves no trace
            // in the assembler's state. A new early exit between the two assignments would break
            // that.
            model::Scope saved = scope_;
            scope_ = scope;
            int cid = resolve_class(e->name, scope, e->pos, false);
            // A class takes precedence over a package definition. The second lookup is skipped
            // once a class is found, so at most one of the two ids is non-negative.
            int pid = cid >= 0 ? -1 : resolve_package_def(e->name, scope);
            scope_ = saved;
            if (cid >= 0) {
                const ClassRec& d = classes_[static_cast<size_t>(cid)];
                // The script rule is tested first and the order rule applies within one script.
                // With reader 5, reading class 7 of the same script is an error, while class 3 and
                // class 5 itself pass. A reader of -1 has to be excluded before the cast to
                // unsigned.
                if (script == 1 && d.script == 0)
                    error(e->pos,
                          fmt::format("{} reads {}, a definition of script 0, while the top-level script "
                                      "initializes (script 0 is not loaded yet)",
                                      what, d.qualified));
                else if (reader >= 0 && d.script == script && d.index > static_cast<uint32_t>(reader))
                    error(e->pos, fmt::format("{} reads the class {}, which its script stores only after "
                                              "the classes before it are made",
                                              what, d.qualified));
            } else if (pid >= 0 && script == 1 && package_defs_[static_cast<size_t>(pid)].script == 0) {
                // For package definitions just the script boundary is checked; their order within
                // script 1 is not considered.
                error(e->pos, fmt::format("{} reads {}, a definition of script 0, while the top-level script "
                                          "initializes (script 0 is not loaded yet)",
                                          what, package_defs_[static_cast<size_t>(pid)].def.name));
            }
        }
    };
    for (const ClassRec& c : classes_) {
        ChecksNameWalk walk;
        // Takes the initializers of static variables and constants; instance members are left out
        // because they are not set up by the class initializer. The static blocks go into the same
        // walk below, so both share one set of locals.
        for (const ast::Member& m : c.def->members)
            if (m.attributes.is_static &&
                (m.kind == ast::MemberKind::Var || m.kind == ast::MemberKind::Const))
                walk.expr(m.init.get());
        for (const auto& s : c.def->static_init) walk.stmt(s.get());
        check(walk, class_scope(static_cast<int>(c.index), true), static_cast<int>(c.index), c.script,
              "the class initializer of " + c.qualified);
    }
    for (const model::PackageDef& pd : package_defs_) {
        // Variables of other scripts could not produce an error: the script 0 rules need script 1
        // as the reading script, and the order rule needs a class as reader. Methods and accessors
        // are skipped because their bodies do not run at this point.
        if (pd.script != 1 || (pd.def.kind != DefKind::Slot && pd.def.kind != DefKind::Const)) continue;
        ChecksNameWalk walk;
        walk.expr(pd.def.member->init.get());
        check(walk, {pd.pkg, pd.package, -1, false}, -1, 1, "the initializer of " + pd.def.name);
    }
}

// Inspects the finished bytecode without needing an Assembler, and returns messages instead of
// reporting them. An empty result means that nothing was found. Bodies are scanned first, then the
// traits of the scripts.
std::vector<std::string> check_abc_code(const sa::AbcFile& abc, std::span<const std::string> method_names) {
    std::vector<std::string> out;
    auto name = [&](uint32_t m) {
        // The name table may be shorter than the method table or hold empty entries. Such a method
        // is called by its index, as in "method 12".
        return m < method_names.size() && !method_names[m].empty() ? method_names[m]
                                                                   : fmt::format("method {}", m);
    };
    for (const sa::MethodBody& body : abc.method_bodies) {
        sa::read::Reader r(body.code);
        // read_op moves the reader past one instruction, so the body is read in a straight line
        // from its first byte to its end, without following branches.
        while (!r.empty()) {
            auto op = sa::read::read_op(r);
            if (!op) {
                out.push_back(fmt::format("{}: its code does not decode", name(body.method.value)));
                // After a failed decode the start of the next instruction is unknown, so the rest
                // of this body is given up. The outer loop carries on with the next one.
                break;
            }
            if (op->kind() == sa::OpCode::CallMethod) {
                out.push_back(fmt::format("{}: callmethod, which the verifier always refuses",
                                          name(body.method.value)));
                // One message per body is enough; this leaves the instruction loop, not the loop
                // over bodies.
                break;
            }
        }
    }
    for (const sa::Script& s : abc.scripts)
        for (const sa::Trait& t : s.traits)
            if (std::holds_alternative<sa::trait_kinds::Function>(t.kind))
                out.push_back(
                    "a package function must be a Method trait: the loader has no conversion for "
                    "Function traits");
    return out;
}

// Compiled bodies have no source position here, so each message is reported at the library. The
// strings are moved out of the temporary vector, which lives until the loop ends.
void Assembler::check_code() {
    for (std::string& m : check_abc_code(abc_, method_names_)) error(LIBRARY_POS, std::move(m));
}

// First checks the symbols of native methods, then those attached to classes, and last compares
// the NATIVE flags with the entries. The last step uses the set of method indices filled by the
// first, so their order matters.
void Assembler::check_natives() {
    std::map<std::string, std::pair<std::string, bool>> seen;  // symbol -> (where, explicit)
    auto note = [&](const std::string& symbol, const std::string& where, bool is_explicit,
                    ast::SourcePos pos) {
        // A malformed symbol is not entered in the map, so it gives this one error and no
        // duplicate error on top.
        if (!checks_is_symbol(symbol)) {
            error(pos, fmt::format("{}: \"{}\" is not a C++ symbol", where, symbol));
            return;
        }
        // On a collision try_emplace keeps the first entry, so its owner is the one named beside
        // the later one. Two explicit uses pass; explicit with derived, in either order, and
        // derived with derived are errors.
        auto [it, fresh] = seen.try_emplace(symbol, where, is_explicit);
        if (!fresh && !(it->second.second && is_explicit))
            error(pos, fmt::format("{} and {} have the same native symbol {}: give one an explicit symbol",
                                   it->second.first, where, symbol));
    };
    std::set<uint32_t> native_methods;
    for (const NativeMethod& n : natives_) {
        // Recorded before stubs are skipped: a stub has no symbol to check here, but its method
        // must still carry the NATIVE flag.
        native_methods.insert(n.method);
        if (n.is_stub()) continue;
        // Explicit symbols may be shared on purpose (one native serving two
        // methods); a derived one must be unique.
        note(n.symbol, n.owner + "." + n.member, n.explicit_symbol, LIBRARY_POS);
    }
    // An empty string means that the class has no such hook. These symbols are tested for form
    // alone and do not enter the map, so classes may share one.
    for (const ClassRec& c : classes_) {
        for (const std::string* s :
             {&c.natives.instance_allocator, &c.natives.call_handler, &c.natives.custom_constructor})
            if (!s->empty() && !checks_is_symbol(*s))
                error(c.def->pos, fmt::format("{}: \"{}\" is not a C++ symbol", c.qualified, *s));
    }
    // The comparison catches both directions: a flag without an entry, and an entry whose method
    // lacks the flag.
    for (size_t i = 0; i < abc_.methods.size(); ++i) {
        bool flagged = abc_.methods[i].flags.contains(sa::MethodFlags::NATIVE);
        if (flagged != native_methods.contains(static_cast<uint32_t>(i)))
            error(LIBRARY_POS, fmt::format("method {} has the NATIVE flag {} a native entry", i,
                                           flagged ? "without" : "but not"));
    }
}

}  // namespace vindle::as3c
