// SPDX-License-Identifier: MIT
#include "feeds/bulletin.h"

namespace swellguard {

// Registers both bulletin types by name so queued signals can carry them.
void register_bulletin_metatypes()
{
    qRegisterMetaType<Bulletin>("swellguard::Bulletin");
    qRegisterMetaType<MaybeBulletin>("swellguard::MaybeBulletin");
}

} // namespace swellguard
