/*
 * Writes a score as a MusicXML document through libxml2's text writer, and packs that document
 * into a compressed container held in memory. The writer class remembers the first failure and
 * turns later calls into no-ops, so the element-writing functions check nothing and the result is
 * learned once, from finish() at the end. A document runs from identification and part list to the
 * measures, where one staff is written, the position is moved back, and the second follows. The
 * compressed form sends the same document through a temporary file into a zip, where ownership of
 * files and sources passes to libzip step by step.
 */
#include "app/score_musicxml.h"

#include <libxml/xmlerror.h>
#include <libxml/xmlwriter.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace app {
namespace {

// The divisions of a quarter note: a score's unit is a 64th note.
constexpr int DIVISIONS = UNITS_PER_WHOLE / 4;

// The value is a power of two from 1 to 64, as single_value sets it, so the default stands for 64.
const char* type_name(int value)
{
    switch (value) {
    case 1: return "whole";
    case 2: return "half";
    case 4: return "quarter";
    case 8: return "eighth";
    case 16: return "16th";
    case 32: return "32nd";
    default: return "64th";
    }
}

// Alter 0 gets a sign too: a marked note without alteration cancels the key signature or an
// earlier accidental.
const char* accidental_name(int alter) { return alter > 0 ? "sharp" : alter < 0 ? "flat" : "natural"; }

// The variable arguments are the signature libxml2 asks of a generic error handler.
void ignore_message(void*, const char*, ...) {}
// The first error's message kept in the std::string at `first`.
void keep_first_error(void* first, xmlErrorPtr e)
{
    auto& kept = *static_cast<std::string*>(first);
    // Later errors tend to follow from the first, so they are dropped. The message's closing line
    // break is trimmed because the text goes into the caller's own error.
    if (!kept.empty() || !e || !e->message) return;
    kept = e->message;
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == ' ')) kept.pop_back();
}

// libxml2's text writer into a file as it goes (a million notes make over half a gigabyte), every
// call's failure remembered.
class Xml {
public:
    // The file stays the caller's: temporary() still flushes and rewinds it after this object is
    // gone.
    explicit Xml(std::FILE* file)
    {
        // libxml2 tells its errors on stderr unless asked not to; the command tells the cause.
        xmlSetGenericErrorFunc(nullptr, ignore_message);
        // libxml2 now holds the address of first_error_, in handlers shared by its users on the
        // thread. Let one Xml end before the next begins, as musicxml_compressed does.
        xmlSetStructuredErrorFunc(&first_error_, keep_first_error);
        writer_ = xmlNewTextWriter(xmlOutputBufferCreateFile(file, nullptr));
        // Without a writer the other methods do nothing and finish() reports the failure.
        ok_ = writer_ != nullptr;
        if (ok_) {
            check(xmlTextWriterSetIndent(writer_, 1));
            check(xmlTextWriterSetIndentString(writer_, BAD_CAST "  "));
        }
    }
    ~Xml()
    {
        // Freeing the writer can still write out buffered text and raise an error, so the handler
        // goes after it.
        if (writer_) xmlFreeTextWriter(writer_);
        xmlSetStructuredErrorFunc(nullptr, nullptr);
        xmlSetGenericErrorFunc(nullptr, nullptr);
    }
    // A copy would free the same writer twice, and the error handler would still point at the
    // first object's string.
    Xml(const Xml&) = delete;
    Xml& operator=(const Xml&) = delete;

