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
#include <QLibraryInfo>
#include <QVersionNumber>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>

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
    static const Gstreamer functions = [] {
        Gstreamer found;
        // Already loaded with the media back end; as a dependency of a
        // plugin it need not be in the global scope dlsym(RTLD_NEXT) reads.
        void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return found;
        found.seek = reinterpret_cast<Seek>(dlsym(library, "gst_element_seek"));
        found.get_state = reinterpret_cast<GetState>(dlsym(library, "gst_element_get_state"));
        dlclose(library); // still loaded by the back end
        return found;
    }();
    return functions;
}

// Whether code at `address` is the GStreamer media plugin of the Qt version
// the race was found in; the back end of any other is left to GStreamer.
bool caller_is_racing_back_end(const void *address)
{
    static const bool racing_qt = [] {
        const QVersionNumber qt = QLibraryInfo::version();
        return qt.majorVersion() == 6 && qt.minorVersion() == 4;
    }();
    if (!racing_qt)
        return false;
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libgstreamermediaplugin") != nullptr;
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
        caller_is_racing_back_end(__builtin_return_address(0))) {
        int state = 0, pending = 0;
        // Asks without waiting: ASYNC while the pipeline is still prerolling.
        if (gst.get_state(element, &state, &pending, 0) == state_change_async)
            return 1;
    }
    return gst.seek(element, rate, format, flags, start_type, start, stop_type, stop);
}
