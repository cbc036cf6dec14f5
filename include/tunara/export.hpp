#pragma once
// The mark of what the shared library lets other programs see. The library
// is built with every symbol hidden; TUNARA_API makes a class or function of
// the public headers visible (and, for an error class, its type information,
// so that a program's catch clause recognises what the library throws).

#if defined(_WIN32)
#define TUNARA_API
#else
#define TUNARA_API __attribute__((visibility("default")))
#endif