    // This writes the XML declaration and, given a public id, the DTD line; the root element
    // itself is still to be opened by the caller.
    void start_document(const char* root, const char* public_id, const char* system_id)
    {
        if (!ok_) return;
        check(xmlTextWriterStartDocument(writer_, "1.0", "UTF-8", "no"));
        if (public_id) check(xmlTextWriterWriteDTD(writer_, BAD_CAST root, BAD_CAST public_id, BAD_CAST system_id, nullptr));
    }
    void open(const char* name)
    {
        if (ok_) check(xmlTextWriterStartElement(writer_, BAD_CAST name));
    }
    // Valid only straight after open(), before the element has text or a child.
    void attribute(const char* name, const std::string& value)
    {
        if (ok_) check(xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST value.c_str()));
    }
    void text(const std::string& content)
    {
        // libxml2 escapes the markup characters here, so a title such as "A & B" can be passed as
        // it is.
        if (ok_) check(xmlTextWriterWriteString(writer_, BAD_CAST content.c_str()));
    }
    // Ends the innermost open element. No name is given, so a missing or extra close() shifts the
    // nesting of what follows.
    void close()
    {
        if (ok_) check(xmlTextWriterEndElement(writer_));
    }
    // <name>text</name>
    void element(const char* name, const std::string& text)
    {
        if (ok_) check(xmlTextWriterWriteElement(writer_, BAD_CAST name, BAD_CAST text.c_str()));
    }
    void element(const char* name, int number) { element(name, std::to_string(number)); }
    // <name/>, or <name attribute="value"/>
    void empty(const char* name, const char* attribute_name = nullptr, const std::string& value = {})
    {
        open(name);
        if (attribute_name) attribute(attribute_name, value);
        close();
    }
    // Call it last: ending the document closes what is still open, and the flush may be the first
    // write to fail. The error is set only when false is returned.
    bool finish(std::string& error)
    {
        if (ok_) check(xmlTextWriterEndDocument(writer_));
        if (ok_) check(xmlTextWriterFlush(writer_));
        if (!ok_) error = first_error_.empty() ? "the XML writer failed" : first_error_;
        return ok_;
    }

private:
    // The writer's functions return a negative number on failure. Once ok_ is false it stays
    // false, however later calls turn out.
    void check(int result) { ok_ = ok_ && result >= 0; }

    xmlTextWriterPtr writer_ = nullptr;
    bool ok_ = false;
    std::string first_error_;
};

// The order of the elements is fixed by the MusicXML DTD: work before identification, and within
// that creator, encoding, miscellaneous.
void write_identification(Xml& x, const Score& score)
{
    if (!score.title.empty()) {
        x.open("work");
        x.element("work-title", score.title);
        x.close();
    }
    x.open("identification");
    if (!score.composer.empty()) {
        x.open("creator");
        x.attribute("type", "composer");
        x.text(score.composer);
        x.close();
    }
    x.open("encoding");
    x.element("software", std::string("velmaro ") + VELMARO_VERSION);
    // Tells a reading program that accidentals and beams are written out in the notes, so it need
    // not work them out itself.
    for (const char* written : {"accidental", "beam"}) {
        x.open("supports");
        x.attribute("element", written);
        x.attribute("type", "yes");
        x.close();
    }
    x.close();
    // MusicXML has no element of its own for a piece's date, so it goes into a named miscellaneous
    // field.
    if (!score.date.empty()) {
        x.open("miscellaneous");
        x.open("miscellaneous-field");
        x.attribute("name", "date");
        x.text(score.date);
        x.close();
        x.close();
    }
    x.close();
}

void write_attributes(Xml& x, const Score& score)
{
    x.open("attributes");
    // 64 / 4 = 16 divisions to a quarter note, so a note's units can be written as its duration
    // unchanged: a sixteenth is 4.
    x.element("divisions", DIVISIONS);
    x.open("key");
    x.element("fifths", score.fifths);
    x.element("mode", "major");
    x.close();
    x.open("time");
    x.element("beats", score.meter.beats);
    x.element("beat-type", score.meter.beat_value);
    x.close();
    if (score.staves() == 2) x.element("staves", 2);
    const auto clef = [&](int number, bool treble) {
        x.open("clef");
        if (score.staves() == 2) x.attribute("number", std::to_string(number));
        x.element("sign", treble ? "G" : "F");
        x.element("line", treble ? 2 : 4);
        x.close();
    };
    if (score.clef == Clef::Grand) {
        clef(1, true);
        clef(2, false);
    } else {
        clef(1, score.clef == Clef::Treble);
    }
    x.close();
}

