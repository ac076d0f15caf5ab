#pragma once
// Only the entry points leave the stand-in libraries; everything else is built hidden.
#if defined(__GNUC__)
#define MW_STANDIN_EXPORT __attribute__((visibility("default")))
#else
#define MW_STANDIN_EXPORT
#endif
