/*
 * Holds the bad-input cases as constant tables and renders those same rows as a Markdown document.
 * The accessors hand the tables out as spans, and render_bad_input_document() passes each span to
 * render_section, which writes one table row per case. Expectations and documentation thus share
 * one source: changing a row's input, expected result or note also changes the rendered text.
 */
#include "bad_input_table.h"

#include <climits>
#include <sstream>
#include <type_traits>

namespace asfw::faults {

namespace {

using P = PathCase::Kind;
using D = SampleCase::Data;
using S = OrderCase::Step;

// These rows are filled by position: name, description, kind, length in UTF-16 units, expected
// result and note. The length is 0 for kinds that do not use one. The limit lies between 259 and
// 260 units, and the surrogate-pair rows show that it counts units and not characters, since one
// such character takes two. A path that is too long must be refused whole; shortening it would
// create a file under a name nobody asked for.
const PathCase path_table[] = {
    {"Null", "null path", P::null, 0, -1, "nothing reaches the file sink"},
    {"Empty", "empty path", P::empty, 0, -1, "no file"},
    {"Units259", "259 UTF-16 units", P::units, 259, 0, "the longest path: written whole and read back"},
    {"Units260", "260 UTF-16 units", P::units, 260, -1, "no file, not even under a shortened name"},
    {"Units259EndingInPair", "259 UTF-16 units, the last two a surrogate pair (U+1F3AC)", P::units_astral, 259, 0,
     "written whole and read back"},
    {"Units260EndingInPair", "260 UTF-16 units, the last two a surrogate pair", P::units_astral, 260, -1,
     "no file: the pair is not split to make it fit"},
    {"MissingFolder", "a file in a folder that does not exist", P::missing_folder, 0, -1, "no folder is made"},
    {"Folder", "the path of an existing folder", P::folder, 0, -1, "the folder is left as it was"},
    {"UnderProc", "a new file under /proc", P::proc, 0, -1, "refused for every user, root too"},
    {"ReadOnlyFile", "an existing file of mode 0444 (for root: opened by a child running as nobody)", P::read_only_file,
     0, -1, "the file keeps its bytes"},
    {"NonAscii", "a name of Cyrillic, CJK and emoji characters", P::non_ascii, 0, 0,
     "the file exists under its UTF-8 name and reads back"},
    {"InvalidUtf8", "bytes that are not UTF-8 (0xFF 0xFE)", P::invalid_utf8, 0, -1, "no file"},
    {"ExistingFile", "an existing file", P::existing_file, 0, 0, "replaced by the recording"},
};

// Rows name only the arguments they change, and the others keep the defaults of VideoCase. The
// bitrate is multiplied by 1000 in 32 bits: 2147483647 and -1 both wrap to 4294966296 and are
// accepted, while 536870912 is 2 to the 29th, wraps to exactly 0 and is refused like kbps 0. In
// FramesPastTheClock the first frame is at time 0 and fits; the second comes 2147483647 seconds
// later, far past 49.7 days, which is about 2 to the 32nd milliseconds.
const VideoCase video_table[] = {
    {.name = "Rate0", .input = "rate 0", .rate = 0, .expected = -1, .note = "no frame duration to divide by"},
    {.name = "RateNegative",
     .input = "rate -25",
     .rate = -25,
     .expected = -1,
     .note = "a negative duration would run the clock backwards"},
    {.name = "RateTooHigh",
     .input = "rate 20000000 (the frame duration truncates to 0)",
     .rate = 20'000'000,
     .expected = -1},
    {.name = "FramesPastTheClock",
     .input = "rate 1, scale 2147483647 (a frame every 68 years; the second is past the file's 49.7-day clock)",
     .rate = 1,
     .scale = INT_MAX,
     .note = "WriteSample gives -1 for the frames past the clock; CloseFile gives 0 and the file holds the first",
     .frames_accepted = 1},
    {.name = "Scale0", .input = "scale 0", .scale = 0, .expected = -1},
    {.name = "ScaleNegative", .input = "scale -1", .scale = -1, .expected = -1},
    {.name = "Width0", .input = "width 0", .width = 0, .expected = -1},
    {.name = "Height0", .input = "height 0", .height = 0, .expected = -1},
    {.name = "WidthNegative", .input = "width -64", .width = -64, .expected = -1},
    {.name = "HeightNegative", .input = "height -48", .height = -48, .expected = -1},
    {.name = "OddSize",
     .input = "width 33, height 17",
     .width = 33,
     .height = 17,
     .note = "odd sizes are recorded at that size"},
    {.name = "OnePixel", .input = "width 1, height 1", .width = 1, .height = 1},
    {.name = "Width4096", .input = "width 4096 (height 16)", .width = 4096, .height = 16},
    {.name = "Height4096", .input = "height 4096 (width 16)", .width = 16, .height = 4096},
    {.name = "Width4097", .input = "width 4097", .width = 4097, .expected = -1},
    {.name = "Height4097", .input = "height 4097", .height = 4097, .expected = -1},
    {.name = "Kbps0",
     .input = "kbps 0, constant bitrate",
     .kbps = 0,
     .expected = -1,
     .note = "the mode needs a bitrate"},
    {.name = "Kbps0Quality",
     .input = "kbps 0, quality 75 in one pass",
     .kbps = 0,
     .quality = 75,
     .note = "the quality-based mode has no bitrate target"},
    {.name = "KbpsLargestExact",
     .input = "kbps 4294967 (4,294,967,000 bit/s, the most 32 bits hold)",
     .kbps = 4'294'967},
    {.name = "KbpsMax", .input = "kbps 2147483647 (bit/s wrap to 4,294,966,296)", .kbps = INT_MAX},
    {.name = "KbpsWrapsToZero",
     .input = "kbps 536870912 (x1000 wraps to 0 in 32 bits)",
     .kbps = 536'870'912,
     .expected = -1,
     .note = "the bitrate the runtime sees is 0"},
    {.name = "KbpsNegative", .input = "kbps -1 (bit/s wrap to 4,294,966,296)", .kbps = -1},
    {.name = "QualityNegativeOnePass",
     .input = "quality -1, 1 pass",
     .quality = -1,
     .note = "variable bitrate at the lowest quality"},
    {.name = "QualityNegativeTwoPasses",
     .input = "quality -1, 2 passes",
     .quality = -1,
     .passes = 2,
     .note = "peak-constrained variable bitrate"},
    {.name = "Passes0", .input = "passes 0", .passes = 0, .expected = -1, .note = "the codec refuses the count"},
    {.name = "Passes2", .input = "passes 2", .passes = 2},
    {.name = "Passes3", .input = "passes 3", .passes = 3, .expected = -1, .note = "the codec refuses the count"},
};

// Plain changes nothing and is the control: if it fails, the setup is at fault and not a bad
// argument. For max_kbps, 0 and negative values differ: 0 is a real limit that no format can meet,
// while -1 means no limit and is accepted.
const AudioCase audio_table[] = {
    {.name = "Plain", .input = "48000 Hz, 2 channels, 128 kbps"},
    {.name = "MaxKbps0", .input = "maxKbps 0", .max_kbps = 0, .expected = -1, .note = "no format fits"},
    {.name = "MaxKbpsNegative", .input = "maxKbps -1", .max_kbps = -1, .note = "no limit"},
    {.name = "MaxKbpsHuge", .input = "maxKbps 2147483647", .max_kbps = INT_MAX},
    {.name = "Rate0", .input = "sample rate 0", .sample_rate = 0, .expected = -1},
    {.name = "RateNegative", .input = "sample rate -48000", .sample_rate = -48'000, .expected = -1},
    {.name = "Channels0", .input = "0 channels", .channels = 0, .expected = -1},
    {.name = "Channels3", .input = "3 channels", .channels = 3, .expected = -1},
};

// size_delta changes the proper size, while size replaces it: size_delta -1 is a frame of 4607
// bytes, size -1 passes a negative length. clock_advances separates two kinds of refusal. A video
// frame of the wrong length, even 0 bytes, still uses up its time slot, so later frames stay in
// step with the audio; a null buffer or negative size leaves the time alone. AudioEmpty is the
// exception among the null buffers: with 0 bytes there is nothing to read, so it gives 0.
const SampleCase sample_table[] = {
    {.name = "VideoOneByteShort",
     .input = "a video frame 1 byte short",
     .size_delta = -1,
     .clock_advances = true,
     .note = "the frame is dropped; the next one keeps its time"},
    {.name = "VideoOneByteLong",
     .input = "a video frame 1 byte long",
     .size_delta = 1,
     .clock_advances = true,
     .note = "the frame is dropped; the next one keeps its time"},
    {.name = "VideoEmpty", .input = "a video frame of 0 bytes", .size = 0, .clock_advances = true},
    {.name = "VideoNullBuffer",
     .input = "video, null buffer, frame size",
     .data = D::null,
     .note = "nothing is read or done"},
    {.name = "VideoNegativeSize", .input = "video, size -1", .size = -1, .note = "nothing is read or done"},
    {.name = "VideoMostNegativeSize",
     .input = "video, size -2147483648",
     .size = INT_MIN,
     .note = "nothing is read or done"},
    {.name = "AudioNullBuffer",
     .input = "audio, null buffer, 7680 bytes",
     .stream = 1,
     .data = D::null,
     .note = "nothing is read or done"},
    {.name = "AudioNegativeSize",
     .input = "audio, size -4",
     .stream = 1,
     .size = -4,
     .note = "nothing is read or done"},
    {.name = "AudioEmpty",
     .input = "audio, null buffer, 0 bytes",
     .stream = 1,
     .data = D::null,
     .size = 0,
     .expected = 0,
     .note = "an empty block: nothing to write"},
    {.name = "Selector2", .input = "stream 2", .stream = 2},
    {.name = "SelectorNegative", .input = "stream -1", .stream = -1},
};

// Filled by position: name, description, step, expected result and note. After CloseFile the
// finished file must stay as it is; after Close most calls give -1, while Init, EndPrePass and
// GetFileSize give 0. Close itself returns nothing, so the 0 in its row belongs to the Init that
// follows it.
const OrderCase order_table[] = {
    {"InitTwice", "Init twice", S::init_twice, -1, "the object keeps what it holds and records normally"},
    {"OpenTwice", "OpenFile again while writing", S::open_twice, -1, "the first file goes on and is complete"},
    {"WriteBeforeOpen", "WriteSample before OpenFile", S::write_before_open, -1, ""},
    {"CloseFileBeforeOpen", "CloseFile before OpenFile", S::close_file_before_open, -1, ""},
    {"VideoAfterCloseFile", "a video frame after CloseFile", S::video_after_close_file, -1,
     "the finished file is not touched"},
    {"AudioAfterCloseFile", "an audio block after CloseFile", S::audio_after_close_file, -1,
     "the finished file is not touched"},
    {"CloseFileTwice", "CloseFile twice", S::close_file_twice, -1, "the finished file is not touched"},
    {"InitAfterClose", "Init after Close", S::init_after_close, 0, "the object is ready for a new file"},
    {"AddVideoAfterClose", "AddVideo after Close", S::add_video_after_close, -1, ""},
    {"AddAudioAfterClose", "AddAudio after Close", S::add_audio_after_close, -1, ""},
    {"OpenFileAfterClose", "OpenFile after Close", S::open_after_close, -1, "no file"},
    {"StartPrePassAfterClose", "StartPrePass after Close", S::start_pre_pass_after_close, -1, ""},
    {"EndPrePassAfterClose", "EndPrePass after Close", S::end_pre_pass_after_close, 0, "always 0"},
    {"VideoAfterClose", "a video frame after Close", S::video_after_close, -1, ""},
    {"AudioAfterClose", "an audio block after Close", S::audio_after_close, -1, ""},
    {"CloseFileAfterClose", "CloseFile after Close", S::close_file_after_close, -1, ""},
    {"GetFileSizeAfterClose", "GetFileSize after Close", S::file_size_after_close, 0, "no size known"},
    {"CloseAfterClose", "Close after Close", S::close_after_close, 0, "no result; a following `Init` gives 0"},
};

// Puts the number in backticks and adds the note after a colon when there is one. Null and empty
// notes both leave the bare number, so no row ends in a dangling colon.
std::string result_text(std::int64_t expected, const char* note) {
    std::string text = "`";
    text += std::to_string(expected);
    text += '`';
    if (note != nullptr && *note != '\0') {
        text += ": ";
        text += note;
    }
    return text;
}

// Works for any case type with input, expected and note. The leading newline sets the heading
// apart from the text before it. Row text goes into the table cells unescaped, so a vertical bar
// or a line break in an input or note would break the table.
template <class Case>
void render_section(std::ostringstream& out, const char* title, const char* setting, std::span<const Case> cases) {
    out << "\n## " << title << "\n\n" << setting << "\n\n| input | result |\n|---|---|\n";
    for (const Case& c : cases) {
        // A std::string cannot be built from a null pointer, so a row without a note needs an
        // empty string, as in the order table.
        std::string note = c.note;
        // The other case types are compiled through this template too and need no clock_advances;
        // with a plain if they would have to have that field.
        if constexpr (std::is_same_v<Case, SampleCase>) {
            // A sample that is accepted says nothing about the clock, so AudioEmpty keeps its note
            // as written. For the refused ones the effect on the stream's time comes first:
            // VideoNullBuffer reads "the stream's time stays; nothing is read or done", and
            // VideoEmpty, which has no note, ends after "advances" without a semicolon.
            if (c.expected != 0) {
                note = std::string(c.clock_advances ? "the stream's time advances" : "the stream's time stays") +
                       (note.empty() ? "" : "; " + note);
            }
        }
        out << "| " << c.input << " | " << result_text(c.expected, note.c_str()) << " |\n";
    }
}

}  // namespace

// The spans point into tables that live as long as the program, so callers may keep them and need
// not copy. They keep the order of the rows, which is also the order in the document.
std::span<const PathCase> path_cases() { return path_table; }
std::span<const VideoCase> video_cases() { return video_table; }
std::span<const AudioCase> audio_cases() { return audio_table; }
std::span<const SampleCase> sample_cases() { return sample_table; }
std::span<const OrderCase> order_cases() { return order_table; }

// The result depends on nothing but the tables and the fixed text here, with no date or machine
// detail, so it can be compared with a stored copy.
std::string render_bad_input_document() {
    std::ostringstream out;
    out << "# Bad inputs and the results they get\n\n"
           "Rendered from tests/faults/bad_input_table.cpp, whose rows the bad-input tests\n"
           "run; `bad_input_tests --gtest_filter='*Document*'` with ASFW_WRITE_DOCS=1 rewrites\n"
           "this file, and the same test fails while the file and the rows differ. Where\n"
           "a call is accepted, the tests also record frames and read the file back with\n"
           "ffprobe and ffmpeg.\n";
    // The base call is spelled out as text and not taken from the case defaults. When those
    // defaults change, this sentence and the next one have to be changed by hand.
    render_section(out, "OpenFile", "After `Init` and `AddVideo(64, 48, 25, 1, 300, 0, 1)`.", path_cases());
    render_section(out, "AddVideo", "After `Init`; every other argument as in `AddVideo(64, 48, 25, 1, 300, 0, 1)`.",
                   video_cases());
    render_section(out, "AddAudio", "After `Init` and `AddVideo`; `AddAudio` gives 1 on success.", audio_cases());
    // The sizes follow from the setup: 64 * 48 pixels at 1.5 bytes each are 4608 bytes, and 48000
    // / 25 = 1920 audio frames of 4 bytes are 7680. They too are plain text and must follow any
    // change of the recording's format.
    render_section(out, "WriteSample",
                   "In a recording of 64x48 video at 25 fps with 48 kHz stereo audio, between good frames; "
                   "a frame is 4608 bytes, one frame's audio 7680 bytes.",
                   sample_cases());
    render_section(out, "Calls out of order", "`GetFileSize` gives a byte count; `Close` gives nothing.",
                   order_cases());
    return out.str();
}

}  // namespace asfw::faults
