#pragma once
// Construction order of the module's static objects. Objects marked with a
// lower number are constructed earlier and destroyed later than objects with a
// higher number or none at all, across every translation unit of the module:
// the archive handle (1001) outlives the base-directory lock (1002), which
// outlives the base-directory string (1003).
#if defined(__GNUC__) || defined(__clang__)
#define DUV_INIT_PRIORITY(n) __attribute__((init_priority(n)))
#else
#define DUV_INIT_PRIORITY(n)
#endif
