#pragma once
// How the C library's allocator is set up for a program that searches: called
// once at the start of main, before any thread is started.

namespace platform {

// A search hands found items from thread to thread in batches: the engines
// allocate them, the filters and the window free them. With the allocator's
// defaults each thread's heap gives the freed memory back to the system as
// soon as its top is free and takes it again for the next batch, so a search of
// many matches spends a good part of its time in page faults on memory it had
// just returned. Each heap now keeps 16 MiB free at its top, and blocks up to
// 4 MiB (a batch of results, a chunk of a file being read) come from the heaps
// instead of mappings of their own, which the allocator's moving threshold did
// before the first setting fixed it. What a heap keeps is reused by its
// thread's next allocations; it is not added to what the program holds at its
// peak.
void tuneAllocatorForSearches();

// Gives the heaps' free pages back to the system. The rows of a large search
// are many small blocks freed together when the next search replaces them;
// the allocator keeps such freed memory (it is not at a heap's top), so a
// window would stay at the size of its largest search. Takes a few
// milliseconds per hundred MB; any thread, best not the main one.
void returnFreedMemory();

}  // namespace platform