// Leaves the direction element open on return, so that a caller can add to it; the caller must
// then close it.
void write_direction(Xml& x, const Score& score, int staff, const char* placement, const auto& body)
{
    x.open("direction");
    x.attribute("placement", placement);
    x.open("direction-type");
    body();
    x.close();
    if (score.staves() == 2) x.element("staff", staff + 1);
}

void write_tempo(Xml& x, const Score& score)
{
    // The metronome mark is what is printed; the sound element after it is what playback follows.
    // Both count quarter notes a minute, so one number serves.
    write_direction(x, score, 0, "above", [&] {
        x.open("metronome");
        x.element("beat-unit", "quarter");
        x.element("per-minute", score.tempo);
        x.close();
    });
    x.empty("sound", "tempo", std::to_string(score.tempo));
    x.close();
}

void write_words(Xml& x, const Score& score, const std::string& words)
{
    write_direction(x, score, 0, "above", [&] { x.element("words", words); });
    x.close();
}

// The mark is itself the element's name: level 3 gives an empty f element. The level must be 0 to
// 4.
void write_dynamics(Xml& x, const Score& score, int staff, int level)
{
    write_direction(x, score, staff, "below", [&] {
        x.open("dynamics");
        x.empty(DYNAMICS_MARKS[level]);
        x.close();
    });
    x.close();
}

// The DTD fixes the order of a note's children, so new ones must go in their place. `beam` holds
// this note's entry from beams(), one text for each beam level, and is empty for an unbeamed note.
void write_note(Xml& x, const Score& score, const ScoreNote& n, int staff, const std::vector<std::string>& beam)
{
    x.open("note");
    // A hidden rest is still written with its duration, or the notes after it on this staff would
    // move forward.
    if (n.hidden) x.attribute("print-object", "no");
    if (n.rest) {
        if (n.measure_rest)
            x.empty("rest", "measure", "yes");
        else
            x.empty("rest");
    } else {
        x.open("pitch");
        x.element("step", std::string(1, n.spelled.letter));
        if (n.spelled.alter != 0) x.element("alter", n.spelled.alter);
        x.element("octave", n.spelled.octave);
        x.close();
    }
    x.element("duration", n.units);
    // The tie element is for sound and the tied one under notations for the drawn curve, so both
    // are written. A middle piece of a long note has a stop and a start.
    if (n.tie_stop) x.empty("tie", "type", "stop");
    if (n.tie_start) x.empty("tie", "type", "start");
    // The two staves need different voices, or the lower staff's notes would be read as part of
    // the upper melody.
    x.element("voice", staff == 0 ? 1 : 5);
    // A measure's rest has no note type: its value is only the default 4, while its units are the
    // whole measure's.
    if (!n.measure_rest) {
        x.element("type", type_name(n.value));
        if (n.dotted) x.empty("dot");
    }
    if (n.accidental) x.element("accidental", accidental_name(n.spelled.alter));
    if (score.staves() == 2) x.element("staff", staff + 1);
    for (std::size_t level = 0; level < beam.size(); ++level) {
        if (beam[level].empty()) continue;
        x.open("beam");
        x.attribute("number", std::to_string(level + 1));
        x.text(beam[level]);
        x.close();
    }
    if (n.tie_start || n.tie_stop) {
        x.open("notations");
        if (n.tie_stop) x.empty("tied", "type", "stop");
        if (n.tie_start) x.empty("tied", "type", "start");
        x.close();
    }
    x.close();
}

