/* jemalloc's settings for the program and the benchmarks that drive it, read by jemalloc before
 * its first allocation (the MALLOC_CONF environment variable, when set, is read after them and wins).
 * lq_link_program_allocator in CMakeLists.txt builds this file into each program it links with
 * jemalloc, and into nothing else.
 *
 * - background_thread: a thread of jemalloc's own gives unused pages back to the system on the
 *   decay schedule below, so no thread of the program's pays for it in a call of its own.
 * - dirty_decay_ms: how long a freed page stays ready for reuse before it is given back.
 * - muzzy_decay_ms:0: a page given back is unmapped at once (MADV_DONTNEED), so that it no longer
 *   counts as resident, instead of being left for the kernel to take when it runs short.
 * - narenas:8: at most eight arenas, not four per core. Each arena keeps bookkeeping of its own that
 *   it never gives back, and a long batch touches most of them through its worker threads; the
 *   threads' caches keep the shared arenas' locks rare. */
const char* malloc_conf = "background_thread:true,dirty_decay_ms:500,muzzy_decay_ms:0,narenas:8";
