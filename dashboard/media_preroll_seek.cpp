// SPDX-License-Identifier: MIT
// Qt 6.4's GStreamer media back end can freeze the thread that loads a sound.
// QMediaPlayer::setSource() sets the new pipeline to PAUSED and at once seeks
// it to 0 with a flushing seek. Meanwhile the pipeline's streaming thread
// finds the decoder's output and, in the back end's pad-added handler, adds
// the audio output to the pipeline, links it and sets its state. When the
// output is added while the pipeline is still changing its children to
// PAUSED, the pipeline sets the output to PAUSED itself, and the seek that
// follows passes through the output to the parser: it holds the output's
// state lock and waits for the parser's stream lock, which the streaming
// thread holds while it waits, in the handler, for the output's state lock.
// Neither ever goes on; the thread that called setSource() (the window's)
// is stuck for good. A stop() of a pipeline that has not prerolled seeks the
// same way.
//
// A seek to 0 of a pipeline that has not finished prerolling has nothing to
// do: nothing has been played, and a new pipeline starts at 0. This
// definition stands in for GStreamer's gst_element_seek() in the program's
// symbol table. To the back end of Qt 6.4 it answers such a seek as done
// without sending it; every other seek, and every other caller's, is
// GStreamer's own.
#include "media_back_end.h"

#include <cstdint>

namespace {

// GStreamer's types as its ABI has them (no GStreamer headers are installed
// for the build): enums are ints, gboolean is int, GstClockTime a uint64.
using Seek = int (*)(void *element, double rate, int format, int flags, int start_type,
                     std::int64_t start, int stop_type, std::int64_t stop);
using GetState = int (*)(void *element, int *state, int *pending, std::uint64_t timeout);

constexpr int seek_type_set = 1;      // GST_SEEK_TYPE_SET
constexpr int state_change_async = 2; // GST_STATE_CHANGE_ASYNC

struct Gstreamer {
    Seek seek = nullptr;
    GetState get_state = nullptr;
};

const Gstreamer &gstreamer()
{
    using swellguard::media::gstreamer_function;
    static const Gstreamer functions{
        reinterpret_cast<Seek>(gstreamer_function("gst_element_seek")),
        reinterpret_cast<GetState>(gstreamer_function("gst_element_get_state"))};
    return functions;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
gst_element_seek(void *element, double rate, int format, int flags, int start_type,
                 std::int64_t start, int stop_type, std::int64_t stop)
{
    const Gstreamer &gst = gstreamer();
    if (!gst.seek)
        return 0;
    if (start_type == seek_type_set && start == 0 && gst.get_state &&
        swellguard::media::in_qt64_media_back_end(__builtin_return_address(0))) {
        int state = 0, pending = 0;
        // Asks without waiting: ASYNC while the pipeline is still prerolling.
        if (gst.get_state(element, &state, &pending, 0) == state_change_async)
            return 1;
    }
    return gst.seek(element, rate, format, flags, start_type, start, stop_type, stop);
}
