#include "app/help_format.h"

#include <sstream>
#include <vector>

namespace app {
namespace {

// Words filled into lines of at most `width` characters: the first begins with `first`, the
// others with `others` (a word longer than a line stands alone on its own).
void fill(const std::string& words_text, std::size_t width, const std::string& first, const std::string& others,
          std::string& out)
{
    std::string current = first;
    bool line_empty = true;
    std::istringstream words(words_text);
    for (std::string word; words >> word;) {
        if (!line_empty && current.size() + 1 + word.size() > width) {
            out += current + '\n';
            current = others;
            line_empty = true;
        }
        current += (line_empty ? "" : " ") + word;
        line_empty = false;
    }
    out += current + '\n';
}

std::size_t lead_of(const std::string& line) { return line.find_first_not_of(' '); }

}  // namespace

std::string wrap_text(const std::string& text, std::size_t width, std::size_t indent)
{
    std::vector<std::string> lines;
    for (std::size_t begin = 0;;) {
        const std::size_t end = text.find('\n', begin);
        lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    std::string out;
    for (std::size_t i = 0; i < lines.size();) {
        const std::string& line = lines[i];
        const std::size_t lead = lead_of(line);
        if (lead == std::string::npos || lead > 0) {  // blank, or laid out by hand: wrapped alone
            if (line.size() <= width || lead == std::string::npos) out += line + '\n';
            else fill(line, width, std::string(lead, ' '), std::string(lead + 2, ' '), out);
            ++i;
            continue;
        }
        // A paragraph: the lines that begin at the margin, up to a blank or an indented one.
        std::size_t next = i;
        bool fits = true;
        std::string words;
        for (; next < lines.size() && lead_of(lines[next]) == 0; ++next) {
            fits = fits && lines[next].size() <= width;
            words += lines[next] + ' ';
        }
        if (fits) {
            for (; i < next; ++i) out += lines[i] + '\n';
        } else {
            fill(words, width, "", std::string(indent, ' '), out);
            i = next;
        }
    }
    out.pop_back();  // the line break that the text did not end with
    return out;
}

// The descriptions' column begins after the names' (CLI11 indents every line of a description
// to it); a name as wide as the column puts its description on the next line, in the same column.
std::size_t HelpFormatter::description_width() const
{
    return get_column_width() < HELP_COLUMNS / 2 ? HELP_COLUMNS - get_column_width() : HELP_COLUMNS / 2;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const
{
    return wrap_text(CLI::Formatter::make_option_desc(option), description_width());
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const
{
    std::stringstream out;
    CLI::detail::format_help(out, sub->get_display_name(true), wrap_text(sub->get_description(), description_width()),
                             get_column_width());
    return out.str();
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    return wrap_text(CLI::Formatter::make_description(app), HELP_COLUMNS);
}

std::string HelpFormatter::make_footer(const CLI::App* app) const
{
    const std::string footer = CLI::Formatter::make_footer(app);
    return wrap_text(footer, HELP_COLUMNS);
}

// "Usage: velmaro render [OPTIONS] ROLL", going on under the command's name.
std::string HelpFormatter::make_usage(const CLI::App* app, std::string name) const
{
    return wrap_text(CLI::Formatter::make_usage(app, std::move(name)), HELP_COLUMNS, 7);
}

}  // namespace app
