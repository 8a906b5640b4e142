/*
 * Turns a laid-out score into LilyPond text, and runs the lilypond program on such text to get the
 * engraved pages as bytes. The text is built top down: a header, one variable for each staff
 * filled measure by measure and note by note, then a score block that uses those variables.
 * Engraving is separate and takes a source string: it goes into a temporary folder, a child
 * process is started and waited for, and the output is read into memory before the folder goes.
 * Failures come back as words in the result's error, with no exception thrown here for them.
 */
#include "app/score_lilypond.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace app {
namespace {

// A LilyPond string: quotes and backslashes escaped, nothing else has a meaning inside one.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A note name in LilyPond's own (Dutch) names: "ees" is written "es", "aes" "as".
std::string pitch_name(const Spelled& s)
{
    std::string name(1, static_cast<char>(s.letter - 'A' + 'a'));
    // With alter -1, B becomes "bes" and E becomes "es"; with alter 1, F becomes "fis".
    if (s.alter > 0) name += "is";
    if (s.alter < 0) name += (s.letter == 'E' || s.letter == 'A') ? "s" : "es";
    return name;
}

// Octave 5 gives two apostrophes, octave 3 nothing and octave 2 one comma, so the middle C is c'.
std::string octave_marks(int octave)
{
    // c is the C below the middle C (octave 3) in LilyPond's absolute pitches.
    return octave >= 3 ? std::string(static_cast<std::size_t>(octave - 3), '\'')
                       : std::string(static_cast<std::size_t>(3 - octave), ',');
}

// The order is LilyPond's: pitch, length, then what hangs on the note (tie, dynamics, markup).
void write_note(std::ostringstream& out, const Score& score, const ScoreNote& n, const std::string& extra)
{
    // R1*3/4 lasts three quarters of a whole note. The note's value is no use here:
    // rest_empty_staves leaves it at its default.
    if (n.measure_rest) {
        out << "R1*" << score.meter.beats << "/" << score.meter.beat_value << extra;
        return;
    }
    // "s" takes up time but prints nothing, which keeps the two staves in step.
    if (n.rest)
        out << (n.hidden ? "s" : "r");
    else
        out << pitch_name(n.spelled) << octave_marks(n.spelled.octave);
    out << n.value << (n.dotted ? "." : "");
    if (!n.rest && n.tie_start) out << "~";
    // The level is an index into the five marks, so it must be -1 (no mark) or 0 to 4.
    if (!n.rest && n.dynamics >= 0) out << "\\" << DYNAMICS_MARKS[n.dynamics];
    out << extra;
}

// Both staves of a grand staff get the same time signature, repeat and bar lines, so that their
// measures line up.
void write_staff(std::ostringstream& out, const Score& score, int staff)
{
    const bool upper = staff == 0;
    const bool treble = score.clef == Clef::Treble || (score.clef == Clef::Grand && upper);
    const Spelled tonic = key_tonic(score.fifths);
    out << "  \\clef " << (treble ? "treble" : "bass") << "\n";
    out << "  \\key " << pitch_name(tonic) << " \\major\n";
    out << "  \\time " << score.meter.beats << "/" << score.meter.beat_value << "\n";
    // A score with one staff writes staff 0, so the tempo appears once in either layout.
    if (upper) out << "  \\tempo 4 = " << score.tempo << "\n";
    const bool repeats = score.repeat_times > 1;
    if (repeats) out << "  \\repeat volta " << score.repeat_times << " {\n";
    for (std::size_t i = 0; i < score.measures.size(); ++i) {
        const auto& notes = score.measures[i].staves[staff];
        out << "  ";
        for (std::size_t k = 0; k < notes.size(); ++k) {
            // A plain repeat sign already means twice, so the count is printed from three times
            // up, over the first note of the last measure.
            std::string extra;
            if (upper && k == 0 && repeats && score.repeat_times > 2 && i + 1 == score.measures.size())
                extra = "^\\markup \\italic " + quoted(std::to_string(score.repeat_times) + " times");
            if (k) out << " ";
            write_note(out, score, notes[k], extra);
        }
        // The bar check makes LilyPond warn when a measure's lengths do not add up; the number
        // after % is a comment for whoever reads the source.
        out << " | % " << i + 1 << "\n";
    }
    if (repeats)
        out << "  }\n";
    else
        out << "  \\bar \"|.\"\n";
}

}  // namespace