// A score of one measure is both first and last, and gets the opening and the closing parts.
void write_measure(Xml& x, const Score& score, std::size_t index)
{
    const ScoreMeasure& m = score.measures[index];
    const bool first = index == 0, last = index + 1 == score.measures.size();
    const bool repeats = score.repeat_times > 1;
    x.open("measure");
    x.attribute("number", std::to_string(index + 1));
    if (first) write_attributes(x, score);
    if (first && repeats) {
        x.open("barline");
        x.attribute("location", "left");
        x.element("bar-style", "heavy-light");
        x.empty("repeat", "direction", "forward");
        x.close();
    }
    if (first) write_tempo(x, score);
    if (last && score.repeat_times > 2) write_words(x, score, std::to_string(score.repeat_times) + " times");
    for (int staff = 0; staff < score.staves(); ++staff) {
        const auto& notes = m.staves[staff];
        // Durations move the position forward, so after the upper staff it stands at the bar's
        // end. Going back by the full measure (48 units in 3/4) is right because Layout fills both
        // staves to the same length.
        if (staff > 0) {
            x.open("backup");
            x.element("duration", score.measure_units());
            x.close();
        }
        // Worked out for one staff of one measure at a time, so no beam crosses a bar line or
        // joins the staves.
        const auto beamed = beams(notes, score.meter);
        for (std::size_t i = 0; i < notes.size(); ++i) {
            // A direction applies from where it stands, so the mark must come before its note.
            if (notes[i].dynamics >= 0) write_dynamics(x, score, staff, notes[i].dynamics);
            write_note(x, score, notes[i], staff, beamed[i]);
        }
    }
    // The final bar is drawn the same with or without a repeat; the repeat adds the backward sign
    // and how many times the music is played.
    if (last) {
        x.open("barline");
        x.attribute("location", "right");
        x.element("bar-style", "light-heavy");
        if (repeats) {
            x.open("repeat");
            x.attribute("direction", "backward");
            x.attribute("times", std::to_string(score.repeat_times));
            x.close();
        }
        x.close();
    }
    x.close();
}

}  // namespace

// The result runs parallel to `notes`: entry i lists the beam texts of note i, the eighth-note
// beam first, and stays empty where the note has no beam.
std::vector<std::vector<std::string>> beams(const std::vector<ScoreNote>& notes, const Meter& meter)
{
    std::vector<std::vector<std::string>> out(notes.size());
    // Beams stay within a group: in 6/8 it is 3 * 64 / 8 = 24 units, a dotted quarter; in 4/4 16,
    // a quarter; in 2/2 32, a half.
    const bool compound = meter.beat_value >= 8 && meter.beats % 3 == 0;
    const int group = compound ? 3 * UNITS_PER_WHOLE / meter.beat_value : meter.beat_value <= 2 ? 32 : 16;
    // The runs of notes shorter than a quarter within one group.
    std::size_t i = 0;
    // The position of note i in units from the start of the measure.
    int at = 0;
    while (i < notes.size()) {
        const auto beamable = [&](std::size_t k, int start) {
            const ScoreNote& n = notes[k];
            // The last unit is start + units - 1, so an eighth at 8 covers 8 to 15 and stays in
            // the first group of 16. A dotted eighth at 8 covers 8 to 19, crosses into the next
            // group and is not beamed.
            return !n.rest && n.value >= 8 && start / group == (start + n.units - 1) / group;
        };
        if (!beamable(i, at)) {
            at += notes[i].units;
            ++i;
            continue;
        }
        std::size_t end = i;
        int end_at = at;
        // The first test already holds for note i, so the run has at least one note and the outer
        // loop moves on.
        while (end < notes.size() && beamable(end, end_at) && end_at / group == at / group) {
            end_at += notes[end].units;
            ++end;
        }
        // A note alone keeps its flag.
        if (end - i >= 2) {
            // Levels 1 to 4 are the beams of eighths, 16ths, 32nds and 64ths.
            for (int level = 1; (8 << (level - 1)) <= UNITS_PER_WHOLE; ++level) {
                const int value = 8 << (level - 1);
                bool any = false;
                for (std::size_t k = i; k < end;) {
                    // A note too long for this level breaks its beam but keeps the levels below.
                    if (notes[k].value < value) {
                        ++k;
                        continue;
                    }
                    std::size_t stop = k;
                    while (stop < end && notes[stop].value >= value) ++stop;
                    any = true;
                    for (std::size_t j = k; j < stop; ++j) {
                        // A note short enough for this level was short enough for the ones before,
                        // so the resize adds one entry and leaves no gap.
                        out[j].resize(static_cast<std::size_t>(level));
                        std::string& b = out[j][static_cast<std::size_t>(level - 1)];
                        // A single short note gets a stub. In a dotted eighth and a sixteenth, the
                        // sixteenth is alone on level 2 and not the run's first, so its hook
                        // points back; the other way round it points forward, as nothing stands
                        // before it.
                        if (stop - k == 1)
                            b = k == i ? "forward hook" : "backward hook";
                        else
                            b = j == k ? "begin" : j + 1 == stop ? "end" : "continue";
                    }
                    k = stop;
                }
                // With no note this short, there is none for the finer levels either.
                if (!any) break;
            }
        }
        i = end;
        at = end_at;
    }
    return out;
}

