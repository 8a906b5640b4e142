#pragma once
// The help texts of the command line, laid out to fit a terminal of 80 columns by CLI11's own
// formatter: every description, footer and usage line is wrapped at word boundaries, whatever
// the options a command defines.
#include <CLI/CLI.hpp>

#include <cstddef>
#include <string>

namespace app {

inline constexpr std::size_t HELP_COLUMNS = 80;

// `text` fitted to lines of at most `width` characters at blanks (a longer word stands alone).
// Lines that begin at the margin make paragraphs up to a blank or an indented line; a paragraph
// with a line too long is filled anew, its lines after the first indented by `indent`. An
// indented line is laid out by hand: it is kept, or when too long it goes on indented 2 more.
std::string wrap_text(const std::string& text, std::size_t width, std::size_t indent = 0);

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_desc(const CLI::Option* option) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_description(const CLI::App* app) const override;
    std::string make_footer(const CLI::App* app) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;

private:
    std::size_t description_width() const;
};

}  // namespace app
