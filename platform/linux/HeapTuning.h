#pragma once
// How the C library's allocator (glibc malloc) keeps the program's heap for a process that runs
// for weeks: left as it is, its memory grows in steps that are never given back although the
// heap in use stays flat. Two causes, both the allocator's own ways (mallopt(3)):
//  - the threshold above which a block is mapped on its own rises to the largest block freed so
//    far (a picture of half a megabyte: an application's icon loaded at its own size before it is
//    scaled for the dashboard, the dashboard's window image): later such blocks are carved from
//    the heap and leave holes there when freed, a step of half a megabyte for each new icon;
//  - every thread that allocates (Qt's pooled painting threads, the HTTP server's) may get an
//    arena of its own, each keeping its free pages.
namespace corvella::platform {

// At the start, before any thread: a fixed mapping threshold (128 KiB, glibc's default, which a
// fixed value keeps from rising) and at most two arenas.
void tuneHeap();

// Gives the free pages of every arena back to the system (malloc_trim(3)). A few hundred
// microseconds on our heap; called once a minute. Main thread.
void releaseFreeHeap();

}  // namespace corvella::platform