// Writes to `file` from its current position and leaves it open. On false, `error` holds the cause
// and the file may hold part of a document.
bool write_musicxml(const Score& score, std::FILE* file, std::string& error)
{
    Xml x(file);
    x.start_document("score-partwise", "-//Recordare//DTD MusicXML 4.0 Partwise//EN",
                     "http://www.musicxml.org/dtds/partwise.dtd");
    x.open("score-partwise");
    x.attribute("version", "4.0");
    write_identification(x, score);
    x.open("part-list");
    x.open("score-part");
    x.attribute("id", "P1");
    x.open("part-name");
    x.attribute("print-object", "no");
    // The format requires a part name, so it is written but not printed, with a stand-by word for
    // a roll without a title.
    x.text(score.title.empty() ? "Melody" : score.title);
    x.close();
    // The speaker's square wave, as General MIDI names it.
    x.open("score-instrument");
    // The midi-instrument below refers to this id, and the part to "P1"; the pairs must stay
    // equal.
    x.attribute("id", "P1-I1");
    x.element("instrument-name", "Square Lead");
    x.close();
    x.open("midi-instrument");
    x.attribute("id", "P1-I1");
    x.element("midi-channel", 1);
    // MusicXML counts programs from 1, so this is number 80 in a MIDI message.
    x.element("midi-program", 81);
    x.close();
    x.close();
    x.close();
    x.open("part");
    x.attribute("id", "P1");
    for (std::size_t i = 0; i < score.measures.size(); ++i) write_measure(x, score, i);
    x.close();
    x.close();
    return x.finish(error);
}

