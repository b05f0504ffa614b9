#pragma once

namespace Demo {

// Lets the heap of this process grow in large, huge-page backed steps. A large workbook fills
// tens of megabytes of small blocks (cell chunks, texts); in 4 KiB pages each first touch is a
// page fault, and those faults cost more than the loading itself. Does nothing where the C
// library or the kernel cannot do it. Call it once, first thing in main. With AHelperHeaps the
// helper threads' heaps to come are prepared the same way; each then holds up to a huge page of
// slack, which a run that saves what it loaded (its buffers on top) does better without.
void PrepareLargeHeap(bool AHelperHeaps);

}  // namespace Demo
