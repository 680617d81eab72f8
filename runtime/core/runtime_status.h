// Failure statuses of the runtime, one value per cause, so that a caller (and
// a test) can tell what went wrong from the HRESULT alone.
#pragma once

#include "wm_runtime.h"

namespace rt {

// System error numbers carried as HRESULTs, in the facility that holds them, for
// the causes the system reports.
constexpr HRESULT system_failure(std::uint32_t code) { return static_cast<HRESULT>(0x80070000u | (code & 0xFFFFu)); }

// Statuses of our own, in the interface facility.
constexpr HRESULT runtime_failure(std::uint32_t code) { return static_cast<HRESULT>(0x80040000u | code); }

// Caller's buffers and arguments.
inline constexpr HRESULT RT_E_BUFFER_TOO_SMALL = system_failure(122);    // the size needed is reported
inline constexpr HRESULT RT_E_BAD_MEDIA_TYPE = runtime_failure(0x0A01);  // unusable WM_MEDIA_TYPE or format block
inline constexpr HRESULT RT_E_FOREIGN_OBJECT = runtime_failure(0x0A02);  // an object this runtime did not create

// Codec catalogue.
inline constexpr HRESULT RT_E_NO_SUCH_CODEC = runtime_failure(0x0A10);    // codec number or media type unknown
inline constexpr HRESULT RT_E_NO_SUCH_FORMAT = runtime_failure(0x0A11);   // format number past the list
inline constexpr HRESULT RT_E_UNKNOWN_SETTING = runtime_failure(0x0A12);  // setting or property name unknown
inline constexpr HRESULT RT_E_SETTING_TYPE = runtime_failure(0x0A13);     // wrong data type or size for it
inline constexpr HRESULT RT_E_SETTING_REFUSED = runtime_failure(0x0A14);  // a value the codec cannot honour

// Profile and streams.
inline constexpr HRESULT RT_E_STREAM_NUMBER = runtime_failure(0x0A20);    // 0, above 127, or already used
inline constexpr HRESULT RT_E_CONNECTION_NAME = runtime_failure(0x0A21);  // empty, or already used
inline constexpr HRESULT RT_E_FRAME_SIZE = runtime_failure(0x0A22);       // outside 1..4096
inline constexpr HRESULT RT_E_FRAME_DURATION = runtime_failure(0x0A23);   // 0 or negative
inline constexpr HRESULT RT_E_BITRATE = runtime_failure(0x0A24);          // 0 where the mode targets a bitrate
inline constexpr HRESULT RT_E_AUDIO_FORMAT = runtime_failure(0x0A25);     // not one the audio codec lists
inline constexpr HRESULT RT_E_EMPTY_PROFILE = runtime_failure(0x0A26);    // no stream to write

// Writer.
inline constexpr HRESULT RT_E_NO_PROFILE = runtime_failure(0x0A30);         // SetProfile has not succeeded
inline constexpr HRESULT RT_E_NO_SUCH_INPUT = runtime_failure(0x0A31);      // input number past the inputs
inline constexpr HRESULT RT_E_FORMAT_NOT_LISTED = runtime_failure(0x0A32);  // SetInputProps with another format
inline constexpr HRESULT RT_E_NOT_WRITING = runtime_failure(0x0A33);  // sample before BeginWriting or after EndWriting
inline constexpr HRESULT RT_E_ALREADY_WRITING = runtime_failure(0x0A34);  // a change that writing forbids
inline constexpr HRESULT RT_E_NO_SINK = runtime_failure(0x0A35);          // BeginWriting without a sink
inline constexpr HRESULT RT_E_SINK_NOT_OPEN = runtime_failure(0x0A36);    // the sink has no file open
inline constexpr HRESULT RT_E_SAMPLE_SIZE = runtime_failure(0x0A37);      // AllocateSample of an absurd size
inline constexpr HRESULT RT_E_SAMPLE_LENGTH = runtime_failure(0x0A38);    // a frame that is not the frame size
inline constexpr HRESULT RT_E_SAMPLE_TIME = runtime_failure(0x0A39);      // a time before the stream's last one
inline constexpr HRESULT RT_E_ENCODER = runtime_failure(0x0A3A);          // an encoder refused its settings or input
inline constexpr HRESULT RT_E_MULTIPLEXER = runtime_failure(0x0A3B);      // the multiplexer refused a stream or sample
inline constexpr HRESULT RT_E_WRITER_FAILED = runtime_failure(0x0A3C);    // an earlier failure ended this file
inline constexpr HRESULT RT_E_SAMPLE_UNPLACED =
    runtime_failure(0x0A3D);  // the file cannot hold it: past its clock, or empty

// Preprocessing.
inline constexpr HRESULT RT_E_PREPROCESS_REFUSED =
    runtime_failure(0x0A40);  // codec not set up for 2 passes, or not video
inline constexpr HRESULT RT_E_PREPROCESS_STATE = runtime_failure(0x0A41);  // pass not begun, or begun twice

// File sink.
inline constexpr HRESULT RT_E_BAD_PATH = runtime_failure(0x0A50);      // empty, or not valid UTF-16
inline constexpr HRESULT RT_E_PATH_NOT_FOUND = system_failure(3);      // a directory of the path is missing
inline constexpr HRESULT RT_E_ACCESS_DENIED = system_failure(5);       // no permission to create the file
inline constexpr HRESULT RT_E_IS_DIRECTORY = runtime_failure(0x0A51);  // the path names a directory
inline constexpr HRESULT RT_E_DISK_FULL = system_failure(112);         // no space left on the device
inline constexpr HRESULT RT_E_WRITE_FAILED = system_failure(29);       // any other failure to open or write
inline constexpr HRESULT RT_E_SINK_BUSY = runtime_failure(0x0A52);     // Open while a writer is writing to it

// The runtime itself.
inline constexpr HRESULT RT_E_INTERNAL = runtime_failure(0x0AFF);  // an unexpected fault inside the runtime

}  // namespace rt
