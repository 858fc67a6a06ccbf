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
#include <QLibraryInfo>
#include <QVersionNumber>

#include <cstring>
#include <dlfcn.h>

namespace {

using ParseTag = void (*)(void *message, void **tag_list);
using Unref = void (*)(void *object);

struct Gstreamer {
    ParseTag parse_tag = nullptr;
    Unref unref = nullptr;
};

// GStreamer's own functions, from the library already loaded with the media
// back end (as a dependency of a plugin it need not be in the global scope,
// where dlsym(RTLD_NEXT) would look).
const Gstreamer &gstreamer()
{
    static const Gstreamer functions = [] {
        Gstreamer found;
        void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return found;
        found.parse_tag = reinterpret_cast<ParseTag>(dlsym(library, "gst_message_parse_tag"));
        found.unref = reinterpret_cast<Unref>(dlsym(library, "gst_mini_object_unref"));
        dlclose(library); // still loaded by the back end
        return found;
    }();
    return functions;
}

// Whether code at `address` is Qt's GStreamer media plugin of a Qt version
// whose back end does not drop the reference (later ones hold it in a handle
// that does).
bool caller_keeps_reference(const void *address)
{
    static const bool leaking_qt = [] {
        const QVersionNumber qt = QLibraryInfo::version();
        return qt.majorVersion() == 6 && qt.minorVersion() == 4;
    }();
    if (!leaking_qt)
        return false;
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libgstreamermediaplugin") != nullptr;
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
    if (tag_list && *tag_list && gst.unref && caller_keeps_reference(__builtin_return_address(0)))
        gst.unref(*tag_list); // the message still holds the list
}