namespace {

// An unnamed temporary file written by `write`, from its start; null and `error` if it fails.
std::FILE* temporary(const auto& write, std::string& error)
{
    std::FILE* file = std::tmpfile();
    if (!file) {
        error = std::string("no temporary file: ") + std::strerror(errno);
        return nullptr;
    }
    // The flush and the error check catch writes that fail after the writer has finished; the
    // rewind lets the zip read from the start. On success the caller owns the file, on failure it
    // is closed here.
    if (!write(file, error) || std::fflush(file) != 0 || std::ferror(file) || std::fseek(file, 0, SEEK_SET) != 0) {
        // The writer's own message tells more than errno, so it is kept.
        if (error.empty()) error = std::string("the temporary file failed: ") + std::strerror(errno);
        std::fclose(file);
        return nullptr;
    }
    return file;
}

bool write_container(std::FILE* file, std::string& error)
{
    Xml x(file);
    x.start_document("container", nullptr, nullptr);
    x.open("container");
    x.open("rootfiles");
    x.open("rootfile");
    // This path must be the name under which musicxml_compressed adds the score, or readers cannot
    // find it.
    x.attribute("full-path", "score.musicxml");
    x.attribute("media-type", "application/vnd.recordare.musicxml+xml");
    x.close();
    x.close();
    x.close();
    return x.finish(error);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> musicxml_compressed(const Score& score, std::string& error)
{
    // The documents go through temporary files, the zip (a tenth of their size) into memory.
    std::FILE* document = temporary([&](std::FILE* f, std::string& e) { return write_musicxml(score, f, e); }, error);
    if (!document) return std::nullopt;
    std::FILE* container = temporary(write_container, error);
    if (!container) {
        std::fclose(document);
        return std::nullopt;
    }
    zip_error_t zip_failure;
    zip_error_init(&zip_failure);
    // `what` is already a copy of the message, so the error object can be ended here. Return
    // straight after calling it, since it must run once.
    const auto failed = [&](const std::string& what) {
        error = "the zip container failed: " + what;
        zip_error_fini(&zip_failure);
        return std::nullopt;
    };
    zip_source_t* archive_source = zip_source_buffer_create(nullptr, 0, 0, &zip_failure);
    if (!archive_source) {
        std::fclose(document);
        std::fclose(container);
        return failed(zip_error_strerror(&zip_failure));
    }
    // The archive gives up its reference to the buffer when it closes. This second one keeps the
    // finished bytes readable, and `keep` drops it on leaving.
    zip_source_keep(archive_source);
    const std::unique_ptr<zip_source_t, void (*)(zip_source_t*)> keep(archive_source, zip_source_free);
    zip_t* archive = zip_open_from_source(archive_source, ZIP_TRUNCATE, &zip_failure);
    if (!archive) {
        std::fclose(document);
        std::fclose(container);
        return failed(zip_error_strerror(&zip_failure));
    }
    // libzip reads this text when the archive is closed and does not copy it, so it must live
    // until then.
    static const std::string MIMETYPE = "application/vnd.recordare.musicxml";
    // Each source, once made, is the archive's (and closes its file); one not made is ours.
    const auto add = [&](const char* name, zip_source_t* s, bool stored) {
        if (!s) return false;
        // Adding passes the source to the archive only on success; on failure it is still ours to
        // free.
        const zip_int64_t index = zip_file_add(archive, name, s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            return false;
        }
        return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                        stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9) == 0;
    };
    const auto from_file = [&](std::FILE*& file) {
        zip_source_t* s = zip_source_filep(archive, file, 0, -1);
        // The source now closes the file. Clearing the caller's pointer keeps the fclose calls
        // below from closing it a second time.
        if (s) file = nullptr;
        return s;
    };
    // The mimetype first and uncompressed, as readers look for it.
    const bool added = add("mimetype", zip_source_buffer(archive, MIMETYPE.data(), MIMETYPE.size(), 0), true) &&
                       add("META-INF/container.xml", from_file(container), false) &&
                       add("score.musicxml", from_file(document), false);
    // The chain above stops at the first failure, so a file may not have reached its source; such
    // a file is closed here.
    if (document) std::fclose(document);
    if (container) std::fclose(container);
    // Closing is when the entries are read, compressed and written. If it fails the archive still
    // exists, so its message is copied before it is discarded.
    if (!added || zip_close(archive) != 0) {
        const std::string why = zip_strerror(archive);
        zip_discard(archive);
        return failed(why);
    }
    zip_stat_t st;
    if (zip_source_stat(archive_source, &st) != 0 || zip_source_open(archive_source) != 0)
        return failed("its bytes could not be read back");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.size));
    // A read can return fewer bytes than asked, or -1; either would leave a damaged file, so the
    // count must match.
    const zip_int64_t got = zip_source_read(archive_source, bytes.data(), st.size);
    zip_source_close(archive_source);
    if (got != static_cast<zip_int64_t>(st.size)) return failed("its bytes could not be read back");
    // The failing paths end this object in failed(), the successful one here.
    zip_error_fini(&zip_failure);
    return bytes;
}

}  // namespace app
