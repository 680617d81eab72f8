/*
 * Turns a status into one fixed English sentence that names the cause and, for many failures, the
 * remedy. It is a single switch over the standard COM codes and the constants of runtime_status.h;
 * it keeps no state, so calls need no order. Several texts repeat limits that are enforced
 * elsewhere, such as pass counts, stream numbers and frame sizes, and have to be edited by hand
 * when those limits change.
 */
#include "core/runtime_status.h"

namespace rt {

// The result is a string literal: it lives as long as the program, must not be freed, and is not
// null for any input, so callers can print it without a check.
const char* describe_status(HRESULT status) {
    // Case labels must differ, so giving two listed statuses the same code stops the build here.
    // The system codes share a facility with standard ones: E_INVALIDARG is 0x80070057, which
    // system_failure(87) would also produce.
    switch (status) {
    case S_OK: return "success";
    case E_POINTER: return "a required pointer argument is null: pass a valid pointer";
    case E_INVALIDARG: return "an argument is out of range: check the values passed";
    case E_OUTOFMEMORY: return "out of memory: free memory or use smaller sizes";
    case E_NOINTERFACE: return "the object does not offer the interface asked for";
    // system_failure(122) works out as 0x80070000 | 0x7A = 0x8007007A. copy_text_out writes the
    // needed size before returning it, which is what makes the advice to retry work.
    case RT_E_BUFFER_TOO_SMALL: return "the buffer is too small: the size needed was reported, retry with it";
    case RT_E_BAD_MEDIA_TYPE: return "the media type or its format block is unusable: pass one the runtime listed";
    case RT_E_FOREIGN_OBJECT: return "the object was not created by this runtime: pass one it created";
    // CodecCatalogue::find returns this both for an unknown media type and for a codec number
    // other than 0.
    case RT_E_NO_SUCH_CODEC: return "no codec of that number for that media type: count the codecs first";
    case RT_E_NO_SUCH_FORMAT: return "no format of that number: count the codec's formats first";
    case RT_E_UNKNOWN_SETTING: return "unknown setting or property name: use one the codec documents";
    case RT_E_SETTING_TYPE: return "wrong data type or size for the setting: DWORD or BOOL values are 4 bytes";
    // Mirrors the checks in CodecCatalogue::set_enumeration_setting; a codec that accepts more
    // there needs this text changed too.
    case RT_E_SETTING_REFUSED: return "the codec cannot honour that setting: audio is constant bitrate in one pass, "
                                      "video takes 1 or 2 passes";
    case RT_E_STREAM_NUMBER: return "the stream number is 0, above 127 or already in the profile: choose another";
    case RT_E_CONNECTION_NAME: return "the connection name is empty or already in the profile: choose another";
    // The numbers repeat min_frame_side and max_frame_side from codec_identity.h as plain text.
    case RT_E_FRAME_SIZE: return "the frame size is outside 1..4096 pixels: choose a size within it";
    case RT_E_FRAME_DURATION: return "the frame duration is 0 or negative: give a positive frame rate";
    // Quality mode is the one for which targets_bitrate() is false, so this text does not apply to
    // it.
    case RT_E_BITRATE: return "the bitrate is 0 in a mode that targets a bitrate: give a bitrate";
    case RT_E_AUDIO_FORMAT: return "the audio format is not one the codec lists: take a format from the catalogue";
    case RT_E_EMPTY_PROFILE: return "the profile holds no stream: add a stream before giving it to the writer";
    case RT_E_NO_PROFILE: return "the writer has no profile: call SetProfile first";
    case RT_E_NO_SUCH_INPUT: return "no input of that number: count the writer's inputs first";
    case RT_E_FORMAT_NOT_LISTED: return "the input does not list that format: take one from GetInputFormat";
    case RT_E_NOT_WRITING: return "the writer is not writing: call BeginWriting first, and nothing after EndWriting";
    case RT_E_ALREADY_WRITING: return "not allowed while writing: call EndWriting first";
    case RT_E_NO_SINK: return "the writer has no sink: attach a file sink with AddSink before BeginWriting";
    case RT_E_SINK_NOT_OPEN: return "the file sink has no file open: call Open with a writable path first";
    case RT_E_SAMPLE_SIZE: return "the sample size is absurd (over 64 MiB): allocate one frame or audio block";
    case RT_E_SAMPLE_LENGTH: return "the video sample is not one frame of the input format: pass whole frames";
    case RT_E_SAMPLE_TIME: return "the sample time goes back: give each stream's samples in time order";
    case RT_E_ENCODER: return "the encoder refused its settings or input: check the stream's format";
    case RT_E_MULTIPLEXER: return "the multiplexer refused a stream or sample: check the stream's settings";
    case RT_E_WRITER_FAILED: return "an earlier failure ended this file: start a new file";
    case RT_E_PREPROCESS_REFUSED: return "no preprocessing pass for that input: only a video input whose codec was "
                                         "set up for 2 passes takes one pass";
    case RT_E_PREPROCESS_STATE: return "preprocessing calls out of order: set the pass count, begin, send, end";
    case RT_E_BAD_PATH: return "the path is empty or not valid UTF-16: pass a file name";
    case RT_E_PATH_NOT_FOUND: return "a directory of the path does not exist: create it or choose another path";
    case RT_E_ACCESS_DENIED: return "no permission to write the file: choose a writable place";
    case RT_E_IS_DIRECTORY: return "the path names a directory: give a file name";
    case RT_E_DISK_FULL: return "no space left on the device: free space or write elsewhere";
    case RT_E_WRITE_FAILED: return "the file could not be written: check the device and the path";
    case RT_E_SINK_BUSY: return "the sink is in use by a writer: end writing before opening another file";
    case RT_E_INTERNAL: return "an unexpected fault inside the runtime: report it";
    // Success codes other than S_OK, such as S_FALSE, also end here.
    default: return "unknown status";
    }
}

}  // namespace rt
