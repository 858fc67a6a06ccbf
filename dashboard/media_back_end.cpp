// SPDX-License-Identifier: MIT
#include "media_back_end.h"

#include <QLibraryInfo>
#include <QVersionNumber>

#include <cstring>
#include <dlfcn.h>

namespace swellguard::media {

void *gstreamer_function(const char *name)
{
    // As a dependency of a plugin the library need not be in the global
    // scope, where dlsym(RTLD_NEXT) would look.
    void *library = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void *function = dlsym(library, name);
    dlclose(library); // still loaded by the back end
    return function;
}

bool in_qt64_media_back_end(const void *address)
{
    static const bool qt64 = [] {
        const QVersionNumber qt = QLibraryInfo::version();
        return qt.majorVersion() == 6 && qt.minorVersion() == 4;
    }();
    if (!qt64)
        return false;
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname &&
           std::strstr(info.dli_fname, "libgstreamermediaplugin") != nullptr;
}

} // namespace swellguard::media
