/*
 * Registers every option shape with a CLI11 app, binds it to the value list or count of the same
 * index, and returns those results or the message of a parse error.
 */
#include "desktop/settings/cli_parse.hpp"

#include <CLI/CLI.hpp>

namespace vindle::desktop::cli_parse {

std::expected<Parsed, std::string> parse(const std::vector<OptionShape>& shapes,
                                         std::vector<std::string> reversed) {
    CLI::App app;
    app.set_help_flag();
    app.allow_extras(true);
    app.positionals_at_end(false);
    Parsed parsed;
    // CLI11 writes through references to these elements during the parse, so both vectors get
    // their full size first; growing them later would leave the bindings dangling.
    parsed.values.resize(shapes.size());
    parsed.counts.assign(shapes.size(), 0);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const OptionShape& s = shapes[i];
        if (s.flag) {
            app.add_flag(s.names, parsed.counts[i]);
        } else if (s.positional) {
            app.add_option(s.names, parsed.values[i])->expected(1)->allow_extra_args(false);
        } else {
            app.add_option(s.names, parsed.values[i])
                ->expected(1)
                ->allow_extra_args(false)
                ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        }
    }
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& e) {
        return std::unexpected(std::string(e.what()));
    }
    parsed.remaining = app.remaining();
    return parsed;
}

}  // namespace vindle::desktop::cli_parse