std::string lilypond_source(const Score& score)
{
    std::ostringstream out;
    out << "\\version \"2.24.0\"\n\n";
    out << "\\header {\n";
    if (!score.title.empty()) out << "  title = " << quoted(score.title) << "\n";
    // Composer and date share the composer field, stacked in one column, and an empty one is left
    // out.
    if (!score.composer.empty() || !score.date.empty()) {
        out << "  composer = \\markup \\right-column {";
        for (const std::string* line : {&score.composer, &score.date})
            if (!line->empty()) out << " " << quoted(*line);
        out << " }\n";
    }
    out << "  tagline = ##f\n}\n\n";
    const bool grand = score.clef == Clef::Grand;
    // The variables must be defined before the score block below names them.
    for (int staff = 0; staff < score.staves(); ++staff) {
        out << (staff == 0 ? "upper" : "lower") << " = {\n";
        write_staff(out, score, staff);
        out << "}\n\n";
    }
    out << "\\score {\n";
    if (grand)
        out << "  \\new PianoStaff <<\n    \\new Staff = \"upper\" \\upper\n    \\new Staff = \"lower\" \\lower\n  >>\n";
    else
        out << "  \\new Staff \\upper\n";
    out << "  \\layout { }\n}\n";
    return out.str();
}

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the six X's in place, so path_ then holds the real name. An empty path_
        // marks failure, with errno left for engrave() to report.
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmaro-score.XXXXXX";
        if (!::mkdtemp(path_.data())) path_.clear();
    }
    ~TempFolder()
    {
        if (path_.empty()) return;
        // rmdir removes only an empty folder, so its files go first.
        if (DIR* d = ::opendir(path_.c_str())) {
            while (const dirent* e = ::readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    ::unlink((path_ + "/" + e->d_name).c_str());
            ::closedir(d);
        }
        ::rmdir(path_.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The first line of LilyPond's log that says what went wrong.
std::string first_problem(const std::string& log)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (line.find("error") != std::string::npos || line.find("warning") != std::string::npos) return line;
    // With no telling line the log's first line stands in, or the whole log if it has no line
    // break.
    return log.substr(0, log.find('\n'));
}

}  // namespace

Engraving engrave(const std::string& source, PageFormat format)
{
    Engraving out;
    TempFolder folder;
    if (folder.path().empty()) {
        out.error = std::string("no temporary folder for LilyPond: ") + std::strerror(errno);
        return out;
    }
    const std::string base = folder.path() + "/score";
    {
        // The inner block closes the file before LilyPond opens it; the flush brings out a full
        // disk here.
        std::ofstream ly(base + ".ly", std::ios::binary);
        ly << source;
        if (!ly.flush()) {
            out.error = "the LilyPond source could not be written to " + folder.path();
            return out;
        }
    }
    const char* format_option = format == PageFormat::Pdf ? "--pdf" : format == PageFormat::Png ? "--png" : "--svg";
    std::vector<std::string> words = {"lilypond", "--loglevel=WARNING", format_option, "-o", base, base + ".ly"};
    // Position 3 is just before "-o", so that option keeps its argument next to it.
    if (format == PageFormat::Png) words.insert(words.begin() + 3, "-dresolution=150");
    // argv points into the strings of words, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string log_path = folder.path() + "/log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order added: stderr is joined to stdout after stdout has become the
    // log.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "lilypond", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number and does not report it through errno.
    if (spawned == ENOENT) {
        out.error = LILYPOND_MISSING;
        return out;
    }
    if (spawned != 0) {
        out.error = std::string("LilyPond could not be started: ") + std::strerror(spawned);
        return out;
    }
    int status = 0;
    // A signal can interrupt the wait; without another try, status would be read before the child
    // had ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        out.error = "LilyPond failed: " + first_problem(slurp(log_path));
        return out;
    }
    // One PDF; one PNG or SVG of a single page, else one of each page numbered from 1.
    const std::string extension = format == PageFormat::Pdf ? ".pdf" : format == PageFormat::Png ? ".png" : ".svg";
    // Says whether the file was there, which is what ends the page loop below.
    const auto take = [&](const std::string& path) {
        if (::access(path.c_str(), R_OK) != 0) return false;
        const std::string bytes = slurp(path);
        out.files.emplace_back(bytes.begin(), bytes.end());
        return true;
    };
    // Three PNG pages are score-page1.png to score-page3.png (SVG: score-1.svg and on); the
    // missing page 4 stops the loop.
    if (!take(base + extension) && format != PageFormat::Pdf)
        for (int page = 1; take(base + (format == PageFormat::Png ? "-page" : "-") + std::to_string(page) + extension);
             ++page) {
        }
    if (out.files.empty()) out.error = "LilyPond made no " + extension.substr(1) + " file";
    return out;
}

}  // namespace app
