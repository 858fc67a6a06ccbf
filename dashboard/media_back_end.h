// SPDX-License-Identifier: MIT
#pragma once
// What the program's corrections of Qt 6.4's GStreamer media back end
// (media_tag_messages.cpp, media_preroll_seek.cpp) share: GStreamer's own
// functions, and telling the back end's calls from everybody else's.

namespace swellguard::media {

// GStreamer's own function `name`, from the library already loaded with the
// media back end, or null when there is none.
void *gstreamer_function(const char *name);

// Whether code at `address` is the GStreamer media plugin of Qt 6.4, the
// version both corrections are for; the back end of any other Qt is left to
// GStreamer.
bool in_qt64_media_back_end(const void *address);

} // namespace swellguard::media
