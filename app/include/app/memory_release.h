// SPDX-License-Identifier: MIT
#pragma once
// Handing freed memory back to the system. A very large text, once gone,
// leaves the allocator's heaps holding free space that it keeps for later
// unless asked to give it back.

// Any program built with this keeps blocks of 256 KiB and more in mappings
// of their own, handed back as they are freed, whatever was freed before.

namespace swellguard {

// Asks for freed memory to be handed back to the system a moment after the
// last such call, from the application's event loop: once for calls that
// come close together. The moment leaves time for what goes with a large
// text (its copies, a fill that was superseded) to be freed as well.
void release_freed_memory_soon();

} // namespace swellguard
