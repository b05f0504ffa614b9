#pragma once

namespace Demo {

// Lets the heap of this process grow in large, huge-page backed steps. A large workbook fills
// tens of megabytes of small blocks (cell chunks, texts); in 4 KiB pages each first touch is a
// page fault, and those faults cost more than the loading itself. Does nothing where the C
// library or the kernel cannot do it. Call it once, first thing in main.
void PrepareLargeHeap();

// From here on the helper threads' heaps grow in small pages again, and what the heaps hold free
// goes back to the system: what helpers allocate next is short-lived (a save's buffers), and
// huge pages would only round it up.
void UseSmallPagesInHelpers();

}  // namespace Demo
