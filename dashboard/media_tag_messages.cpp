// SPDX-License-Identifier: MIT
// Qt 6.4's GStreamer media back end reads every tag message of a playback
// with gst_message_parse_tag(), which hands out a reference of its own to
// the message's tag list, and never drops it: each alarm kept the tag lists
// of its pipeline (about 9 KB), for as long as the program ran. This
// definition stands in for GStreamer's in the program's symbol table. To the
// back end of a Qt version that keeps the reference it lends the list
// instead, valid while the message is (the back end reads it while it
// handles the message, and keeps none of it); every other caller gets
// GStreamer's own behaviour.
#include "media_back_end.h"

namespace {

using ParseTag = void (*)(void *message, void **tag_list);
using Unref = void (*)(void *object);

struct Gstreamer {
    ParseTag parse_tag = nullptr;
    Unref unref = nullptr;
};

const Gstreamer &gstreamer()
{
    using swellguard::media::gstreamer_function;
    static const Gstreamer functions{
        reinterpret_cast<ParseTag>(gstreamer_function("gst_message_parse_tag")),
        reinterpret_cast<Unref>(gstreamer_function("gst_mini_object_unref"))};
    return functions;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void gst_message_parse_tag(void *message,
                                                                             void **tag_list)
{
    const Gstreamer &gst = gstreamer();
    if (!gst.parse_tag) {
        if (tag_list)
            *tag_list = nullptr;
        return;
    }
    gst.parse_tag(message, tag_list);
    if (tag_list && *tag_list && gst.unref &&
        swellguard::media::in_qt64_media_back_end(__builtin_return_address(0)))
        gst.unref(*tag_list); // the message still holds the list
}
